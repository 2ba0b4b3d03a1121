// The synchronization client's hooks: procedures of the local database named
// "sp_hook_dbtvsync_..." that a synchronization calls at fixed points, so that the database's owner
// can watch and steer it. A hook takes its parameters from the temporary table #hook_dict and
// leaves its results there (docs/hooks.md).
//
// HookObject decides whether a hook is called (the probe found it, its bit is in the enable mask,
// the synchronization is no ping), fills the entries that every hook receives, runs the call on
// the main or the error connection with the synchronization schema locked, commits or rolls back,
// and disables the hooks that depend on a failed one. The wrappers read the results of the hooks
// whose answers steer the engine.
//
// A call returns true when it succeeded or nothing was called. Results come back only from a hook
// that ran and succeeded: a hook skipped by a ping or failed under "ignore hook errors" counts as
// not run. Under "ignore hook errors" a failed hook's work is still committed, and the SQL code
// seen before the call is put back.
//
// One HookObject per worker; it runs on the worker thread, error hooks on the thread that reports
// the error (SyncError serializes them).
#pragma once

#include <sqldef.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/key_value.h"
#include "base/text/redo_pos.h"
#include "sql/hooks/tool_hooks.h"
#include "sql/option_values.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/options/run_options.h"
#include "sync/report/sync_error.h"

namespace admintool::sync {

class SyncInfo;
struct SyssyncRow;

// The bits of the enable mask. Delay and abort share one bit.
namespace hook_bit {
inline constexpr uint32_t kBegin = 0x1;
inline constexpr uint32_t kEnd = 0x2;
inline constexpr uint32_t kLogscanBegin = 0x4;
inline constexpr uint32_t kLogscanEnd = 0x8;
inline constexpr uint32_t kDownloadBegin = 0x10;
inline constexpr uint32_t kDownloadEnd = 0x20;
inline constexpr uint32_t kDownloadTableBegin = 0x40;
inline constexpr uint32_t kDownloadTableEnd = 0x80;
inline constexpr uint32_t kDelay = 0x100;
inline constexpr uint32_t kAbort = 0x100;
inline constexpr uint32_t kUploadBegin = 0x400;
inline constexpr uint32_t kUploadEnd = 0x800;
inline constexpr uint32_t kSetConnectInfo = 0x4000;
inline constexpr uint32_t kDownloadRiViolation = 0x10000;
inline constexpr uint32_t kDownloadLogRiViolation = 0x20000;
inline constexpr uint32_t kLogRescan = 0x40000;
inline constexpr uint32_t kProcessExitCode = 0x80000;
inline constexpr uint32_t kValidateDownloadFile = 0x100000;
inline constexpr uint32_t kSchemaUpgrade = 0x200000;
inline constexpr uint32_t kSetExtendedOptions = 0x400000;
inline constexpr uint32_t kConnectFailed = 0x800000;
inline constexpr uint32_t kAllError = 0x1000000;
inline constexpr uint32_t kSqlError = 0x2000000;
inline constexpr uint32_t kCommunicationError = 0x4000000;
inline constexpr uint32_t kMiscError = 0x8000000;
inline constexpr uint32_t kUploadEndProgress = 0x10000000;

// Every hook but the two end hooks, which their begin hooks enable.
inline constexpr uint32_t kDefaultMask = 0xFFFFF7FD;
}  // namespace hook_bit

// The hooks the client calls, and how.
enum class Hook {
  kBegin,
  kEnd,
  kLogscanBegin,
  kLogscanEnd,
  kDownloadBegin,
  kDownloadEnd,
  kDownloadTableBegin,
  kDownloadTableEnd,
  kDelay,
  kAbort,
  kUploadBegin,
  kUploadEnd,
  kSetConnectInfo,
  kDownloadRiViolation,
  kDownloadLogRiViolation,
  kLogRescan,
  kProcessExitCode,
  kValidateDownloadFile,
  kSchemaUpgrade,
  kSetExtendedOptions,
  kConnectFailed,
  kAllError,
  kSqlError,
  kCommunicationError,
  kMiscError,
  kUploadEndProgress,
};

struct HookSpec {
  Hook hook;
  const char* name;
  uint32_t mask;
  uint32_t disables;  // cleared from the enable mask when the hook fails
  bool commit;
  bool own_connection;  // runs on the error connection
};

const HookSpec& SpecOf(Hook hook);
// The hook whose procedure has that name; nothing for another name.
std::optional<Hook> HookNamed(std::string_view name);

// A name/value pair for the dictionary.
using HookParm = ErrorHooks::Entry;

// What the hooks need of the engine that runs the synchronizations (the worker implements it).
class HookHost {
 public:
  virtual a_table_lock_mode MaxTableLock() const = 0;
  // The current upload's script version; null when it has none.
  virtual const char* UploadScriptVersion() const = 0;
  // Where the log scan of the publication starts.
  virtual a_redo_pos GetStartOffset(uint32_t pubId) const = 0;
  // Whether passwords are kept out of what is shown.
  virtual bool HidePasswords() const = 0;

 protected:
  ~HookHost() = default;
};

// The remote user and subscriptions of one synchronization, as the hooks name them.
struct HookUpload {
  const char* user = nullptr;  // null when unknown
  std::span<const SyssyncRow* const> subscriptions;
};

// What the download-file hook is told about a file.
struct DownloadFileFacts {
  SQLDATETIME lastDownloadTime = {};
  SQLDATETIME nextLastDownloadTime = {};
  SQLDATETIME lastUploadTime = {};  // given to the hook as "file creation time"
  std::string_view userData;
  bool settingGenerationNumber = false;
  std::span<const int32_t> generationNumbers;
};

// "YYYY-MM-DD HH:NN:SS.SSSSSS"; the month counts from 0, as in SQLDATETIME.
std::string HookTimeText(const SQLDATETIME& time);

class HookObject final : public ErrorHooks, public HookDictReporter {
 public:
  // The pointers must outlive the object. Not initialised, no hook list, the default mask.
  HookObject(SyncInfo* syncInfo, HookHost* syncMain, SyncError* errObj);
  ~HookObject();
  HookObject(const HookObject&) = delete;
  HookObject& operator=(const HookObject&) = delete;

