// The engine as the schedules see it (their services, their hook calls and the definitions they
// look uploads up in), and as the server-mode service sees it.
#include <cstring>

#include "base/os/threads.h"
#include "locale/datetime/clock.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/client/exit_codes.h"
#include "sync/download/download_files.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
// Forwards what the schedules and the server-mode service ask for to the DbsyncMain behind m_: its
// local database, log scan, hook object, definitions and flags. A request to change the
// credentials parks the new pair in _newCredentials under _credentialsMutex, and ConnectLocal has
// ApplyNewCredentials move it into _syncdb before it tests the connection. SetUploadInfo collects
// the upload's rows in _hookRows for the hook object, and ResetUploadInfo empties them again. A
// reload of the definitions first drops the record views and the table sorter.
void DbsyncMain::ApplyNewCredentials() {
  const std::lock_guard lock(_credentialsMutex);
  // Without a database object the pending pair stays where it is, so a later call can still apply
  // it.
  if (!_newCredentials || _syncdb == nullptr) return;
  _syncdb->ChangeConnectParms(_newCredentials->first.c_str(), _newCredentials->second.c_str());
  // Cleared so that one change is applied once; the next ChangeConnectParms fills it again.
  _newCredentials.reset();
}

// ---- ScheduleEngine ----

a_timestamp EngineSchedule::Now() { return timestampnow(); }

SleepResult EngineSchedule::SleepForSeconds(uint32_t seconds) {
  // A larger value would turn negative in the cast, so it is capped: 3000000000 becomes
  // 2147483647, while 60 stays 60.
  const int32_t asked =
      seconds > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(seconds);
  return static_cast<SleepResult>(m_.SleepForSeconds(asked));
}

void EngineSchedule::DelayMilliseconds(uint32_t milliseconds) { delay(milliseconds); }

uint16_t EngineSchedule::SetDbsyncOptions(const a_string_parms& options, DbsyncSyncCmd& cmd) {
  HubReport report;
  const int code =
      sync::SetDbsyncOptions(options, cmd, *m_._cmd, m_._settings, m_._verbosity, report);
  // ServerVerbose reads this copy, so it is refreshed after the options call, which was handed
  // _verbosity. That happens whatever code the call returned.
  m_._serverVerbose = m_._verbosity.server;
  return static_cast<uint16_t>(code);
}

bool EngineSchedule::ConnectLocal() {
  if (m_._syncdb == nullptr) return false;
  m_.ApplyNewCredentials();
  return m_._syncdb->IsConnected() || m_._syncdb->Connect();
}

void EngineSchedule::DisconnectLocal() {
  if (m_._syncdb != nullptr) m_._syncdb->Disconnect();
}

// An empty result has two causes, which missing tells apart: false means that no local connection
// could be made, true that the database was asked and gave no text for the name.
std::optional<std::string> EngineSchedule::ReadSyncProfile(const char* name, bool& missing) {
  missing = false;
  if (!ConnectLocal()) return std::nullopt;
  std::optional<std::string> text = m_._syncdb->GetSyncProfile(name);
  missing = !text.has_value();
  return text;
}

bool EngineSchedule::ScanLogPoll(bool firstPoll, bool& stop, DbsyncSyncCmd& /*cmd*/) {
  // With no current upload there is nothing to scan: the poll counts as a success and stop keeps
  // the value the caller gave it.
  if (m_._selection.CurrentUpload() == nullptr) return true;
  // The first poll of a wait follows a possible reload of the definitions: the kept scan starts
  // its publications over.
  return m_._builder.ScanLogPoll(0, 0, true, firstPoll, firstPoll, &stop, true) == 0;
}

bool EngineSchedule::RescanLog() { return m_._builder.RescanLog() == 0; }

bool EngineSchedule::SyncReadDnldFilePubs(std::string& pubNames) {
  const char* file = m_._runCmd.apply_dnld_file;
  if (file == nullptr) return false;
  if (DownloadFiles(m_._downloadSide).SyncReadDnldFilePubs(file) != 0) return false;
  // Filled from the engine's download state after the read returned 0; on either failure above,
  // pubNames is left untouched.
  pubNames = m_._download._dnld_file.publist;
  return true;
}

const VerbosityInfo& EngineSchedule::Verbosity() { return m_._verbosity; }

// ---- ScheduleHooks ----

uint16_t EngineSchedule::CallAbortHook(bool& abort) {
  // Set before the test for a hook object, so that a run without hooks answers code 0 and no
  // abort.
  abort = false;
  if (m_._hookObj == nullptr) return 0;
  return static_cast<uint16_t>(m_._hookObj->CallAbortHook(&abort));
}

// Without a hook object this succeeds and both delays keep the caller's values.
bool EngineSchedule::CallDelayHook(uint32_t& delay, uint32_t& maxDelay) {
  return m_._hookObj == nullptr || m_._hookObj->CallDelayHook(&delay, &maxDelay);
}

bool EngineSchedule::GenericCallHook(const char* name, const char* entry,
                                     std::optional<std::string>& result) {
  // An empty result with a true return covers a missing hook object, a name that HookNamed does
  // not know, a hook that gave back no call and a call without the entry. False is kept for a
  // CallHook that failed.
  result.reset();
  const std::optional<Hook> hook = HookNamed(name);
  if (m_._hookObj == nullptr || !hook) return true;
  std::unique_ptr<HookCall> ran;
  if (!m_._hookObj->CallHook(*hook, {}, &ran)) return false;
  if (ran != nullptr) {
    if (const char* value = ran->getResultDictEntry(entry)) result = value;
  }
  return true;
}

