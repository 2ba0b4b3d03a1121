// What the synchronization worker asks of its schedule: which upload runs next, with which options,
// when, and what happens after it. The worker creates one schedule per run, calls Init once, then
// for every synchronization WaitForNextSync, GetExtendedOpts, BeginningSync and afterwards
// RestartingSync (the same upload again at once) or NextPublication, until IsSyncListEmpty; at the
// end ShutDown, then it deletes the schedule. All operations run on the worker thread.
#pragma once

#include <admintool/sync.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text/key_value.h"
#include "config/options/option_list.h"
#include "sync/local/options/run_options.h"
#include "sync/upload/selection/scheduled_upload.h"

namespace admintool::sync {

class DbsyncMain;
class HookObject;
class SyncInfo;
struct SyssyncRow;
class ScheduleEngine;
class ScheduleHooks;
class ScheduleDefinitions;

// One entry of an upload: named by publication or by subscription.
struct SubItem {
  std::string pubName;  // empty: none
  std::string subName;
  bool hasPubName = false;
  bool hasSubName = false;
  SyssyncRow* subscription = nullptr;  // the definitions' row, once resolved
};

// An upload of the command line, a profile, a download file or a request.
class UploadItem : public ScheduledUpload {
 public:
  UploadItem() = default;
  virtual ~UploadItem() = default;
  UploadItem(const UploadItem&) = delete;
  UploadItem& operator=(const UploadItem&) = delete;

  // Publication form: `pubNames` ("," between names; null: the remote user's one subscription)
  // with `tvUser` (null: any). Subscription form: `subNames`. 0, 1 when a subscription is missing
  // or the remote users differ (reported), 4 without memory.
  uint16_t Init(const char* pubNames, const char* tvUser, const char* ext_opts,
                ScheduleDefinitions& defs, uint32_t est_row_cnt);
  uint16_t Init(const char* subNames, const char* ext_opts, ScheduleDefinitions& defs,
                uint32_t est_row_cnt);
  // Looks the entries up again in reloaded definitions, under the item's own remote user.
  bool ResolveSubscriptions(ScheduleDefinitions& defs, bool warn);

  uint32_t GetSubscriptionCnt() const override { return static_cast<uint32_t>(_subList.size()); }
  bool GetFirstSubscription(SyssyncRow** subscription) override;
  bool GetNextSubscription(SyssyncRow** subscription) override;
  const char* GetTVUser() const override { return Text(_tvUser, _hasTvUser); }
  const char* GetPubNames() const override { return Text(_pubNames, _subsResolved); }
  const char* GetSubNames() const override { return Text(_subNames, _subsResolved); }
  void* GetUserData() const override { return _userData; }
  void SetUserData(void* data) override { _userData = data; }
  uint32_t GetEstRowCnt() const override { return _est_row_cnt; }

  bool SubsResolved() const { return _subsResolved; }
  const char* GetExtOpts() const { return Text(_extOpts, _hasExtOpts); }
  void SetExtOpts(const char* ext_opts);
  const std::vector<SubItem>& Entries() const { return _subList; }
  // The name of the first entry whose subscription was not found, when named by subscription.
  const char* FirstUnresolvedSubName() const;

 private:
  static const char* Text(const std::string& text, bool present) {
    return present ? text.c_str() : nullptr;
  }
  // Both forms of Init; `tvUser` is null in the subscription form.
  uint16_t init(const char* names, bool bySubscription, const char* tvUser, const char* ext_opts,
                ScheduleDefinitions& defs, uint32_t est_row_cnt);
  uint16_t Split(const char* names, bool bySubscription);
  bool resolveSubscriptions(ScheduleDefinitions& defs, bool warn);
  bool checkRemoteUsers(bool publicationForm, bool userGiven);

  uint32_t _est_row_cnt = 0;
  std::string _tvUser;
  bool _hasTvUser = false;
  std::string _pubNames;
  std::string _subNames;
  std::string _extOpts;
  bool _hasExtOpts = false;
  std::vector<SubItem> _subList;
  void* _userData = nullptr;
  bool _subsResolved = false;
  size_t _nextSubItem = 0;
};

// Everything one parse of a synchronization command owns. A DbsyncSyncCmd filled from it points
// into it, so it lives as long as that record is used.
class ParseData {
 public:
  ParseData();
  ~ParseData();
  ParseData(const ParseData&) = delete;
  ParseData& operator=(const ParseData&) = delete;
  void Reset();

