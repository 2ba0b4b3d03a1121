// The passes of the worker: one synchronization after another, as the schedule asks, each made of
// its preparation, the log scan and the conversation with the server, and its end, which decides
// what the next pass does.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/text/ascii.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/client/exit_codes.h"
#include "sync/client/settings/option_checks.h"
#include "sync/download/download_files.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr uint16_t kSynchronizingNumber = 1224;
constexpr uint16_t kSynchronizedNumber = 1225;
constexpr uint16_t kRescanNumber = 1093;
constexpr uint16_t kKeptScanDroppedNumber = 1101;
constexpr uint16_t kDoneNumber = 1106;
constexpr uint16_t kNoRestartNumber = 1359;
constexpr uint16_t kDownloadOnlyNumber = 1109;
constexpr uint16_t kRolledBackCode = 19;
constexpr uint16_t kNoMemoryNumber = 1418;
// A log rescan that the server asks for again from the same progress, or again and again, is a
// fault of the server's or of the stored progress: the synchronization fails.
constexpr int kMaxRescans = 8;

// `text` cut to fit `size` bytes with its terminator.
void CopyCut(char* to, size_t size, const std::string& text) {
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(to, text.data(), length);
  to[length] = '\0';
}

}  // namespace

uint16_t DbsyncMain::RunSynchronizations() {
  Pass pass;
  while (!ShutdownRequested()) {
    const bool continuing = pass.continuing;
    pass = Pass{};
    pass.continuing = continuing;
    if (PreparePass(pass) == PassEnd::kEndRun) break;
    if (!EndOfSynchronization(pass)) break;
  }
  _shutdownReq = ShutdownRequested();
  return pass.code;
}

// Steps 1 to 17 of a pass; kFinish goes on to the end of the synchronization.
DbsyncMain::PassEnd DbsyncMain::PreparePass(Pass& pass) {
  PassEnd end = WaitForUpload(pass);
  if (end == PassEnd::kGoOn) end = SettleOptions(pass);
  if (end == PassEnd::kGoOn) end = BeginSynchronization(pass);
  if (end != PassEnd::kGoOn) return end;
  UploadAndConverse(pass);
  return PassEnd::kFinish;
}

// Steps 1 and 2: the schedule's wait for the next upload.
DbsyncMain::PassEnd DbsyncMain::WaitForUpload(Pass& pass) {
  _conversation.BeginPass(pass.continuing);
  _syncdb->InitLastSqlcode();
  _restart = false;
  _conflictRetry = false;
  _committed = false;
  if (_vcache != nullptr) UploadSelection::setCacheForUpload(*_vcache);
  if (!pass.continuing) {
    ApplyNewCredentials();
    _schedUpload = nullptr;
    pass.code = _scheduler->WaitForNextSync(_schedUpload, _reloadSchema, pass.abort, _lastExitCode,
                                            _passCmd, pass.forceRescan);
    _reloadSchema = false;
    if (pass.code != 0) pass.abort = true;
    // A wait that ends with nothing to synchronize (a stop while idle) ends the run quietly.
    if (!pass.abort && _schedUpload == nullptr) return PassEnd::kEndRun;
  }
  if (pass.abort) {
    const bool broken = _syncInfo->GetError() != 0 || !_syncdb->IsConnected();
    if (broken && !_cmd->server_mode) return PassEnd::kEndRun;
    return PassEnd::kFinish;
  }
  if (_passCmd == nullptr) _passCmd = &_runCmd;
  return PassEnd::kGoOn;
}

