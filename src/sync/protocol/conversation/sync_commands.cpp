// The commands of each kind of conversation, in the order the server expects them. Each step runs
// only while the steps before it went out; the response loop still reads what was queued.
#include <string_view>

#include "messages/sync.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/protocol/conversation/conversation.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr int kStatusUploadBegins = 106;
constexpr int kStatusUploadSent = 107;
constexpr const char* kUploadBeginHook = "sp_hook_dbtvsync_upload_begin";
constexpr const char* kUploadEndHook = "sp_hook_dbtvsync_upload_end";

std::span<const SyssyncRow* const> Rows(std::span<SyssyncRow* const> rows) { return rows; }

// Attaches a handler to the entry a sender queued; `entry` is read after the sender has run.
bool With(bool sent, ResponseQueueItem* const& entry, ResponseHandler handler,
          bool always = false) {
  if (sent && entry != nullptr) {
    entry->_handler = handler;
    entry->_alwaysCall = always;
  }
  return sent;
}

}  // namespace

void SyncConversation::setProtocolBits() {
  const DbsyncStartupCmd& startup = _owner.StartupCmd();
  _maxProtocolBits = kProtocolBitBase;
  _minProtocolBits = kProtocolBitBase;
  if (startup.protocol_add_cli_bit_to_cli_max) _maxProtocolBits |= kProtocolBitClient;
  if (startup.protocol_add_cli_bit_to_cli_both) {
    _maxProtocolBits |= kProtocolBitClient;
    _minProtocolBits |= kProtocolBitClient;
  }
  if (startup.protocol_add_serv_bit_to_cli_max) _maxProtocolBits |= kProtocolBitServer;
  if (startup.protocol_add_serv_bit_to_cli_both) {
    _maxProtocolBits |= kProtocolBitServer;
    _minProtocolBits |= kProtocolBitServer;
  }
}

void SyncConversation::BeginPass(bool continuing) {
  _uploadSucceeded = false;
  _reportErrorResponses = true;
  _cause_buffer[0] = '\0';
  _resendForProtocolChange = false;
  _doingProtocolCheck = false;
  _dnld_received = false;
  _uploadStatus = continuing ? "failed" : "not sent";
  // The handshake of a progress check serves only its own synchronization; the next one repeats
  // it, also on a kept connection.
  _owner.Connection().ClearSentToSubsCmd();
  resetExpected();
}

void SyncConversation::resetExpected() {
  _expectedResp.Reset();
  _sendFailed = false;
}

bool SyncConversation::negotiateProtocol(const DbsyncSyncCmd* syncCmd) {
  if (_owner.GetProtocolBits(_owner.CurrentUpload().user) != 0) return true;
  SyncOutput::OutputMsgByID(DMT_MSG, 1450, msg::kSyncProtocolProbe);
  _doingProtocolCheck = true;
  ProtocolSender send(stream(), &_owner, &_expectedResp);
  ResponseQueueItem* entry = nullptr;
  const bool sent = With(send.sendHello(&entry, _maxProtocolBits, _owner.Charset(),
                                        HelloServiceBits(_owner.StartupCmd()), /*ver_check=*/true),
                         entry, &SyncConversation::handleHelloResponse) &&
                    send.sendEmpty(nullptr, TVCMD_FLUSH) && flushStream();
  const uint16_t result = processResponseList(syncCmd, false);
  _doingProtocolCheck = false;
  return sent && result == kConversationOk;
}

ProgressReport SyncConversation::progressReport(const ConversationUpload& upload) {
  ProgressReport report = upload.progress;
  report.retry_remote_ahead = _owner.Connection().RetryRemoteAhead();
  report.retry_remote_behind = _owner.Connection().RetryRemoteBehind();
  return report;
}

bool SyncConversation::sendLogin(ProtocolSender& send, const DbsyncSyncCmd* syncCmd) {
  const ConversationUpload upload = _owner.CurrentUpload();
  _curProtocolBits = _owner.GetProtocolBits(upload.user) & _maxProtocolBits;
  ServerConnection& connection = _owner.Connection();
  ResponseQueueItem* entry = nullptr;
  if (!With(send.sendHello(&entry, _curProtocolBits, _owner.Charset(),
                           HelloServiceBits(_owner.StartupCmd())),
            entry, &SyncConversation::handleHelloResponse)) {
    return false;
  }
  if (connection.GetRequestedTimeout() != 0 && !connection.TimeoutFromServer() &&
      !With(send.sendSetTimeOut(&entry, connection.GetRequestedTimeout()), entry,
            &SyncConversation::handleSetTimeoutResponse)) {
    return false;
  }
  const std::vector<std::string> parms = _owner.AuthParms();
  const std::vector<std::string_view> views(parms.begin(), parms.end());
  return send.sendUserInfo(nullptr, upload.user != nullptr ? upload.user : "",
                           _owner.ScriptVersion(), _owner.GetRemoteId(), syncCmd->tvpassword) &&
         send.sendChangePassword(nullptr,
                                 syncCmd->changing_pwd ? syncCmd->new_tvpassword : nullptr) &&
         send.sendSetAuthParms(nullptr, views);
}

