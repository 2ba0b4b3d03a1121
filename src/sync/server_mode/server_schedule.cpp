/*
 * Runs queued client requests one at a time. WaitForNextSync takes the head entry, puts the
 * listener in the hub, parses the options and builds the upload; NextPublication then removes the
 * listener and the entry, while RestartingSync removes just the listener so that the same entry is
 * taken again. _newReq tells these two cases apart, and _listening records whether the listener is
 * in the hub. ShutDown ends what still waits at the head of the queue before it stops the service.
 */
#include "sync/server_mode/server_schedule.h"

#include <chrono>
#include <string>

#include "config/connection_strings/keyword_slots.h"
#include "messages/sync.h"
#include "sync/client/schedule/server_engine.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

// The longest wait on the queue before TakeNextRequest looks for a stop again.
constexpr std::chrono::milliseconds kQueuePoll{500};
constexpr uint16_t kNotRunExitCode = 5;

}  // namespace

SyncServerSchedule::SyncServerSchedule(ScheduleEngine& engine, ScheduleHooks& hooks,
                                       ScheduleDefinitions& defs, const DbsyncStartupCmd& cmd,
                                       ServerModeEngine& server)
    : SyncBaseSchedule(engine, hooks, defs, cmd), _server(&server) {}

SyncServerSchedule::~SyncServerSchedule() {
  // The hub must drop its pointer before the listener is destroyed with the other members.
  if (_listening) SyncOutput::RemoveListener(_listener.get());
  _commObj.reset();  // its readers use the queue
  FreeStringParms(_schedParms);
}

uint16_t SyncServerSchedule::Init(DbsyncMain* syncMain, HookObject* hooks, bool& abort,
                                  DbsyncSyncCmd* syncOpts) {
  SyncBaseSchedule::Init(syncMain, hooks, abort, syncOpts);
  _syncQueue = std::make_unique<SyncServerQueue>();
  _listener = std::make_unique<ServerListener>(_server);
  _commObj = std::make_unique<SyncServerComm>(_syncQueue.get(), _server, _cmd->server_port,
                                              _cmd->allow_outside_connect);
  if (_commObj->Init() != 0) {
    // A null service tells ShutDown that there is nothing to end.
    _commObj.reset();
    return 1;
  }
  abort = false;
  return 0;
}

SyncQueueItem* SyncServerSchedule::TakeNextRequest() {
  for (;;) {
    {
      auto lock = _syncQueue->Lock();
      if (SyncQueueItem* head = _syncQueue->TakeHead()) return head;
      _syncQueue->WaitForEntry(lock, kQueuePoll);
      // The wait also ends when the time is up, so the head may still be null here.
      if (SyncQueueItem* head = _syncQueue->TakeHead()) return head;
    }
    // Called with the queue lock released, so readers can append meanwhile. A request already
    // queued is taken before a stop is noticed.
    if (_engine->SleepForSeconds(0) == SleepResult::kShutdown) return nullptr;
  }
}

void SyncServerSchedule::ServeRequest(SyncQueueItem& item) {
  if (_newReq) {
    // The listener needs its request before it joins the hub, and it must be in the hub before
    // StartOfSync so that it can hear the start. On a restart this step is skipped, which keeps
    // its record that SS was sent.
    _listener->Serve(&item);
    _server->SetCancel(false);  // a cancel belongs to the request it was meant for
  }
  SyncOutput::AddListener(_listener.get());
  _listening = true;
  if (_newReq) {
    SyncError::GetSyncError()->SetUserState(0);
    SyncOutput::StartOfSync();
    _newReq = false;
  }
}

