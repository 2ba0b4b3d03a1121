#include "sync/server_mode/server_schedule.h"

#include <chrono>
#include <string>

#include "messages/sync.h"
#include "sync/client/secret_masking.h"
#include "sync/client/sync_error.h"
#include "sync/client/sync_output.h"
#include "sync/server_mode/server_engine.h"

namespace admintool::sync {
namespace {

constexpr std::chrono::milliseconds kQueuePoll{500};
constexpr uint16_t kNotRunExitCode = 5;

bool MoreThanOneUpload(const DbsyncSyncCmd& cmd) {
  return cmd.upload_defs != nullptr && cmd.upload_defs->next != nullptr;
}

}  // namespace

SyncServerSchedule::SyncServerSchedule(ServerModeEngine* engine, const DbsyncStartupCmd* startup)
    : _engine(engine), _startup(startup) {
  _cmd = startup;
}

SyncServerSchedule::~SyncServerSchedule() {
  if (_listening) SyncOutput::RemoveListener(_listener.get());
  _commObj.reset();  // its readers use the queue
}

uint16_t SyncServerSchedule::Init(DbsyncMain* syncMain, HookObject* hooks, bool& abort,
                                  DbsyncSyncCmd* syncOpts) {
  SyncBaseSchedule::Init(syncMain, hooks, abort, syncOpts);
  _syncQueue = std::make_unique<SyncServerQueue>();
  _listener = std::make_unique<ServerListener>(_engine);
  _commObj = std::make_unique<SyncServerComm>(_syncQueue.get(), _engine, _startup->server_port,
                                              _startup->allow_outside_connect);
  if (_commObj->Init() != 0) {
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
      if (SyncQueueItem* head = _syncQueue->TakeHead()) return head;
    }
    if (!_engine->SleepForSeconds(0)) return nullptr;
  }
}

void SyncServerSchedule::ServeRequest(SyncQueueItem& item) {
  if (_newReq) {
    _listener->Serve(&item);
    _engine->SetCancel(false);  // a cancel belongs to the request it was meant for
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
  syncCmd = _curSyncCmd;
  abort = false;
  upLd = nullptr;
  _engine->SetUIWaitingForServerReq();

  SyncQueueItem* item = TakeNextRequest();
  if (item == nullptr || item->_itemType == SQIT_SHUTDOWN) {
    _shutDown = true;
    return 0;
  }
  const bool newReq = _newReq;
  ServeRequest(*item);
  if (newReq) last_rc = 0;
  _engine->SetOutputLogUploadStart();
  return PrepareRequest(*item, reloadSchema, upLd, syncCmd, abort);
}

uint16_t SyncServerSchedule::PrepareRequest(const SyncQueueItem& item, bool reloadSchema,
                                            ScheduledUpload*& upLd, DbsyncSyncCmd*& syncCmd,
                                            bool& abort) {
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

  ServerRequest request;
  if (item._syncName) request.profile = item._syncName->c_str();
  if (item._extraOpts) request.options = item._extraOpts->c_str();
  DbsyncSyncCmd* parsed = nullptr;
  if (const uint16_t rc = _engine->ParseRequestOptions(request, parsed); rc != 0) return rc;
  _curSyncCmd = syncCmd = parsed;
  if (MoreThanOneUpload(*parsed)) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncServerManyUploads, 1349);
    return 1;
  }
  ScheduledUpload* upload = nullptr;
  if (const uint16_t rc =
          _engine->PrepareRequestUpload(reloadSchema, *parsed, upload, _schedParms, abort);
      rc != 0)
    return rc;
  _curUpld = upLd = upload;
  if (_engine->ScheduleOptionGiven())
    SyncOutput::OutputMsgByID(DMT_WARNING, 1350, msg::kSyncServerScheduleIgnored);
  return 0;
}

uint16_t SyncServerSchedule::NextPublication(bool& abort) {
  abort = false;
  if (_listening) SyncOutput::RemoveListener(_listener.get());
  _listening = false;
  {
    const auto lock = _syncQueue->Lock();
    if (_syncQueue->Empty()) return 0;
    _syncQueue->RemoveFinished();
  }
  _engine->RequestFinished();
  _curUpld = nullptr;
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
      const auto lock = _syncQueue->Lock();
      item = _syncQueue->TakeHead();
    }
    if (item == nullptr || item->_itemType == SQIT_SHUTDOWN) break;
    _newReq = true;
    ServeRequest(*item);
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncServerNotRun, 1387);
    SyncOutput::EndOfSync(kNotRunExitCode);
    bool abort = false;
    NextPublication(abort);
  }
  _commObj->Shutdown();
}

}  // namespace admintool::sync