// Steps 3 to 8: the background connection, the options and the upload of this synchronization.
DbsyncMain::PassEnd DbsyncMain::SettleOptions(Pass& pass) {
  const DbsyncSyncCmd& cmd = *_passCmd;

  _syncdb->SetBackgroundConn(_backgroundRetry.UseBackground(cmd));
  if (pass.forceRescan) {
    if (const uint16_t code = _builder.RescanLog(); code != 0) {
      pass.code = code;
      return PassEnd::kFinish;
    }
  }

  HubReport report;
  if (!pass.continuing) {
    if (ValidateCmdLine(cmd, *_cmd, report) != kSyncOk) {
      pass.code = kSyncFailed;
      return _cmd->server_mode ? PassEnd::kFinish : PassEnd::kEndRun;
    }
    RaiseVerbosity(_verbosity, cmd);
    _serverVerbose = _verbosity.server;
    if (const int code = ProcessCmdLine(cmd, _settings, report); code != kSyncOk) {
      pass.code = static_cast<uint16_t>(code);
      return PassEnd::kFinish;
    }
    // A download written to a file is not applied here: the subscriptions keep their state.
    _syncInfo->SetNoUpdates(!_settings.create_dnld_file.empty());
  }

  auto* upload = static_cast<UploadData*>(_schedUpload->GetUserData());
  if (upload == nullptr) {
    if (const uint16_t code = _selection.prepForOneOffSync(*_schedUpload); code != 0) {
      pass.code = code;
      return PassEnd::kFinish;
    }
    upload = static_cast<UploadData*>(_schedUpload->GetUserData());
    UploadsBuilt();
  }
  _selection.SetCurrentUpload(upload);
  _progressSide.Forget();

  std::vector<const SyssyncRow*> subscriptions;
  for (uint32_t i = 0; i < upload->GetPubInfoCnt(); ++i) {
    subscriptions.push_back(upload->GetUploadPub(i)->subscription);
  }
  bool scriptError = false;
  if (!_syncdb->IsScriptVerConsistent(subscriptions, &scriptError) || scriptError) {
    pass.code = kSyncFailed;
    return PassEnd::kFinish;
  }

  _download._continue_download = _continueNext || _settings.continue_download;
  _download._downloadOnly = _settings.download_only;
  _download._bufferDownload = _settings.buffer_download;
  _download._sendDownloadACK = _settings.send_download_ack;
  _download._download_read_size = _settings.download_read_size;
  _download._create_dnld_file = _settings.create_dnld_file;
  _download._read_dnld_file = !_settings.read_dnld_file.empty();
  if (ValidateOptions(upload->hasScriptedUpldPub, _settings.transactional_upload,
                      _settings.tran_volume_limit, report) != kSyncOk) {
    pass.code = kSyncFailed;
    return PassEnd::kFinish;
  }
  if (cmd.ping) {
    pass.code = _conversation.syncPing(ConversationCmd());
    return PassEnd::kFinish;
  }

  return PassEnd::kGoOn;
}

// Steps 9 to 16: what the synchronization begins with, up to the locks.
DbsyncMain::PassEnd DbsyncMain::BeginSynchronization(Pass& pass) {
  const DbsyncSyncCmd& cmd = *_passCmd;
  UploadData* upload = _selection.CurrentUpload();
  if (!_syncdb->SetTempFireTriggersOption(_settings.fire_triggers)) {
    pass.code = kSyncFailed;
    return PassEnd::kFinish;
  }
  if (_builder.ScanStage() != SCAN_IN_PROGRESS) {
    _builder.getLogScanOffsets(_firstSyncOfRun ? _cmd->include_scan_range : nullptr, _scanStart,
                               _scanStop);
  }
  ResetDownloadFileInfo();
  UpdateBuildSettings();

  ReportBeginSync();
  pass.beginReported = true;
  if (_download._continue_download) {
    _download._download_to_continue = true;
  } else {
    DownloadFiles(_downloadSide).removeRestartableDnldState();
  }

  if (a_string_parms* options = _scheduler->GetExtendedOpts(); options != nullptr) {
    LogExtendedOptions(*options);
  }
  ApplySendTriggers(_firstSyncOfRun, pass.forceRescan);

  _update_parm->user_name = upload->GetTVUser() != nullptr ? upload->GetTVUser() : "";
  _hookObj->ResetHooksToCall();
  _hookObj->SetUploadInfo(CurrentHookUpload(), cmd, _scheduler->GetExtendedOpts());
  _scheduler->BeginningSync();
  if (_settings.download_only) {
    SyncOutput::OutputMsgByID(DMT_MSG, kDownloadOnlyNumber, msg::kSyncDownloadOnlyNow);
  }
  if (!pass.continuing) {
    _beginHookRan = false;
    if (!_hookObj->CallHook(Hook::kBegin)) {
      pass.code = kSyncFailed;
      return PassEnd::kFinish;
    }
    _beginHookRan = true;
  }
  // Every pass starts with a fresh mask, but the end hook belongs to the whole synchronization: a
  // pass that continues it keeps the end hook that the first pass's begin hook enabled.
  if (_beginHookRan) _hookObj->EnableHooks(hook_bit::kEnd);
  if (!_syncdb->LockSyncSchema(true) ||
      !_builder.lockTables(_settings.req_table_lock, cmd.kill_other_connections)) {
    pass.code = kSyncFailed;
    return PassEnd::kFinish;
  }
  return PassEnd::kGoOn;
}

