// What happens when the shared library is loaded and unloaded.
#include <taskrt.h>

#include <cstdint>
#include <cstdio>

#include "base/os/environment.h"
#include "base/version/own_record.h"

namespace admintool {
namespace {

int32_t init_fini_call_count_dezudid = 0;

void InitTheInternalStuff_dezudid() { UnixForkProtection_Init(); }

[[gnu::constructor]] void LibInit_dezudid() {
  if (init_fini_call_count_dezudid++ == 0) InitTheInternalStuff_dezudid();
}

[[gnu::destructor]] void LibFini_dezudid() {
  // Nothing is left to release, in the loading process or in a child of it.
  if (--init_fini_call_count_dezudid == 0) UnixForkProtection_IsChild();
}

// Says on request which system the library was built on.
struct dbversion_info {
  dbversion_info() {
    constexpr size_t kUnameEntry = 14;
    if (ut_getenv2("ORVQN_VERSION_INFO") == nullptr) return;
    std::puts(OwnVersionEntry(kUnameEntry).c_str());
    std::fflush(stdout);
  }
};

const dbversion_info ver_info;

}  // namespace
}  // namespace admintool
