#include "tools/settings.h"

#include "base/os/environment.h"

namespace admintool {
namespace {

std::string Setting(const char* variable, const char* default_value) {
  const char* value = ut_getenv2(variable);
  return value != nullptr ? value : default_value;
}

}  // namespace

std::string UtilityPassword() { return Setting("VQ_UTILITY_PASSWORD", "ZQK"); }

std::string ReloadPassword() { return Setting("VQ_DEFAULT_DBA_PASSWORD", "zqk"); }

}  // namespace admintool