uint16_t SyncServerSchedule::WaitForNextSync(ScheduledUpload*& upLd, bool reloadSchema, bool& abort,
                                             uint16_t& last_rc, DbsyncSyncCmd*& syncCmd,
                                             bool& force_log_rescan) {
  force_log_rescan = true;
  syncCmd = &_curSyncCmd;
  abort = false;
  upLd = nullptr;
  _server->SetUIWaitingForServerReq();

  SyncQueueItem* item = TakeNextRequest();
  // The shutdown entry stays at the head, where ShutDown finds it and stops. The caller gets 0 and
  // a null upload.
  if (item == nullptr || item->_itemType == SQIT_SHUTDOWN) {
    _shutDown = true;
    return 0;
  }
  // Saved first because ServeRequest clears the flag. A restart keeps the caller's last_rc, a new
  // request starts from 0.
  const bool newReq = _newReq;
  ServeRequest(*item);
  if (newReq) last_rc = 0;
  _server->SetOutputLogUploadStart();
  // What the previous request's options left behind goes before the new text is parsed.
  FreeStringParms(_schedParms);
  _lastCmdData.Reset();
  _lastOverrideData.Reset();
  ReportRequest(*item);

  if (const uint16_t rc = ParseRequestOptions(*item)) return rc;
  // A request may define one upload at most; a second in the list ends it with code 1.
  if (_curSyncCmd.upload_defs != nullptr && _curSyncCmd.upload_defs->next != nullptr) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncServerManyUploads, 1349);
    return 1;
  }
  if (const uint16_t rc = ReadyDefinitions(reloadSchema)) return rc;
  if (const uint16_t rc = BuildUpload()) return rc;
  upLd = _curUpld.get();
  // The hooks receive the addresses of members. NextPublication therefore resets them before it
  // frees _curUpld.
  _hooks->SetUploadInfo(_curUpld.get(), &_curSyncCmd, &_schedParms);
  const a_syncpub* def = _curSyncCmd.upload_defs;
  if (const uint16_t rc =
          parseOptions(*_curUpld, _curSyncCmd, def ? def->ext_opt : nullptr, true, _schedParms))
    return rc;
  if (const uint16_t rc = _hooks->CallAbortHook(abort); rc != 0 || abort) return rc;
  // A schedule has no meaning for a request that runs at once, so it causes a warning and not a
  // failure.
  if (_schedParms.has(dbt_key::kSchedule))
    SyncOutput::OutputMsgByID(DMT_WARNING, 1350, msg::kSyncServerScheduleIgnored);
  return 0;
}

void SyncServerSchedule::ReportRequest(const SyncQueueItem& item) const {
  const std::string handle(item.Handle());
  // The option text may carry passwords, which no message shows.
  const std::string options = item._extraOpts ? MaskOptionSecrets(*item._extraOpts) : "";
  if (item._extraOpts && item._syncName)
    SyncOutput::OutputMsgByID(DMT_MSG, 1352, msg::kSyncServerRequestBoth, *item._syncName, options,
                              item._connNum, handle);
  else if (item._extraOpts)
    SyncOutput::OutputMsgByID(DMT_MSG, 1353, msg::kSyncServerRequestOptions, options, item._connNum,
                              handle);
  else
    SyncOutput::OutputMsgByID(DMT_MSG, 1351, msg::kSyncServerRequestProfile,
                              item._syncName.value_or(""), item._connNum, handle);
}

// The entry must carry a profile name or option text: without a name the text is dereferenced
// unchecked.
uint16_t SyncServerSchedule::ParseRequestOptions(const SyncQueueItem& item) {
  _curSyncCmd = DbsyncSyncCmd();
  if (item._syncName) {
    const std::optional<std::string> profile = getSyncProfile(item._syncName->c_str());
    if (!profile) return 1;
    SyncOutput::OutputMsgByID(DMT_MSG, 1354, msg::kSyncProfileText, MaskOptionSecrets(*profile));
    if (const uint16_t rc = parseSyncCmd(*profile, _lastCmdData, _curSyncCmd, false)) return rc;
    if (item._extraOpts) {
      // The option text is parsed into a record of its own and then laid over the profile's.
      DbsyncSyncCmd overlay;
      if (const uint16_t rc = parseSyncCmd(*item._extraOpts, _lastOverrideData, overlay, true))
        return rc;
      OverlaySyncCmd(_curSyncCmd, overlay);
    }
  } else if (const uint16_t rc =
                 parseSyncCmd(*item._extraOpts, _lastOverrideData, _curSyncCmd, false)) {
    return rc;
  }
  // The start-up setting can switch this on but never off, so a request that asks for it keeps it.
  if (_syncCmd != nullptr && _syncCmd->verbose_server) _curSyncCmd.verbose_server = true;
  return 0;
}