// Step 17: the upload and the conversation, again while the server asks for a new log scan.
void DbsyncMain::UploadAndConverse(Pass& pass) {
  UploadData& upload = *_selection.CurrentUpload();
  const bool hovering = _scheduler->Hovering();
  bool startGiven = true;
  std::vector<a_redo_pos> rescannedFrom;  // the progress of the last rescan that the server asked
  _builder.SetLogScanState(LRESCAN_NONE);
  for (int rescans = 0;; ++rescans) {
    if (!upload.hasLogScanPub) {
      if (_builder.MinTableLock() == TL_OFF) {
        a_redo_pos recorded = 0;
        if (!_syncdb->BeginRecordingCommits(&recorded)) {
          pass.code = kSyncFailed;
          return;
        }
      }
    } else if (upload.upldType != UPT_PARTIAL && upload.upldType != UPT_NONE &&
               _settings.create_dnld_file.empty()) {
      const a_redo_pos start =
          !startGiven || _builder.ScanStage() == SCAN_IN_PROGRESS ? 0 : _scanStart;
      const int code = _builder.syncUpload(start, _scanStop, hovering, _firstScan, rescans > 0);
      if (code != 0) {
        pass.code = static_cast<uint16_t>(code);
        return;
      }
      startGiven = false;
      if (hovering) _firstScan = false;
    }
    if (!_records.processScriptVerInfo()) {
      pass.code = kSyncFailed;
      return;
    }
    RunConversation(pass);
    if (_builder.LogScanState() != LRESCAN_REQUIRED) break;
    std::vector<a_redo_pos> progress;
    for (uint32_t i = 0; i < upload.GetPubInfoCnt(); ++i) {
      const SyssyncRow* row = upload.GetUploadPub(i)->subscription;
      progress.push_back(row != nullptr ? row->_progress : kNoRedoPos);
    }
    const bool repeated = rescans > 0 && progress == rescannedFrom;
    if (ShutdownRequested() || repeated || rescans + 1 >= kMaxRescans) {
      if (!ShutdownRequested()) {
        _errorObj->GeneralErrorMsg(msg::kSyncRescanRepeated, kRescanNumber);
      }
      if (pass.code == 0) pass.code = kSyncFailed;
      return;
    }
    rescannedFrom = std::move(progress);
    SyncOutput::OutputMsgByID(DMT_LOG, kRescanNumber, msg::kSyncLogScannedAgain);
    if (const int code = _builder.prepareForLogRescan(); code != 0) {
      pass.code = static_cast<uint16_t>(code);
      return;
    }
    _conversation.SetReportErrorResponses(true);
    _firstScan = true;
  }

  if (!_syncdb->LockSyncSchema(false) || _builder.IncrementalUploading() || _settings.upload_only) {
    return;
  }
  if (pass.code != 0) {
    _conflictRetry = _syncInfo->GetShouldDoConflictRetry();
  }
  if (pass.code == 0 || !_conflictRetry) _syncInfo->ResetConflictRetryState();
  SyncOutput::OutputMsgByID(DMT_MSG, kSynchronizedNumber, msg::kSyncSynchronized,
                            SubscriptionNames());
  const bool schemaUpgrade = upload.upldType != UPT_PARTIAL && !_settings.download_only &&
                             _settings.create_dnld_file.empty() &&
                             _settings.read_dnld_file.empty() && _conversation.UploadSucceeded();
  if (schemaUpgrade) {
    const int code = _hookObj->CallSchemaUpgrade();
    if (code != 0 && pass.code == 0) pass.code = static_cast<uint16_t>(code);
  }
}