  std::unique_ptr<OptionList> _optlist;
  std::string _cmdline;
  a_sync_db _sync_db{};
};

// Lays every set field of `overlay` over `target` (background_retry excepted); the verbosity flags
// move as one group.
void OverlaySyncCmd(DbsyncSyncCmd& target, const DbsyncSyncCmd& overlay);

class SyncBaseSchedule : public ScheduledUploadList {
 public:
  virtual ~SyncBaseSchedule() = default;
  SyncBaseSchedule(const SyncBaseSchedule&) = delete;
  SyncBaseSchedule& operator=(const SyncBaseSchedule&) = delete;

  // Keeps the five references, which must outlive the schedule. Sets `abort` when the abort hook
  // asks for it. 0 or an exit code.
  virtual uint16_t Init(DbsyncMain* syncMain, HookObject* hooks, bool& abort,
                        DbsyncSyncCmd* syncOpts) {
    _syncMain = syncMain;
    _hookObject = hooks;
    _syncCmd = syncOpts;
    abort = false;
    return 0;
  }
  virtual bool IsSyncListEmpty() = 0;
  virtual bool DoneAfterThisSync() = 0;
  virtual bool Hovering() = 0;
  virtual uint16_t NextPublication(bool& abort) = 0;
  // Waits for the next synchronization. `upLd` receives the upload (null when there is none),
  // `syncCmd` its options, `force_log_rescan` whether the log must be scanned from the start;
  // `last_rc` is the previous synchronization's exit code. 0 or an exit code.
  virtual uint16_t WaitForNextSync(ScheduledUpload*& upLd, bool reloadSchema, bool& abort,
                                   uint16_t& last_rc, DbsyncSyncCmd*& syncCmd,
                                   bool& force_log_rescan) = 0;
  virtual void BeginningSync() = 0;
  virtual void RestartingSync() = 0;
  virtual a_string_parms* GetExtendedOpts() = 0;
  virtual void ShutDown() {}

  // ---- Shared by both schedules ----

  // Parses a command or profile text into `data` and copies its per-synchronization options into
  // `syncCmd`. With `isOverride` the text may define no upload, else at most one. 0, or 1 after
  // reporting.
  uint16_t parseSyncCmd(const std::string& cmdline, ParseData& data, DbsyncSyncCmd& syncCmd,
                        bool isOverride);
  // The profile's text; nothing when it is missing (reported) or the database cannot be reached.
  std::optional<std::string> getSyncProfile(const char* profName);
  // Parses the upload's extended options into `extOpts` and lays them onto `syncCmd`. 0, 248 when
  // they do not parse, or the exit code of applying them.
  uint16_t parseOptions(UploadItem& upld, DbsyncSyncCmd& syncCmd, const char* upload_opts,
                        bool call_ext_opt_hook, a_string_parms& extOpts);
  // The text that parseOptions parses: stored options and server items by level, the global
  // options, the upload's own and the hook's, each separated by ";".
  std::string joinExtendedOptions(UploadItem& upld, const char* globalOpts, const char* uploadOpts,
                                  const char* hookOpts);

 protected:
  SyncBaseSchedule() = default;
  SyncBaseSchedule(ScheduleEngine& engine, ScheduleHooks& hooks, ScheduleDefinitions& defs,
                   const DbsyncStartupCmd& cmd)
      : _cmd(&cmd), _engine(&engine), _hooks(&hooks), _defs(&defs) {}

  DbsyncMain* _syncMain = nullptr;
  SyncInfo* _syncInfo = nullptr;
  const DbsyncStartupCmd* _cmd = nullptr;
  DbsyncSyncCmd* _syncCmd = nullptr;
  HookObject* _hookObject = nullptr;

  ScheduleEngine* _engine = nullptr;
  ScheduleHooks* _hooks = nullptr;
  ScheduleDefinitions* _defs = nullptr;

 private:
  bool parseDbsyncOptions(UploadItem& upld, const char* globalOpts, const char* uploadOpts,
                          bool callHook, a_string_parms& extOpts);
};

}  // namespace admintool::sync