uint16_t SyncServerSchedule::ReadyDefinitions(bool reloadSchema) {
  // A reload needs the caller's wish and also either permission or a schema change seen in the
  // log. Otherwise connecting is enough.
  if (reloadSchema && (_cmd->allow_schema_change || _defs->SchemaChangedFromLog())) {
    if (!_defs->ReloadSyncInfo()) return 1;
    return static_cast<uint16_t>(_defs->GetErrorAsExitCode());
  }
  return _engine->ConnectLocal() ? 0 : 1;
}

uint16_t SyncServerSchedule::BuildUpload() {
  _curUpld = std::make_unique<UploadItem>();
  const uint32_t rows = _curSyncCmd.est_upld_row_cnt;
  const char* user = _curSyncCmd.user_name;
  // The cases are tried in order: publications read from a download file come before an upload
  // definition, and a subscription comes before a publication name. With no definition, Init gets
  // null for the publications.
  if (_curSyncCmd.apply_dnld_file) {
    std::string pubs;
    if (!_engine->SyncReadDnldFilePubs(pubs)) return 1;
    return _curUpld->Init(pubs.c_str(), user, nullptr, *_defs, rows);
  }
  const a_syncpub* def = _curSyncCmd.upload_defs;
  if (def == nullptr) return _curUpld->Init(nullptr, user, nullptr, *_defs, rows);
  if (def->subscription) return _curUpld->Init(def->subscription, def->ext_opt, *_defs, rows);
  return _curUpld->Init(def->pub_name, user, def->ext_opt, *_defs, rows);
}

uint16_t SyncServerSchedule::NextPublication(bool& abort) {
  abort = false;
  // The listener points to the entry that RemoveFinished deletes, so it leaves the hub first.
  if (_listening) SyncOutput::RemoveListener(_listener.get());
  _listening = false;
  {
    const auto lock = _syncQueue->Lock();
    if (_syncQueue->Empty()) return 0;
    _syncQueue->RemoveFinished();
  }
  // Without a probe: the next request probes again, and at shutdown the local database is gone.
  _hooks->ResetUploadInfo();
  _curUpld.reset();
  _newReq = true;
  return 0;
}

void SyncServerSchedule::RestartingSync() {
  // The entry stays at the head and in use, so the next wait takes it again, without a second SS.
  if (_listening) SyncOutput::RemoveListener(_listener.get());
  _listening = false;
}

void SyncServerSchedule::ShutDown() {
  if (!_commObj) return;
  for (;;) {
    SyncQueueItem* item = nullptr;
    {
      // Finding the queue ended and refusing requests happen under one lock, so no reader can
      // append between the two.
      const auto lock = _syncQueue->Lock();
      item = _syncQueue->TakeHead();
      // A request accepted after the queue has ended would never run: from here on it is
      // refused, also when the stop came from the host rather than from SD.
      if (item == nullptr || item->_itemType == SQIT_SHUTDOWN) _commObj->RefuseRequests();
    }
    if (item == nullptr || item->_itemType == SQIT_SHUTDOWN) break;
    // A request stopped as it was restarting is still at the head and had its start: it is
    // served on, to its end, without a second one. Every later request is new.
    ServeRequest(*item);
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncServerNotRun, 1387);
    // The error and the end are raised while the listener is in the hub. NextPublication then
    // removes the entry, so the loop moves on to the next one.
    SyncOutput::EndOfSync(kNotRunExitCode);
    bool abort = false;
    NextPublication(abort);
  }
  _commObj->Shutdown();
}

std::unique_ptr<SyncBaseSchedule> MakeServerSchedule(ScheduleEngine& engine, ScheduleHooks& hooks,
                                                     ScheduleDefinitions& defs,
                                                     const DbsyncStartupCmd& cmd,
                                                     ServerModeEngine& server) {
  return std::make_unique<SyncServerSchedule>(engine, hooks, defs, cmd, server);
}

}  // namespace admintool::sync