  // The default mask, a new probe, no ping, errors not ignored. The probe's result.
  bool InitHooks();
  // Lists the database's hook procedures into a new hook list. True when the probe completed.
  bool probeForHooks();

  // ErrorHooks
  bool HookExists(const char* name) override;
  bool OpenErrorConnect(bool setIsolation) override;
  bool CloseErrorConnect() override;
  bool CallErrorHook(const char* name, std::span<const Entry> entries,
                     int32_t& user_state) override;

  // HookDictReporter: logs each row of #hook_dict under hook verbosity.
  void ReportHookDictEntry(std::string_view name, std::string_view value) override;

  // Prepares the hooks for one synchronization: probes again and takes its user, subscriptions,
  // ping and "ignore hook errors" (the record's, else the extended option).
  bool SetUploadInfo(const HookUpload& upload, const DbsyncSyncCmd& cmd, const a_string_parms* ext);
  // Forgets the user and the subscriptions.
  void ResetUploadInfo();

  // The general call. When `hook_ret` is given and the hook ran, it receives the call with the
  // entries read back.
  bool GenericCallHook(const char* hook_name, uint32_t hook_mask, uint32_t children_mask,
                       bool commit, bool use_new_connection, std::unique_ptr<HookCall>* hook_ret,
                       std::span<const HookParm> parms);
  bool CallHook(Hook hook, std::span<const HookParm> parms = {},
                std::unique_ptr<HookCall>* hook_ret = nullptr);

  // A result entry as an integer in any base notation; 0 when absent or unreadable, clamped to
  // 32 bits.
  static int32_t GetInt32Val(const HookCall* call, const char* name);
  // Sets an input entry; a value longer than the dictionary keeps draws a warning. False for a
  // name that the hook does not have.
  bool setHookEntry(HookCall& call, std::string_view name, std::string_view value);

  // ---- Wrappers ----

  // The end hook. *restart for "restart" TRUE or SYNC, both outputs for DOWNLOAD (any case).
  bool CallEndHook(int exitCode, const char* uploadStatus, bool continuable, uint64_t restartSize,
                   bool* restart, bool* continueDownload);
  // The code the process ends with. False (and *newCode 1) when the call or its value failed.
  bool CallProcessRetHook(int exitCode, int lastExitCode, int* newCode, bool fatal, bool aborted);
  // 0 to go on, else the exit code of an aborted synchronization (1 when the call failed).
  int CallAbortHook(bool* abort);
  // The call's result; the outputs saturate at 0xFFFFFFFF.
  bool CallDelayHook(uint32_t* delay, uint32_t* maxTotalDelay);
  // 0 on success, 1 on failure.
  int CallSchemaUpgrade();
  // The end progress of a scripted upload, milliseconds since 1900.
  bool CallUploadEndProgressHook(uint64_t* progress, bool generatingExclusionList);
  // Whether to scan the log again after `discarded` bytes were dropped: *rescan is the hook's
  // "rescan" when it ran, and is left as the caller set it otherwise.
  bool CallLogRescanHook(uint64_t discarded, bool* rescan);
  // Whether to apply a download file, and whether to check its generation numbers.
  bool CallValidateDnLdHook(const DownloadFileFacts& file, bool* apply, bool* checkGenNum);

  // ---- The enable mask ----
  uint32_t HooksToCall() const { return _hooks_to_call; }
  void ResetHooksToCall() { _hooks_to_call = hook_bit::kDefaultMask; }
  void EnableHooks(uint32_t bits) { _hooks_to_call |= bits; }
  void DisableHooks(uint32_t bits) { _hooks_to_call &= ~bits; }
  bool IsPing() const { return _ping; }
  bool IgnoresErrors() const { return _ignore_errors; }

 private:
  struct UploadPub {
    std::string pubName;
    std::string subName;
    uint32_t pubId = 0;
  };
  // What one execution gave.
  enum class Ran { kNo, kFailed, kSucceeded };

  void setCommonEntries(HookCall& call);
  bool commitAfter(const HookCall& call, bool own_connection, bool hook_ok);
  // Runs the call inside the schema lock; false when a lock or unlock failed.
  bool lockedCall(HookCall& call, bool own_connection, Ran* ran);
  Ran doCallHook(HookCall& call, bool own_connection);
  bool fillDictionary(HookCall& call, bool own_connection);
  bool readDictionary(HookCall& call);
  // A dictionary value as the verbose listings show it: the option texts of an address or of
  // extended options without their passwords, while passwords are hidden.
  std::string shownValue(std::string_view name, std::string_view value) const;
  bool dropDictionary(bool own_connection);
  bool execute(const std::string& statement);
  bool outOfShort(const HookCall& call, const char* name, int32_t value);

  bool _initialized = false;
  bool _ignore_errors = false;
  bool _ping = false;
  SyncError* _errObj;
  std::unique_ptr<ToolHookList> _hookList;
  SyncInfo* _syncInfo;
  SyncDB* _syncdb;
  HookHost* _syncMain;
  VerbosityInfo* _verbosity;
  uint32_t _hooks_to_call = hook_bit::kDefaultMask;
  std::string _userName;  // empty when unknown
  bool _haveUser = false;
  std::vector<UploadPub> _upldPubs;
};

}  // namespace admintool::sync
