#include "sync/report/sync_error.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/thread/mutex.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/sync.h"
#include "net/error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

namespace {

SyncError* g_error = nullptr;
Mutex g_error_creation;

constexpr uint32_t kCommErrorNumber = 1285;
constexpr uint32_t kUnknownCommErrorNumber = 1292;

}  // namespace

SyncError* SyncError::GetSyncError() {
  std::lock_guard lock(g_error_creation);
  if (g_error == nullptr) g_error = new SyncError;
  return g_error;
}

void SyncError::FreeSyncError() {
  std::lock_guard lock(g_error_creation);
  delete g_error;
  g_error = nullptr;
}

void SyncError::VGeneralErrorMsg(uint32_t strid, uint32_t errid, MessageArgs args) {
  Report(OSLangString.VFormat(strid, args), errid, kMiscErrorHook, {});
}

void SyncError::VSQLErrorMsg(const SQLCA* ca, uint32_t strid, uint32_t errid, MessageArgs args) {
  SetLastMessageId(strid);
  std::string text = OSLangString.VFormat(strid, args);
  if (ca == nullptr) {
    Report(text, errid, kSqlErrorHook, {});
    return;
  }
  const ErrorHooks::Entry entries[] = {
      {"SQL code", std::to_string(ca->sqlcode), true},
      {"SQL state", std::string(ca->sqlstate, strnlen(ca->sqlstate, 5))},
  };
  Report(text, errid, kSqlErrorHook, entries);
}

void SyncError::CommErrorMsg(const CSSError* error) {
  const bool known = error != nullptr && error->IsSet();
  std::string text =
      known ? error->CreateErrorString() : OSLangString.GetString(msg::kSyncStreamErrorUnknown);
  const ErrorHooks::Entry entries[] = {
      {"stream error code", std::to_string(known ? error->GetCode() : 0), true},
      {"system error code", std::to_string(known ? error->GetSystemCode() : 0), true},
  };
  Report(text, known ? kCommErrorNumber : kUnknownCommErrorNumber, kCommErrorHook, entries);
}

void SyncError::Report(const std::string& text, uint32_t errid, const char* specific_hook,
                       std::span<const ErrorHooks::Entry> extra_entries) {
  SyncOutput::OutputText(DMT_ERROR, errid, 0, text.c_str());
  if (_processingError) return;
  _processingError = true;
  if (_hookObj != nullptr) {
    const bool specific = _hookObj->HookExists(specific_hook);
    const bool all = _hookObj->HookExists(kAllErrorHook);
    bool opened = false;
    if (specific && all) opened = _hookObj->OpenErrorConnect(false);
    if (opened || !(specific && all)) {
      auto entries_for = [&](bool with_extra) {
        std::vector<ErrorHooks::Entry> entries{
            {"error message", text},
            {"error id", std::to_string(errid), true},
            {"error hook user state", std::to_string(_userState), true},
        };
        if (with_extra) entries.insert(entries.end(), extra_entries.begin(), extra_entries.end());
        return entries;
      };
      if (specific) _hookObj->CallErrorHook(specific_hook, entries_for(true), _userState);
      if (all) _hookObj->CallErrorHook(kAllErrorHook, entries_for(false), _userState);
      if (opened) _hookObj->CloseErrorConnect();
    }
  }
  _processingError = false;
}

short SyncError::VdataErr(const char* text) {
  if (g_error != nullptr) g_error->GeneralErrorMsg(msg::kSyncTempStoreText, 1432, text);
  return 1;
}

short SyncError::AuthParmErr(const char* text) {
  if (g_error != nullptr) g_error->GeneralErrorMsg(msg::kSyncAuthParmText, 1438, text);
  return 1;
}

short SyncError::HookErr(const char* text) {
  if (g_error != nullptr) g_error->GeneralErrorMsg(msg::kSyncHookText, 1431, text);
  return 1;
}

void HubReport::Issue(Severity severity, SyncMessage message, MessageArgs args) {
  switch (severity) {
    case Severity::kError:
      SyncError::GetSyncError()->VGeneralErrorMsg(message.text, message.number, args);
      break;
    case Severity::kWarning:
      SyncOutput::VOutputMsgByID(DMT_WARNING, message.number, 0, message.text, args);
      break;
    case Severity::kInfo:
      SyncOutput::VOutputMsgByID(DMT_MSG, message.number, 0, message.text, args);
      break;
  }
}

}  // namespace admintool::sync
