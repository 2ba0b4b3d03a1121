// What the synchronization worker asks of its schedule: which upload runs next, with which options,
// when, and what happens after it. The worker creates one schedule per run, calls Init once, then
// for every synchronization WaitForNextSync, GetExtendedOpts, BeginningSync and afterwards
// RestartingSync (the same upload again at once) or NextPublication, until IsSyncListEmpty; at the
// end ShutDown, then it deletes the schedule. All operations run on the worker thread.
#pragma once

#include <cstdint>

#include "base/text/key_value.h"
#include "sync/client/run_options.h"

namespace admintool::sync {

class DbsyncMain;
class HookObject;
class SyncInfo;
struct SyssyncRow;

// One scheduled upload as the worker and the hooks see it.
class ScheduledUpload {
 public:
  virtual uint32_t GetSubscriptionCnt() const = 0;
  // Each gives false after the last subscription.
  virtual bool GetFirstSubscription(SyssyncRow** subscription) = 0;
  virtual bool GetNextSubscription(SyssyncRow** subscription) = 0;
  virtual const char* GetTVUser() const = 0;
  virtual const char* GetPubNames() const = 0;
  virtual const char* GetSubNames() const = 0;
  virtual void* GetUserData() const = 0;
  virtual void SetUserData(void* data) = 0;
  virtual uint32_t GetEstRowCnt() const = 0;

 protected:
  ~ScheduledUpload() = default;
};

class SyncBaseSchedule {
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
  virtual ScheduledUpload* GetFirstScheduledUpload() = 0;
  virtual ScheduledUpload* GetNextScheduledUpload() = 0;
  virtual void ShutDown() {}

 protected:
  SyncBaseSchedule() = default;

  DbsyncMain* _syncMain = nullptr;
  SyncInfo* _syncInfo = nullptr;
  const DbsyncStartupCmd* _cmd = nullptr;
  DbsyncSyncCmd* _syncCmd = nullptr;
  HookObject* _hookObject = nullptr;
};

}  // namespace admintool::sync