// Step 17c: the commands and their answers; a server that wants another protocol gets them again
// on a new connection.
void DbsyncMain::RunConversation(Pass& pass) {
  // The user's other subscriptions that synchronized before go with SUBS for the server to check.
  if (!_selection.buildCheckSubList()) {
    SyncOutput::OutputMsgByID(DMT_ERROR, kNoMemoryNumber, msg::kSyncNoMemory,
                              _syncInfo->GetSubscriptionCnt() * sizeof(SyssyncRow*));
    pass.code = kSyncNoMemory;
    return;
  }
  pass.code = _conversation.runConversation(ConversationCmd(), true);
}

// The end of a synchronization: false when the run ends, with its code in `pass.code`.
bool DbsyncMain::EndOfSynchronization(Pass& pass) {
  _syncdb->LockSyncSchema(false);
  // A failed write of this synchronization must not fail the next one's upload.
  _builder.ClearOutputFailed();
  _cancel = false;
  _connection.SetFirstUploadSegment(true);
  pass.shutdownAtEnd = ShutdownRequested();
  if (_builder.MinTableLock() == TL_OFF && _syncdb->IsRecordingCommits() &&
      !_syncdb->StopRecordingCommits() && pass.code == 0) {
    pass.code = kSyncFailed;
  }
  if (_download._dnld_fhdl >= 0) DownloadFiles(_downloadSide).closeDnldFile();
  _download._restart_download_size = RestartableDownloadSize();
  CloseDownloadStream();

  bool closeAndFinish = pass.code != 0;
  if (_download._continue_download && _download._restart_finfo.fhdl >= 0) {
    DownloadFiles(_downloadSide).closeRestartFile();
    if (pass.code == 0) {
      DownloadFiles(_downloadSide).removeRestartableDnldState();
      _download._restart_download_size = 0;
    }
  }
  if (closeAndFinish) {
    if (_connection.IsConnected()) _connection.tvDisconnect();
    RemoveFailedDownloadFile();
  } else {
    const bool incremental = _builder.IncrementalUploading();
    if (!incremental && !_cmd->persist_connection && _connection.IsConnected()) {
      _connection.tvDisconnect();
    }
    const UploadData* upload = _selection.CurrentUpload();
    if (incremental || (upload != nullptr && upload->upldType == UPT_PARTIAL)) {
      // A segment that went out leaves the merge stores, so that the next one carries only
      // what follows it (a partial upload's leave them in AfterSynchronization).
      if (incremental) _builder.removeUploadedOps();
      return AfterSynchronization(pass);
    }
  }
  FinishSynchronization(pass);
  return AfterSynchronization(pass);
}

// Steps 6 to 8: the end hook, the background rollback, the process-exit-code hook and the rescan
// decision.
void DbsyncMain::FinishSynchronization(Pass& pass) {
  _selection.freeCheckSubList();
  if (pass.beginReported && _update_parm->status_rtn != nullptr) {
    an_end_synch_status status{pass.code, 0};
    _update_parm->status_rtn(SYNC_STATUS_END_SYNC, &status, sizeof(status));
    if (status.restart) _restart = true;
  }
  if (_hookObj != nullptr) {
    bool restart = false;
    bool continueDownload = false;
    const bool continuable = _download._restart_download_size != 0;
    if (_hookObj->CallEndHook(pass.code, _conversation.UploadStatus().c_str(), continuable,
                              _download._restart_download_size, &restart, &continueDownload)) {
      _restart = _restart || restart;
      _continueNext = continueDownload;
      if (_restart && !_settings.read_dnld_file.empty()) {
        SyncOutput::OutputMsgByID(DMT_MSG, kNoRestartNumber, msg::kSyncNoRestartWithFile);
        _restart = false;
      }
    } else {
      if (pass.code == 0) pass.code = kSyncFailed;
      _restart = false;
      _continueNext = false;
    }
  }
  _download._download_to_continue = false;
  SettleBackgroundRollback(pass);

  if (_builder.isRescanRequired(pass.code, _restart, _committed)) {
    if (_builder.ScanOpen()) _builder.syncScanLogFini(false, 0);
    _selection.resetUploadInfo();
    _progressSide.Forget();
    _builder.ClearCompleteRescan();
    if (_scheduler->Hovering() && _verbosity.min) {
      SyncOutput::OutputMsgByID(DMT_LOG, kKeptScanDroppedNumber, msg::kSyncKeptScanDropped);
    }
  }
  // The next upload may be another one, with other tables: it sorts its own.
  _tableSorter.reset();
}