bool SyncConversation::sendHandshake(ProtocolSender& send, const DbsyncSyncCmd* syncCmd,
                                     const ConversationUpload& upload) {
  return sendLogin(send, syncCmd) &&
         send.sendSubs(nullptr, Rows(upload.subscriptions), Rows(upload.check));
}

bool SyncConversation::sendSchema(ProtocolSender& send, const DbsyncSyncCmd* syncCmd,
                                  const ConversationUpload& upload, bool tables) {
  const auto count = static_cast<uint16_t>(upload.subscriptions.size());
  ResponseQueueItem* entry = nullptr;
  if (!send.sendRowpackFormat(nullptr, _owner.TimestampPrecision())) return false;
  if (tables || syncCmd->no_schema_cache) {
    return With(send.sendTables(&entry, *_sorter, count), entry,
                &SyncConversation::handleTablesResponse);
  }
  return With(send.sendSchemaDigest(&entry, *_sorter, count), entry,
              &SyncConversation::handleSchemaDigestResponse);
}

bool SyncConversation::uploadBegins() {
  _owner.ReportStatus(kStatusUploadBegins);
  if (_owner.HookExists(kUploadBeginHook)) {
    std::vector<HookEntry> none;
    if (_owner.CallHook(kUploadBeginHook, none) == HookRun::kFailed) {
      _owner.ReportStatus(kStatusUploadSent);
      return false;
    }
  }
  _owner.RecordUploadBegan();
  SyncOutput::UploadStart();
  SyncOutput::OutputMsgByID(DMT_MSG, 1021, msg::kSyncUploadSending);
  resetExpected();
  return true;
}

bool SyncConversation::normalSync(const DbsyncSyncCmd* syncCmd, bool schemaResend) {
  const bool first_segment = _owner.Connection().FirstUploadSegment();
  if (!schemaResend) {
    _sorter = _owner.BuildTableSorter();
    if (_sorter == nullptr) return false;
    _dnld_received = false;
    if (first_segment && !_owner.Connect()) return false;
  } else {
    _dnld_received = false;
  }
  if (stream() == nullptr) return false;
  if (schemaResend || !first_segment) stream()->EndLivenessReads();
  if (!schemaResend && !uploadBegins()) return false;

  ConversationUpload upload = _owner.CurrentUpload();
  ProtocolSender send(stream(), &_owner, &_expectedResp);
  bool negotiation_failed = false;
  bool ok = true;
  if (first_segment) {
    if (!schemaResend) {
      if (!_owner.Connection().SentToSubsCmd()) {
        negotiation_failed = !negotiateProtocol(syncCmd);
        ok = !negotiation_failed && sendHandshake(send, syncCmd, upload);
      }
      ok = ok &&
           send.sendSubsProgress(nullptr, progressReport(upload), Rows(upload.subscriptions),
                                 Rows(upload.check), &_explicitProgressSent) &&
           send.sendExplicitSubsLDT(nullptr, Rows(upload.subscriptions));
    }
    ok = ok && sendSchema(send, syncCmd, upload, schemaResend);
  }
  UploadCounts counts;
  ok = ok && send.sendEmpty(nullptr, TVCMD_START_TRANSACTION);
  if (ok) {
    ok = schemaResend ? send.sendEmpty(nullptr, TVCMD_CACHED_TABLE_DATA)
                      : _owner.WriteUploadRows(send, upload.has_log_scan_pub, &counts);
  }
  ok = ok && _owner.UpdateLogSent(false) == 0 &&
       send.sendEndTransaction(nullptr, _owner.MaxLogOffset());
  if (!schemaResend) SyncOutput::UploadSent(counts.inserts, counts.updates, counts.deletes);

  if (_owner.IncrementalUploading()) {
    ok = ok && send.sendEmpty(nullptr, TVCMD_FLUSH);
    if (ok && !schemaResend && _owner.HookExists(kUploadEndHook)) {
      ok = callUploadEndHook("unknown", "", "", "");
    }
  } else {
    ok = ok && sendActions(send, upload);
    if (!ok && !negotiation_failed) {
      send.sendUploadErrorLog(nullptr, _owner.ErrorLog());
    } else if (ok) {
      ok = send.sendEmpty(nullptr, TVCMD_FLUSH);
    }
  }
  if (!flushStream()) ok = false;
  if (!schemaResend) {
    _owner.ReportStatus(kStatusUploadSent);
    if (ok) _owner.ShowWaitingForDownload();
  }
  return ok;
}

