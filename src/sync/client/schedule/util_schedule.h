// The command-line schedule: a fixed list of uploads from the command line, a synchronization
// profile or a download file, each synchronized once or as its Schedule option says, pushed back by
// the delay hook, and taking over the changes of a profile that is re-read before every
// synchronization. While it waits it may poll the log (hovering).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "locale/datetime/date.h"
#include "sync/client/schedule/schedule.h"

namespace admintool::sync {

class UtilUploadItem final : public UploadItem {
 public:
  a_date _lastSyncTime = 0;      // minute of the last start; 0: never
  a_date _endCurSyncPeriod = 0;  // first minute after the current window; 0: none
  bool _inCmdLine = true;
  // The names the upload was defined with, so that a changed profile finds it again.
  std::optional<std::string> _defSubNames, _defPubNames, _defUser;
};

enum ScheduleAction : uint32_t { SCHED_NONE = 0, SCHED_DELAY = 1, SCHED_SYNC = 2 };

inline constexpr a_date kNeverMinute = 0xFFFFFFFF;
inline constexpr uint32_t kNoMaxDelay = 0xFFFFFFFF;

struct ScheduleItem {
  a_timestamp _time;  // minute 0xFFFFFFFF: never due
  uint32_t _maxDelay = kNoMaxDelay;
  uint32_t _totalDelay = 0;
  ScheduleAction _action = SCHED_SYNC;
  UtilUploadItem* _uploadItem = nullptr;
  bool _hasSchedOp = false;  // placed by a Schedule option
};

class SyncUtilSchedule final : public SyncBaseSchedule {
 public:
  // The services must outlive the schedule.
  SyncUtilSchedule(ScheduleEngine& engine, ScheduleHooks& hooks, ScheduleDefinitions& defs,
                   const DbsyncStartupCmd& cmd);
  ~SyncUtilSchedule() override;

  uint16_t Init(DbsyncMain* syncMain, HookObject* hooks, bool& abort,
                DbsyncSyncCmd* syncOpts) override;
  bool IsSyncListEmpty() override { return _schedList.empty(); }
  bool DoneAfterThisSync() override;
  bool Hovering() override { return !_schedList.empty() && _hovering; }
  uint16_t NextPublication(bool& abort) override;
  // A shutdown during the wait gives 0 with no upload: the run ends without a failure code.
  uint16_t WaitForNextSync(ScheduledUpload*& upLd, bool reloadSchema, bool& abort,
                           uint16_t& last_rc, DbsyncSyncCmd*& syncCmd,
                           bool& force_log_rescan) override;
  void BeginningSync() override;
  void RestartingSync() override;
  a_string_parms* GetExtendedOpts() override { return &_schedParms; }
  ScheduledUpload* GetFirstScheduledUpload() override;
  ScheduledUpload* GetNextScheduledUpload() override;

  // Values in [0, 2147483647] that place a synchronization inside a window.
  void SetRandomSource(std::function<uint32_t()> random) { _random = std::move(random); }
  const std::list<ScheduleItem>& Entries() const { return _schedList; }
  uint32_t LogScanPeriod() const { return _logScanPeriod; }

 private:
  using UploadList = std::list<std::unique_ptr<UtilUploadItem>>;

  uint16_t fillUpldList();
  uint16_t buildUpload(const a_syncpub* def, UploadList::iterator where);
  bool canHover() const;
  bool hasLogScanUpload() const;
  uint16_t schedulePublication(UtilUploadItem& upld, bool first_schedule, bool& abort);
  void scheduleSync(UtilUploadItem& upld, a_timestamp time, bool hasSchedOp);
  void scheduleDelay(uint32_t delay, uint32_t maxDelay, uint32_t totalDelay);
  void insertNode(ScheduleItem item);
  uint16_t processDelayHook(bool& rescheduled, bool& abort);
  bool pauseTill(a_timestamp target);
  bool hoveringLogScan(a_timestamp target);
  bool sleepPart(uint32_t seconds, bool& done);
  uint16_t readSyncProfile(bool& changed);
  uint16_t handleUploadChange(bool& abort, bool& rescan);
  UtilUploadItem* findUploadItem(const char* subNames, const char* pubNames, const char* userName);
  void handleDroppedSub();
  void deleteUpload(UtilUploadItem* upld);
  uint16_t reloadDefinitions(bool& force_log_rescan);
  void reportWait(const ScheduleItem& head);
  const a_syncpub* uploadDefs() const { return _curSyncCmd->upload_defs; }

  std::list<ScheduleItem> _schedList;
  a_string_parms _schedParms;
  UploadList _upLdList;
  DbsyncSyncCmd* _curSyncCmd = nullptr;
  DbsyncSyncCmd _syncProfile;
  UploadList::iterator _nextUpLdItem;
  bool _hovering = true;
  bool _disableHovering = false;
  bool _stoppedWhileIdle = false;  // the wait ended by shutdown
  uint32_t _logScanPeriod = 0;
  std::optional<std::string> _lastSyncProfileCmd;
  ParseData _lastSyncProfileData;
  std::function<uint32_t()> _random;
};

}  // namespace admintool::sync