// Step 7: a rolled-back background connection makes the synchronization 19, run again while
// retries are left; else the process-exit-code hook may change the code.
void DbsyncMain::SettleBackgroundRollback(Pass& pass) {
  if (_syncdb->BackgroundConnRolledBack()) {
    if (_backgroundRetry.RolledBack(_passCmd)) {
      _restart = true;
    } else {
      _lastExitCode = kRolledBackCode;
    }
    pass.code = kRolledBackCode;
    return;
  }
  int newCode = 0;
  if (_hookObj == nullptr) {
    if (pass.code != 0) _lastExitCode = pass.code;
  } else if (_hookObj->CallProcessRetHook(pass.code, _lastExitCode, &newCode, false, false)) {
    _lastExitCode = static_cast<uint16_t>(newCode);
  } else {
    if (pass.code == 0) pass.code = kSyncFailed;
    _lastExitCode = pass.code;
  }
  _backgroundRetry.Ended();
}

// Steps 9 to 12: what the next pass does. False when the run ends.
bool DbsyncMain::AfterSynchronization(Pass& pass) {
  _firstSyncOfRun = false;
  if (_scheduler->IsSyncListEmpty()) return false;
  if (_hookObj != nullptr) _hookObj->ResetHooksToCall();
  if (!_settings.script_ver_set_by_user) _settings.script_version.reset();

  UploadData* upload = _selection.CurrentUpload();
  const bool incremental = _builder.IncrementalUploading();
  const bool partialDone =
      pass.code == 0 && _committed && upload != nullptr && upload->upldType == UPT_PARTIAL;
  // What went out under the old script version leaves the merge stores; the next pass scans on
  // from where the scan stopped and uploads the rest under the new version.
  if (partialDone) _builder.partialUploadCommitted();
  pass.continuing = false;
  if (pass.code != 0 || !incremental) {
    if (_selection.OneOffSync() && _builder.ScanOpen()) _builder.syncScanLogFini(false, 0);
    UpdateGui(UPDATE_GUI_SET_TITLE, 0, 0, OSLangString.GetString(msg::kSyncTitleDone).c_str());
    SyncOutput::OutputMsgByID(DMT_MSG, kDoneNumber, msg::kSyncSynchronizationDone);
    _settings.output_handle.reset();
    ResetDownloadFileInfo();
    if (_conflictRetry || _restart || partialDone) {
      if (upload != nullptr) upload->SetScriptVer(nullptr);
      pass.continuing = partialDone;
      if (!pass.continuing) {
        _scheduler->RestartingSync();
        _settings.auth_parms.reset();
      }
      if (_syncdb->BackgroundConnRolledBack()) _syncdb->Disconnect();
    } else {
      _settings.auth_parms.reset();
      SyncOutput::EndOfSync(_lastExitCode);
      if (_selection.OneOffSync()) {
        _selection.freeOneOffUpload();
        _progressSide.Forget();
      }
      bool abort = false;
      if (const uint16_t code = _scheduler->NextPublication(abort); code != 0) {
        pass.code = code;
        return false;
      }
      if (abort) {
        pass.code = 0;
        return false;
      }
      if (_scheduler->IsSyncListEmpty()) {
        _scheduleSide.DisableExitCodeHook();
        return false;
      }
      _update_parm->user_name.clear();
      _syncdb->Disconnect();
    }
  } else {
    // The next segment of an incremental upload goes at once.
    _builder.SetIncrementalUploading(false);
    _connection.SetFirstUploadSegment(false);
    pass.continuing = true;
  }
  // A continuing pass that fails before it begins still ends the synchronization with its end hook.
  if (pass.continuing && _beginHookRan && _hookObj != nullptr) {
    _hookObj->EnableHooks(hook_bit::kEnd);
  }
  _reloadSchema = true;
  return true;
}

void DbsyncMain::ReportBeginSync() {
  const std::string names = SubscriptionNames();
  SyncOutput::OutputMsgByID(DMT_MSG, kSynchronizingNumber, msg::kSyncSynchronizing, names);
  if (_update_parm->status_rtn == nullptr) return;
  const UploadData& upload = *_selection.CurrentUpload();
  a_begin_synch_status status{};
  CopyCut(status.user_name, sizeof(status.user_name),
          upload.GetTVUser() != nullptr ? upload.GetTVUser() : "");
  CopyCut(status.pub_names, sizeof(status.pub_names), upload.PubList());
  _update_parm->status_rtn(SYNC_STATUS_BEGIN_SYNC, &status, sizeof(status));
}

