// The hooks whose results steer the synchronization: their entries and how their answers are read.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text/ascii.h"
#include "messages/sync.h"
#include "sql/quoting.h"
#include "sync/local/hooks/hooks.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

// The latest end progress that can be stored: 9999-12-31 00:00:59.999.
constexpr uint64_t kMaxEndProgress = 255611203259999;

const char* TruthText(bool value) { return value ? "TRUE" : "FALSE"; }

bool IsTrue(const HookCall& call, const char* name) {
  const char* value = call.getResultDictEntry(name);
  return value != nullptr && EqualsIgnoreCase(value, "TRUE");
}

bool FitsShort(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// An unsigned result in any base notation. A value beyond 32 bits saturates, since the dictionary's
// default for the delay limit, 4294967296, means "no limit".
uint32_t SaturatedUnsigned(const HookCall& call, const char* name) {
  const char* text = call.getResultDictEntry(name);
  if (text == nullptr) return 0;
  errno = 0;
  const unsigned long long value = std::strtoull(text, nullptr, 0);
  if (errno == ERANGE || value > UINT32_MAX) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

}  // namespace

bool HookObject::outOfShort(const HookCall& call, const char* name, int32_t value) {
  if (FitsShort(value)) return false;
  _errObj->GeneralErrorMsg(msg::kSyncHookValueOutOfRange, 1107, name, call.getHookName());
  return true;
}

bool HookObject::CallEndHook(int exitCode, const char* uploadStatus, bool continuable,
                             uint64_t restartSize, bool* restart, bool* continueDownload) {
  *restart = false;
  *continueDownload = false;
  const HookParm parms[] = {
      {"exit code", std::to_string(exitCode), true},
      {"upload status", uploadStatus != nullptr ? uploadStatus : ""},
      {"restartable download", TruthText(continuable)},
      {"restartable download size", std::to_string(restartSize), true},
      {"error hook user state", std::to_string(_errObj->GetUserState()), true},
  };
  std::unique_ptr<HookCall> ran;
  if (!CallHook(Hook::kEnd, parms, &ran)) return false;
  if (ran == nullptr) return true;
  const char* answer = ran->getResultDictEntry("restart");
  const std::string_view restart_text = answer != nullptr ? answer : "";
  if (EqualsIgnoreCase(restart_text, "TRUE") || EqualsIgnoreCase(restart_text, "SYNC")) {
    *restart = true;
  } else if (EqualsIgnoreCase(restart_text, "DOWNLOAD")) {
    *restart = true;
    *continueDownload = true;
  }
  _errObj->SetUserState(GetInt32Val(ran.get(), "error hook user state"));
  return true;
}

bool HookObject::CallProcessRetHook(int exitCode, int lastExitCode, int* newCode, bool fatal,
                                    bool aborted) {
  if ((_hooks_to_call & hook_bit::kProcessExitCode) == 0) {
    *newCode = lastExitCode;
    return true;
  }
  *newCode = exitCode != 0 ? exitCode : lastExitCode;
  const HookParm parms[] = {
      {"fatal error", TruthText(fatal)},
      {"aborted synchronization", TruthText(aborted)},
      {"exit code", std::to_string(exitCode), true},
      {"last exit code", std::to_string(lastExitCode), true},
      {"new exit code", std::to_string(*newCode), true},
  };
  std::unique_ptr<HookCall> ran;
  if (!CallHook(Hook::kProcessExitCode, parms, &ran)) {
    *newCode = 1;
    return false;
  }
  if (ran == nullptr) return true;
  const int32_t chosen = GetInt32Val(ran.get(), "new exit code");
  if (outOfShort(*ran, "new exit code", chosen)) {
    *newCode = 1;
    return false;
  }
  *newCode = chosen;
  return true;
}

int HookObject::CallAbortHook(bool* abort) {
  *abort = false;
  const HookParm parms[] = {{"exit code", "5", true}};
  std::unique_ptr<HookCall> ran;
  if (!CallHook(Hook::kAbort, parms, &ran)) return 1;
  if (ran == nullptr || !IsTrue(*ran, "abort synchronization")) return 0;
  *abort = true;
  SyncOutput::OutputMsgByID(DMT_MSG, 1072, msg::kSyncHookAborted, ran->getHookName());
  const int32_t code = GetInt32Val(ran.get(), "exit code");
  return outOfShort(*ran, "exit code", code) ? 1 : code;
}

bool HookObject::CallDelayHook(uint32_t* delay, uint32_t* maxTotalDelay) {
  *delay = 0;
  std::unique_ptr<HookCall> ran;
  const bool ok = CallHook(Hook::kDelay, {}, &ran);
  if (ran != nullptr) {
    *delay = SaturatedUnsigned(*ran, "delay duration");
    *maxTotalDelay = SaturatedUnsigned(*ran, "maximum accumulated delay");
  }
  return ok;
}

int HookObject::CallSchemaUpgrade() {
  // A blocked hook must wait for others, not be rolled back for blocking them.
  if (!_syncdb->TemporarilyDisableBackgroundConn(true)) return 1;
  const HookParm parms[] = {{"drop hook", "NEVER"}};
  std::unique_ptr<HookCall> ran;
  bool ok = CallHook(Hook::kSchemaUpgrade, parms, &ran);
  if (ran != nullptr) {
    const char* answer = ran->getResultDictEntry("drop hook");
    const std::string_view drop = answer != nullptr ? answer : "";
    if (EqualsIgnoreCase(drop, "ALWAYS") || (ok && EqualsIgnoreCase(drop, "ON SUCCESS"))) {
      const std::string statement =
          "drop procedure " + QuoteIdentifier(ran->getHookOwner(), ran->getHookName());
      if (_verbosity->hook) {
        SyncOutput::OutputMsgByID(DMT_MSG, 1430, msg::kSyncHookDropping, statement);
      }
      if (!execute(statement) || !_syncdb->Commit()) {
        _errObj->GeneralErrorMsg(msg::kSyncHookDropFailed, 1112, ran->getHookName());
        ok = false;
      }
    }
  }
  if (!_syncdb->TemporarilyDisableBackgroundConn(false)) return 1;
  return ok ? 0 : 1;
}

bool HookObject::CallUploadEndProgressHook(uint64_t* progress, bool generatingExclusionList) {
  const HookParm parms[] = {
      {"generating download exclusion list", TruthText(generatingExclusionList)},
      {"end progress is bigint", "FALSE"},
  };
  std::unique_ptr<HookCall> ran;
  if (!CallHook(Hook::kUploadEndProgress, parms, &ran)) return false;
  if (ran == nullptr) return _syncdb->GetCurTimeProgress(progress);
  const char* text = ran->getResultDictEntry("end progress");
  if (text == nullptr) text = "";
  if (!IsTrue(*ran, "end progress is bigint")) {
    return _syncdb->ConvertTimestampToProgress(text, progress);
  }
  char* end = nullptr;
  errno = 0;
  const bool digits = std::isdigit(static_cast<unsigned char>(*text)) != 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  while (end != nullptr && *end == ' ') ++end;
  if (!digits || end == nullptr || *end != '\0') {
    _errObj->GeneralErrorMsg(msg::kSyncBadEndProgress, 1149, text);
    return false;
  }
  if (errno == ERANGE || value > kMaxEndProgress) {
    _errObj->GeneralErrorMsg(msg::kSyncEndProgressTooHigh, 1328, text);
    return false;
  }
  *progress = value;
  return true;
}

bool HookObject::CallLogRescanHook(uint64_t discarded, bool* rescan) {
  const HookParm parms[] = {{"discarded storage", std::to_string(discarded), true}};
  std::unique_ptr<HookCall> ran;
  const bool ok = CallHook(Hook::kLogRescan, parms, &ran);
  if (ran != nullptr) *rescan = IsTrue(*ran, "rescan");
  return ok;
}

bool HookObject::CallValidateDnLdHook(const DownloadFileFacts& file, bool* apply,
                                      bool* checkGenNum) {
  *apply = true;
  *checkGenNum = true;
  std::vector<HookParm> parms = {
      {"file last download time", HookTimeText(file.lastDownloadTime)},
      {"file next last download time", HookTimeText(file.nextLastDownloadTime)},
      {"file creation time", HookTimeText(file.lastUploadTime)},
      {"user data", std::string(file.userData)},
      {"setting generation number", TruthText(file.settingGenerationNumber)},
  };
  for (size_t i = 0; i < file.generationNumbers.size(); ++i) {
    parms.push_back({nullptr, std::to_string(file.generationNumbers[i]), true});
  }
  // The indexed names must live as long as the entries.
  std::vector<std::string> names;
  names.reserve(file.generationNumbers.size());
  for (size_t i = 0; i < file.generationNumbers.size(); ++i) {
    names.push_back("file generation number_" + std::to_string(i));
    parms[5 + i].name = names.back().c_str();
  }
  std::unique_ptr<HookCall> ran;
  const bool ok = CallHook(Hook::kValidateDownloadFile, parms, &ran);
  if (ran != nullptr) {
    *apply = IsTrue(*ran, "apply file");
    *checkGenNum = IsTrue(*ran, "check generation number");
  }
  return ok;
}

}  // namespace admintool::sync