void EngineSchedule::SetUploadInfo(ScheduledUpload* upload, DbsyncSyncCmd* cmd,
                                   a_string_parms* schedParms) {
  if (m_._hookObj == nullptr) return;
  // The list belongs to the engine, not to this call, so it is still there after the return, until
  // the next SetUploadInfo or ResetUploadInfo clears it.
  std::vector<const SyssyncRow*>& rows = m_._hookRows;
  rows.clear();
  HookUpload hookUpload;
  if (upload != nullptr) {
    SyssyncRow* row = nullptr;
    for (bool more = upload->GetFirstSubscription(&row); more;
         more = upload->GetNextSubscription(&row)) {
      rows.push_back(row);
    }
    hookUpload.user = upload->GetTVUser();
    hookUpload.subscriptions = rows;
  }
  // A null upload arrives here as a HookUpload with neither user nor subscriptions filled in, and
  // a null cmd is replaced by the engine's own _runCmd.
  m_._hookObj->SetUploadInfo(hookUpload, cmd != nullptr ? *cmd : m_._runCmd, schedParms);
}

void EngineSchedule::ResetUploadInfo() {
  m_._hookRows.clear();
  if (m_._hookObj != nullptr) m_._hookObj->ResetUploadInfo();
}

void EngineSchedule::DisableExitCodeHook() {
  if (m_._hookObj != nullptr) m_._hookObj->DisableHooks(hook_bit::kProcessExitCode);
}

// ---- ScheduleDefinitions ----

SyssyncRow* EngineSchedule::GetSubscription(const char* subName) {
  return m_._syncInfo->GetSubscription(subName);
}

SyssyncRow* EngineSchedule::InferSubscription(const char* pubName, const char* tvUser, bool warn) {
  return m_._syncInfo->InferSubscription(pubName, tvUser, warn);
}

void EngineSchedule::GetSiteOption(const SyssyncRow* sub, const char** subscription,
                                   const char** pub, const char** user) {
  m_._syncInfo->GetSiteOption(sub, subscription, pub, user);
}

void EngineSchedule::GetServerConnect(const SyssyncRow* sub, ServerConnectInfo* info) {
  m_._syncInfo->GetServerConnect(sub, info);
}

a_date EngineSchedule::GetLoadedTime() { return m_._syncInfo->GetLoadedTime(); }
bool EngineSchedule::SchemaChangedFromLog() { return m_._syncInfo->SchemaChangedFromLog(); }

// The definitions are loaded anew: the uploads built from the old ones go with them.
bool EngineSchedule::ReloadSyncInfo() {
  // The cached views refer to uploads and publications instead of copying them, so they go before
  // the reload, not after it.
  m_._progressSide.Forget();
  m_._tableSorter.reset();
  return m_._syncInfo->ReloadSyncInfo();
}

int EngineSchedule::GetErrorAsExitCode() {
  return m_._syncInfo != nullptr ? m_._syncInfo->GetErrorAsExitCode() : kSyncFailed;
}

// ---- ServerModeEngine ----

bool EngineServerMode::ServerVerbose() const { return m_._serverVerbose.load(); }
bool EngineServerMode::IsDeadServer() const { return m_._deadServer.load(); }

// A request's failure sends the output log from here on: its own output, not earlier requests'.
void EngineServerMode::SetOutputLogUploadStart() {
  m_._init_log_file_size = OutputLogSize(m_._cmd->log_file_name);
}

void EngineServerMode::SetShutdown() {
  // The flag is set before the semaphore is signalled, so that a worker woken from its timer
  // already finds the shutdown requested.
  if (m_._shutdown != nullptr) *m_._shutdown = true;
  if (m_._sleepParm != nullptr) m_._sleepParm->timer_semaphore.Signal();
}

void EngineServerMode::SetShutdownFromAPI() { m_._shutdownFromAPI = true; }
void EngineServerMode::SetCancel(bool cancel) { m_._cancel = cancel; }

bool EngineServerMode::AuthenticateUser(const char* uid, const char* pwd) {
  return m_._syncdb != nullptr && m_._syncdb->AuthenticateUser(uid, pwd);
}

// The worker may be using the connection string now: the change waits for its next connect.
bool EngineServerMode::ChangeConnectParms(const char* uid, const char* pwd) {
  // A null in either place rejects the whole change, and a pair parked earlier stays pending.
  if (uid == nullptr || pwd == nullptr) return false;
  const std::lock_guard lock(m_._credentialsMutex);
  // Replaces a pair that was not applied yet: after two changes with no connect between them, the
  // second one counts.
  m_._newCredentials.emplace(uid, pwd);
  return true;
}

void EngineServerMode::SetUIWaitingForServerReq() { m_.SetUIWaitingForServerReq(); }

bool EngineServerMode::IsDatabaseConnected() {
  return m_._syncdb != nullptr && m_._syncdb->IsConnected();
}

// Needs _syncdb to exist, as do AddSyncEventParm and CommitSyncEvents; IsDatabaseConnected answers
// false when it does not.
bool EngineServerMode::AddSyncEvent(const char* result_type, uint32_t conn_id, uint64_t* rowId) {
  return m_._syncdb->AddSyncEvent(result_type, conn_id, rowId);
}

bool EngineServerMode::AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* value) {
  return m_._syncdb->AddSyncEventParm(rowId, parmId, value);
}

bool EngineServerMode::CommitSyncEvents() { return m_._syncdb->Commit(); }

}  // namespace admintool::sync