// The extended option SendTriggers decides whether trigger operations are uploaded; a hovering
// scan that kept operations under the other choice must start again, unless a rescan of the log
// already started it over.
void DbsyncMain::ApplySendTriggers(bool firstSync, bool forceRescan) {
  const bool send = _settings.send_triggers;
  if (_vadmin != nullptr) _vadmin->SetExcludeTrigger(!send);
  if (!_sendTriggers.Take(send, _scheduler->Hovering(), firstSync, forceRescan)) return;
  _builder.syncScanLogFini(false, 0);
  _selection.resetUploadInfo();
  _progressSide.Forget();
  if (_verbosity.min) {
    SyncOutput::OutputMsgByID(DMT_LOG, kKeptScanDroppedNumber, msg::kSyncKeptScanDropped);
  }
}

void DbsyncMain::UpdateBuildSettings() {
  UploadBuildSettings& settings = _uploadSide.Settings();
  settings.transactional_upload = _settings.transactional_upload;
  settings.tran_volume_limit = _settings.tran_volume_limit;
  settings.rescan_threshold = _settings.rescan_threshold;
  settings.strictly_ignore_trigger_ops = _settings.strictly_ignore_trigger_ops;
  settings.non_upload_pubs = ComputeNonUploadPubs();
  settings.one_off_sync = _selection.OneOffSync();
  settings.download_only = _settings.download_only;
  settings.create_download_file = !_settings.create_dnld_file.empty();
  settings.read_download_file = !_settings.read_dnld_file.empty();
  settings.continue_download = _download._continue_download;
  settings.first_upload_segment = _connection.FirstUploadSegment();
  ApplyScanSettings();
  _syncInfo->SetConflictRetries(_settings.max_conflict_retries);
}

// What this synchronization's options say of the log scan. The directories are read when the scan
// opens; a scan kept from the previous synchronization goes on as it was opened.
void DbsyncMain::ApplyScanSettings() {
  _sinfo.directory_name = _settings.offline_dir;
  _sinfo.mirror_path_name = _settings.mirror_log_dir;
  _sinfo.debug = _settings.scan_debug;
  _sinfo.rename_log = _settings.rename_log;
  _sinfo.log_size = _settings.log_size;
  _sinfo.include_trigger_trans = _settings.send_triggers;
}

// Whether the database holds subscriptions of more than one remote user, or a download-only one.
bool DbsyncMain::ComputeNonUploadPubs() const {
  const char* firstUser = nullptr;
  for (uint32_t i = 0; i < _syncInfo->GetSubscriptionCnt(); ++i) {
    const SyssyncRow* row = _syncInfo->GetSubscriptionByIndex(i);
    if (row == nullptr || row->_siteName == nullptr) continue;
    if (row->_syncType == ST_DNLD_ONLY) return true;
    if (firstUser == nullptr) {
      firstUser = row->_siteName;
    } else if (!EqualsIgnoreCase(firstUser, row->_siteName)) {
      return true;
    }
  }
  return false;
}

HookUpload DbsyncMain::CurrentHookUpload() {
  _hookRows.clear();
  const UploadData* upload = _selection.CurrentUpload();
  if (upload == nullptr) return {};
  for (uint32_t i = 0; i < upload->GetPubInfoCnt(); ++i) {
    _hookRows.push_back(upload->GetUploadPub(i)->subscription);
  }
  return {upload->GetTVUser(), _hookRows};
}

std::string DbsyncMain::SubscriptionNames() const {
  const UploadData* upload = _selection.CurrentUpload();
  if (upload == nullptr) return {};
  std::string names;
  for (uint32_t i = 0; i < upload->GetPubInfoCnt(); ++i) {
    const SyssyncRow* row = upload->GetUploadPub(i)->subscription;
    if (!names.empty()) names += ",";
    if (row != nullptr) names += ShownName(*row);
  }
  return names;
}

}  // namespace admintool::sync