bool SyncConversation::sendActions(ProtocolSender& send, const ConversationUpload& upload) {
  ResponseQueueItem* entry = nullptr;
  bool ok = With(send.sendEmpty(&entry, TVCMD_START_ACTIONS), entry,
                 &SyncConversation::handleStartActionsResponse) &&
            With(send.sendEmpty(&entry, TVCMD_DO_APPLY_UPLOAD), entry,
                 &SyncConversation::handleDoApplyUploadResponse, true);
  if (ok && !upload.partial && !_owner.UploadOnly()) {
    ok = With(send.sendEmpty(&entry, TVCMD_RECONNECT_ID), entry,
              &SyncConversation::handleReconnectIdResponse) &&
         send.sendEmpty(nullptr, TVCMD_FLUSH) &&
         With(send.sendDoGenDownload(&entry, _owner.SendDownloadAck()), entry,
              &SyncConversation::handleDoGenDownloadResponse) &&
         send.sendEmpty(nullptr, TVCMD_FLUSH);
  }
  return ok && With(send.sendEmpty(&entry, TVCMD_END_ACTIONS), entry,
                    &SyncConversation::handleEndActionsResponse, true);
}

bool SyncConversation::downloadOnlySync(const DbsyncSyncCmd* syncCmd, bool schemaResend) {
  ConversationUpload upload = _owner.CurrentUpload();
  ResponseQueueItem* entry = nullptr;
  bool ok = true;
  if (!schemaResend) {
    _sorter = _owner.BuildTableSorter();
    if (_sorter == nullptr) return false;
    _dnld_received = false;
    if (upload.has_scripted_pub && !_owner.RunScriptedUploadForDownload()) return false;
    if (!_owner.Connect() || stream() == nullptr) return false;
    resetExpected();
  }
  ProtocolSender send(stream(), &_owner, &_expectedResp);
  if (schemaResend) {
    ok = sendSchema(send, syncCmd, upload, true);
  } else {
    if (!_owner.Connection().SentToSubsCmd()) {
      ok = negotiateProtocol(syncCmd) && sendHandshake(send, syncCmd, upload);
    }
    if (ok && !_owner.CreatingDownloadFile()) {
      ok = send.sendSubsProgress(nullptr, progressReport(upload), Rows(upload.subscriptions),
                                 Rows(upload.check), &_explicitProgressSent);
    }
    ok = ok && send.sendExplicitSubsLDT(nullptr, Rows(upload.subscriptions)) &&
         sendSchema(send, syncCmd, upload, false);
  }
  ok = ok &&
       With(send.sendEmpty(&entry, TVCMD_START_ACTIONS), entry,
            &SyncConversation::handleStartActionsResponse) &&
       With(send.sendEmpty(&entry, TVCMD_RECONNECT_ID), entry,
            &SyncConversation::handleReconnectIdResponse);
  if (ok && _owner.CreatingDownloadFile()) {
    ok = With(send.sendEmpty(&entry, TVCMD_DO_GET_DOWNLOAD_FILE_INFO), entry,
              &SyncConversation::handleGetDnldFileInfoResponse);
  }
  ok = ok &&
       With(send.sendDoGenDownload(&entry, _owner.SendDownloadAck()), entry,
            &SyncConversation::handleDoGenDownloadResponse) &&
       send.sendEmpty(nullptr, TVCMD_FLUSH) &&
       With(send.sendEmpty(&entry, TVCMD_END_ACTIONS), entry,
            &SyncConversation::handleEndActionsResponse, true) &&
       send.sendEmpty(nullptr, TVCMD_FLUSH);
  return flushStream() && ok;
}

bool SyncConversation::continueDownload(const DbsyncSyncCmd* /*syncCmd*/) {
  _reconnectResp.Reset();
  std::vector<uint8_t> reconnect_id;
  if (!_owner.PrepareContinueDownload(&reconnect_id, _reconnectResp)) return false;
  const ResponseQueueItem* first = _reconnectResp.PeekResponse();
  if (first == nullptr || !_owner.Connect() || stream() == nullptr) return false;
  resetExpected();
  ProtocolSender send(stream(), &_owner, &_expectedResp);
  ResponseQueueItem* entry = nullptr;
  // A restart carries the reconnect id alone: the old conversation's login holds.
  return With(send.sendRestartConnection(&entry, reconnect_id, first->_cmdHdl,
                                         first->_nextChunkNeeded, first->_bytesReceived),
              entry, &SyncConversation::handleRestartResponse, true) &&
         flushStream();
}

