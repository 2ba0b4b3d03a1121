// The error reporter of the synchronization client. An error is reported through the message hub
// and then offered once to the database's error hooks, which may carry a user state from one
// error to the next.
//
//   SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncCannotConnect, 1403);
//   SyncError::GetSyncError()->SQLErrorMsg(&ca, msg::kSyncSqlError, 1401, code, text);
#pragma once

#include <sqlca.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/types.h"
#include "locale/messages/argument.h"
#include "sync/report/option_report.h"

namespace admintool {
class CSSError;
}

namespace admintool::sync {

// What the reporter needs of the hooks. The hook object implements it once the worker has probed
// the database's hook procedures.
class ErrorHooks {
 public:
  struct Entry {
    const char* name;
    std::string value;
    bool is_integer = false;
  };

  virtual bool HookExists(const char* name) = 0;
  virtual bool OpenErrorConnect(bool set_isolation_level_0) = 0;
  virtual bool CloseErrorConnect() = 0;
  // Runs the error hook `name` with these entries on the error connection and commits. When it
  // ran, "error hook user state" is read back into `user_state`.
  virtual bool CallErrorHook(const char* name, std::span<const Entry> entries,
                             int32_t& user_state) = 0;

 protected:
  ~ErrorHooks() = default;
};

inline constexpr const char* kMiscErrorHook = "sp_hook_dbtvsync_misc_error";
inline constexpr const char* kSqlErrorHook = "sp_hook_dbtvsync_sql_error";
inline constexpr const char* kCommErrorHook = "sp_hook_dbtvsync_communication_error";
inline constexpr const char* kAllErrorHook = "sp_hook_dbtvsync_all_error";

class SyncError {
 public:
  static SyncError* GetSyncError();  // created on first use
  static void FreeSyncError();

  template <typename... Args>
  void GeneralErrorMsg(uint32_t strid, uint32_t errid, const Args&... args) {
    VGeneralErrorMsg(strid, errid, PackArgs(args...));
  }
  template <typename... Args>
  void SQLErrorMsg(const SQLCA* ca, uint32_t strid, uint32_t errid, const Args&... args) {
    VSQLErrorMsg(ca, strid, errid, PackArgs(args...));
  }
  void VGeneralErrorMsg(uint32_t strid, uint32_t errid, MessageArgs args);
  void VSQLErrorMsg(const SQLCA* ca, uint32_t strid, uint32_t errid, MessageArgs args);
  void CommErrorMsg(const CSSError* error);

  // Callbacks for other components: each reports its text as the argument of a fixed error and
  // returns 1. They do nothing while no reporter exists.
  static short VdataErr(const char* text);
  static short AuthParmErr(const char* text);
  static short HookErr(const char* text);

  void SetHookObject(ErrorHooks* hook) { _hookObj = hook; }
  int32_t GetUserState() const { return _userState; }
  void SetUserState(int32_t value) { _userState = value; }
  void ResetState() {
    _userState = 0;
    _processingError = false;
  }

  SyncError(const SyncError&) = delete;
  SyncError& operator=(const SyncError&) = delete;

 private:
  SyncError() = default;

  // Reports the formatted text, then runs the specific hook and the all-error hook.
  void Report(const std::string& text, uint32_t errid, const char* specific_hook,
              std::span<const ErrorHooks::Entry> extra_entries);

  int32_t _userState = 0;
  ErrorHooks* _hookObj = nullptr;
  bool _processingError = false;
};

// Sends what the option checks and other early code find through the hub: errors through the
// error reporter, the rest as messages of their severity.
class HubReport final : public OptionReport {
 public:
  void Issue(Severity severity, SyncMessage message, MessageArgs args) override;
};

}  // namespace admintool::sync
