// Starts and stops the process-wide services that every operation relies on.
#include <admintool/library.h>
#include <taskrt.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/files/posix_io.h"
#include "crypto/environment.h"
#include "locale/collation/collation.h"
#include "locale/datetime/jdate.h"
#include "locale/messages/lang_string.h"
#include "messages/crypto.h"
#include "report/client_id.h"
#include "report/exported.h"

namespace admintool {
namespace {

enum StartResult : short {
  kStarted = 0,
  kNoCrypto = 1,
  kResourceOfOtherVersion = 2,
  kNoResource = 3,
};
constexpr short kClientIdSet = 1;

int32_t _initializedCount = 0;
short start_result = kStarted;  // of the call that raised the count from zero

// The id in a value made by ADMINTOOL_SET_CLIENT_ID. No record lies at so low an address.
std::optional<uint8_t> ClientIdIn(const a_dezudid_info* argument) {
  constexpr uintptr_t kLimit = 0x1000000, kMask = 0xDB00FF, kPattern = 0xDB0001;
  const auto value = reinterpret_cast<uintptr_t>(argument);
  if (value >= kLimit || (value & kMask) != kPattern) return std::nullopt;
  return static_cast<uint8_t>(value >> 8);
}

std::string CryptoFailureText(const DBQDCIError& error) {
  if (std::string text = error.GetString(OSLangString); !text.empty()) return text;
  const uint64_t system_code = error.GetSystemCode();
  return OSLangString.Format(system_code != 0 ? msg::kCryptoFailedInSystem : msg::kCryptoFailed,
                             error.GetCode(), system_code);
}

StartResult Start(MSG_CALLBACK errorrtn) {
  OS_Init();
  _posix_io_init();

  if (const ls_init_return opened = OSLangString.Init(); opened != LS_INIT_OKAY) {
    Message(errorrtn, "%1", UTLangStringBase::GetInitErrorStr(opened));
    return opened == LS_INIT_BAD_VERSION ? kResourceOfOtherVersion : kNoResource;
  }

  DBQDCIError error;
  if (QDCIEnv.Init(/*fipsmode=*/false, "QD Client", nullptr, error) != QDCI_OK) {
    Message(errorrtn, "%1", CryptoFailureText(error));
    return kNoCrypto;
  }

  OSCollation.set_os_collation(CASE_INSENSITIVE);
  OSJDate.Init(OSLangString);
  return kStarted;
}

// Each step is harmless when its counterpart in Start did not run.
void Stop() {
  OSJDate.Fini();
  QDCIEnv.Fini();
  OSLangString.Fini();
  FreeMessageMem();
  _posix_io_fini();
  OS_Fini();
}

}  // namespace
}  // namespace admintool

using namespace admintool;

short DEZudidInit(const a_dezudid_info* tinfo) {
  if (const std::optional<uint8_t> id = ClientIdIn(tinfo)) {
    dezudid_client_id = *id;
    return kClientIdSet;
  }
  if (_initializedCount++ <= 0) {
    const MSG_CALLBACK errorrtn = tinfo != nullptr ? tinfo->errorrtn : nullptr;
    start_result = static_cast<short>(RunGuarded(errorrtn, [=] { return Start(errorrtn); }));
  }
  return start_result;
}

short DEZudidFini(const a_dezudid_info* /*tinfo*/) {
  if (--_initializedCount == 0) {
    RunGuarded(nullptr, [] {
      Stop();
      return 0;
    });
  }
  return ADMINTOOL_OK;
}

short DEZudidVersion() { return ADMINTOOL_VERSION; }

short DBCreateWriteFile(const void* /*winfo*/) { return ADMINTOOL_OBSOLETE; }
short DBChangeWriteFile(const void* /*winfo*/) { return ADMINTOOL_OBSOLETE; }
short DBStatusWriteFile(const void* /*winfo*/) { return ADMINTOOL_OBSOLETE; }
short DBCompress(const void* /*cinfo*/) { return ADMINTOOL_OBSOLETE; }
short DBExpand(const void* /*einfo*/) { return ADMINTOOL_OBSOLETE; }