bool SyncConversation::sendSyncCommands(const DbsyncSyncCmd* syncCmd, bool schemaResend) {
  // Every pass starts from an empty queue, whatever the last one left.
  if (!schemaResend) resetExpected();
  const ConversationUpload upload = _owner.CurrentUpload();
  bool ok = false;
  if (_owner.UploadOnly() && upload.download_only_pub != nullptr) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncUploadOnlyDownloadPub, 1317,
                                               upload.download_only_pub);
  } else if (_owner.ApplyingDownloadFile()) {
    ok = _owner.ApplyFileBasedDownload() == 0;
  } else if (_owner.ContinuingDownload()) {
    ok = continueDownload(syncCmd);
  } else if (!_owner.DownloadOnly() && !_owner.CreatingDownloadFile() &&
             (upload.has_log_scan_pub || upload.has_scripted_pub)) {
    ok = normalSync(syncCmd, schemaResend);
  } else {
    if (!_owner.DownloadOnly() && !_owner.CreatingDownloadFile()) {
      SyncOutput::OutputMsgByID(DMT_LOG, 1318, msg::kSyncNothingToUpload);
    }
    ok = downloadOnlySync(syncCmd, schemaResend);
  }
  if (!ok) _sendFailed = true;
  return ok;
}

uint16_t SyncConversation::runConversation(const DbsyncSyncCmd* syncCmd, bool beginLivenessReads) {
  for (;;) {
    sendSyncCommands(syncCmd, false);
    const uint16_t result = processResponseList(syncCmd, beginLivenessReads);
    if (!_resendForProtocolChange) return result;
    _resendForProtocolChange = false;
    SyncOutput::OutputMsgByID(DMT_MSG, 1449, msg::kSyncProtocolResend);
    _owner.Connection().tvDisconnect();
  }
}

bool SyncConversation::sendAloneCommands(const DbsyncSyncCmd* syncCmd, bool ping) {
  if (!_owner.Connect() || stream() == nullptr) return false;
  resetExpected();
  if (!negotiateProtocol(syncCmd)) return false;
  _negotiated = true;
  const ConversationUpload upload = _owner.CurrentUpload();
  ProtocolSender send(stream(), &_owner, &_expectedResp);
  ResponseQueueItem* entry = nullptr;
  if (!ping) SyncOutput::OutputMsgByID(DMT_MSG, 1282, msg::kSyncCheckingProgress);
  bool ok = sendLogin(send, syncCmd);
  if (ping) {
    ok = ok &&
         With(send.sendEmpty(&entry, TVCMD_START_ACTIONS), entry,
              &SyncConversation::handleStartActionsResponse) &&
         send.sendEmpty(nullptr, TVCMD_END_ACTIONS);
  } else {
    ok = ok && send.sendSubs(nullptr, Rows(upload.subscriptions), Rows(upload.check)) &&
         send.sendSubsProgress(nullptr, progressReport(upload), Rows(upload.subscriptions),
                               Rows(upload.check), &_explicitProgressSent) &&
         With(send.sendEmpty(&entry, TVCMD_CHECK_SUB_OFFSETS), entry,
              &SyncConversation::handleCheckSubOffsetsResponse);
  }
  ok = ok && send.sendEmpty(nullptr, TVCMD_FLUSH);
  return flushStream() && ok;
}

uint16_t SyncConversation::converseAlone(const DbsyncSyncCmd* syncCmd, bool ping) {
  if (!_owner.ScriptVerSetByUser()) _owner.SetScriptVerFromDB();
  for (;;) {
    _negotiated = false;
    const bool sent = sendAloneCommands(syncCmd, ping);
    if (!sent) _sendFailed = true;
    uint16_t result = processResponseList(syncCmd, true);
    if (!_resendForProtocolChange) return result;
    _resendForProtocolChange = false;
    SyncOutput::OutputMsgByID(DMT_MSG, 1449, msg::kSyncProtocolResend);
    _owner.Connection().tvDisconnect();
  }
}

bool SyncConversation::verifyProgress(const DbsyncSyncCmd* syncCmd) {
  _checkingProgress = true;
  const uint16_t result = converseAlone(syncCmd, false);
  _checkingProgress = false;
  if (_negotiated) {
    _owner.Connection().SetSentToSubsCmd();
    if (!_owner.ScriptVerSetByUser()) _owner.DropScriptVersion();
    _reportErrorResponses = true;
  }
  return result == kConversationOk;
}

uint16_t SyncConversation::syncPing(const DbsyncSyncCmd* syncCmd) {
  SyncOutput::OutputMsgByID(DMT_MSG, 1214, msg::kSyncPinging);
  _pinging = true;
  uint16_t result = converseAlone(syncCmd, true);
  _pinging = false;
  _owner.Connection().tvDisconnect();
  if (result == kConversationOk) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1096, msg::kSyncPingAnswered);
    return 0;
  }
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncPingFailed, 1097);
  return result;
}

}  // namespace admintool::sync
