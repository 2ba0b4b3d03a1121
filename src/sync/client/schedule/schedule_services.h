// What the schedules ask of the engine, the hooks and the synchronization definitions. The engine
// of a run implements the three interfaces; tests give recording ones. All calls come from the
// worker thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/text/key_value.h"
#include "locale/datetime/date.h"
#include "sync/client/settings/sync_settings.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/local/options/run_options.h"

namespace admintool::sync {

// What a sleep of the worker ended with.
enum class SleepResult { kShutdown = 0, kSlept = 1, kSyncNow = 2 };

class ScheduleEngine {
 public:
  // The current local time.
  virtual a_timestamp Now() = 0;
  // Sleeps on the worker's semaphore; the host's "synchronize now" and shutdown end it early.
  virtual SleepResult SleepForSeconds(uint32_t seconds) = 0;
  // Waits less than a second; no early end.
  virtual void DelayMilliseconds(uint32_t milliseconds) = 0;
  // Lays the parsed extended options onto the record; 0 or an exit code.
  virtual uint16_t SetDbsyncOptions(const a_string_parms& options, DbsyncSyncCmd& cmd) = 0;
  // The local database connection of the worker.
  virtual bool ConnectLocal() = 0;
  virtual void DisconnectLocal() = 0;
  // The text of a synchronization profile; nothing when it is missing or cannot be read, with
  // `missing` telling which.
  virtual std::optional<std::string> ReadSyncProfile(const char* name, bool& missing) = 0;
  // One poll of the log while waiting. `stop` is the poll's request to scan no more during this
  // wait. False when the poll failed.
  virtual bool ScanLogPoll(bool firstPoll, bool& stop, DbsyncSyncCmd& cmd) = 0;
  // Scans the log from the start again; false on failure.
  virtual bool RescanLog() = 0;
  // The publication names of the download file to apply, joined with ",". False when the file
  // cannot be read (reported).
  virtual bool SyncReadDnldFilePubs(std::string& pubNames) = 0;
  virtual const VerbosityInfo& Verbosity() = 0;

 protected:
  ~ScheduleEngine() = default;
};

class ScheduledUpload;

// The hook calls the schedules make.
class ScheduleHooks {
 public:
  // 0 with `abort` set when the abort hook asks to stop, or the exit code of a failed call.
  virtual uint16_t CallAbortHook(bool& abort) = 0;
  // Gives the delay asked for and the maximum total delay, in seconds; false when the call failed.
  virtual bool CallDelayHook(uint32_t& delay, uint32_t& maxDelay) = 0;
  // Calls the hook `name` (committing afterwards, on the worker's connection) and gives its result
  // entry `entry`, nothing when the hook did not set it. False when the call failed.
  virtual bool GenericCallHook(const char* name, const char* entry,
                               std::optional<std::string>& result) = 0;
  // The upload, option record and extended options that the next hooks report.
  virtual void SetUploadInfo(ScheduledUpload* upload, DbsyncSyncCmd* cmd,
                             a_string_parms* schedParms) = 0;
  // Forgets the finished upload's user and publications, without touching the database.
  virtual void ResetUploadInfo() = 0;
  // The process-exit-code hook is not called at the end of this run.
  virtual void DisableExitCodeHook() = 0;

 protected:
  ~ScheduleHooks() = default;
};

// The lookups and reloads of the synchronization definitions that the schedules use.
class ScheduleDefinitions {
 public:
  virtual SyssyncRow* GetSubscription(const char* subName) = 0;
  // Reports its own failures (as warnings with `warn`).
  virtual SyssyncRow* InferSubscription(const char* pubName, const char* tvUser, bool warn) = 0;
  virtual void GetSiteOption(const SyssyncRow* sub, const char** subscription, const char** pub,
                             const char** user) = 0;
  virtual void GetServerConnect(const SyssyncRow* sub, ServerConnectInfo* info) = 0;
  virtual a_date GetLoadedTime() = 0;
  virtual bool SchemaChangedFromLog() = 0;
  virtual bool ReloadSyncInfo() = 0;
  virtual int GetErrorAsExitCode() = 0;

 protected:
  ~ScheduleDefinitions() = default;
};

}  // namespace admintool::sync
