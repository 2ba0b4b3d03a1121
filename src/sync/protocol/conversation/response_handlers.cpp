// The handlers of the responses, one per kind of command that expects more than OK.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "messages/sync.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/protocol/conversation/conversation.h"
#include "sync/protocol/responses/response_payloads.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr int kStatusUploadAcknowledged = 109;
constexpr uint32_t kDialogInvalidLogin = 25206;
constexpr int kFrameCommitted = 253;
constexpr int kFrameNoMemory = 4;
constexpr uint32_t kAckCommitted = 0;
constexpr uint32_t kAckFailed = 1;
constexpr uint32_t kAckMismatch = 248;
constexpr uint32_t kRestartAccepted = 0xFFFFFFFF;
constexpr const char* kUploadEndHook = "sp_hook_dbtvsync_upload_end";

template <typename... Args>
void Error(uint32_t text, uint32_t number, const Args&... args) {
  SyncError::GetSyncError()->GeneralErrorMsg(text, number, args...);
}

// The response being answered: none once reading has stopped, whatever the reader read last.
TVResponseId ResponseOf(TVResponseReader* reader, const ResponseHandlerInfo* info) {
  TVResponseId id = TVRESP_NULL;
  if (info->state != RHS_ERROR_STOP_READING) reader->GetResponseId(&id);
  return id;
}

bool IsErrorType(TVResponseId id) {
  return id == TVRESP_BAD_STATE || id == TVRESP_UNSUPPORTED_VERSION || id == TVRESP_ERROR;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

// The failure: the response was not the one expected, or did not read.
bool Fail(ResponseHandlerInfo* info) {
  info->EscalateState(RHS_ERROR_STOP_READING);
  return false;
}

}  // namespace

bool SyncConversation::handleHelloResponse(TVResponseReader* reader, ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id != TVRESP_SERV_INFO2) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  ServerInfo server;
  if (!ReadServerInfo(*reader, &server)) return Fail(info);
  const VerbosityInfo& verbosity = _owner.GetVerbosity();
  if (verbosity.upload || verbosity.download) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1446, msg::kSyncServerProtocolBits,
                              Hex(server.required_bits), Hex(server.supported_bits));
    SyncOutput::OutputMsgByID(DMT_MSG, 1447, msg::kSyncServerVersion, server.major, server.minor,
                              server.patch, server.build);
  }
  _owner.SetProtocolBits(_owner.CurrentUpload().user, server.supported_bits);
  if ((server.required_bits & ~_maxProtocolBits) != 0 ||
      (_minProtocolBits & ~server.supported_bits) != 0) {
    Error(msg::kSyncProtocolNoCommonBits, 1451);
    return Fail(info);
  }
  if ((_curProtocolBits & ~server.supported_bits) != 0 && !_doingProtocolCheck) {
    _resendForProtocolChange = true;
  }
  return true;
}

bool SyncConversation::handleSetTimeoutResponse(TVResponseReader* reader,
                                                ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id != TVRESP_TIMEOUT) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  uint16_t seconds = 0;
  if (!ReadTimeout(*reader, &seconds)) return Fail(info);
  SyncOutput::OutputMsgByID(DMT_MSG, 1319, msg::kSyncServerTimeout, seconds);
  _owner.Connection().SetTimeoutFromServer(seconds);
  if (LivenessSyncStream* top = stream()) {
    top->SetOption(CSS_TCPIP_INTERNAL_STREAM_ID, CSSTimeoutOpt,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(seconds)), 0);
  }
  return true;
}

bool SyncConversation::handleTablesResponse(TVResponseReader* reader, ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id != TVRESP_OK) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  info->needSchema = false;
  return true;
}

bool SyncConversation::handleSchemaDigestResponse(TVResponseReader* reader,
                                                  ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id == TVRESP_OK) return true;
  if (id != TVRESP_NO_SCHEMA) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  SyncOutput::OutputMsgByID(DMT_MSG, 1167, msg::kSyncSchemaUnknown);
  if (!sendSyncCommands(info->syncCmd, true)) return Fail(info);
  info->needSchema = true;
  return true;
}

bool SyncConversation::handleReconnectIdResponse(TVResponseReader* reader,
                                                 ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id != TVRESP_RECONNECT_ID) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  std::vector<uint8_t> reconnect;
  if (!ReadReconnectId(*reader, &reconnect)) return Fail(info);
  std::memcpy(_reconnect_id, reconnect.data(), reconnect.size());
  _reconnect_id_len = static_cast<uint16_t>(reconnect.size());
  return true;
}

bool SyncConversation::doHandleAuthResponse(TVResponseReader* reader, bool* authFailed,
                                            bool userValIs32Bits, ResponseHandlerInfo* info) {
  *authFailed = false;
  AuthResult result;
  if (!ReadAuthResult(*reader, userValIs32Bits ? TVRESP_AUTH2 : TVRESP_AUTH, &result)) {
    return false;
  }
  std::snprintf(_auth_buffer, sizeof _auth_buffer, "%" PRIu32, result.value);
  SyncOutput::OutputMsgByID(DMT_MSG, 1078, msg::kSyncAuthValue, std::string(_auth_buffer));
  if (!result.info.empty()) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1439, msg::kSyncAuthInfo, result.info);
    _auth_info = std::move(result.info);
  }
  switch (result.status) {
    case 1:
      return true;
    case 2:
      SyncOutput::OutputMsgByID(DMT_WARNING, 1080, msg::kSyncPasswordExpiresSoon);
      return true;
    case 3:
      Error(msg::kSyncPasswordExpired, 1079);
      SetFailureCause("UPLD_ERR_USERID_OR_PASSWORD_EXPIRED");
      break;
    case 4:
      Error(msg::kSyncLoginInvalid, 1077);
      _owner.SetDialogMessage(kDialogInvalidLogin);
      info->retcode = kLoginRejected;
      SetFailureCause("UPLD_ERR_INVALID_USERID_OR_PASSWORD");
      break;
    case 5:
      Error(msg::kSyncRemoteIdInUse, 1082, _owner.GetRemoteId());
      SetFailureCause("UPLD_ERR_REMOTE_ID_ALREADY_IN_USE");
      break;
    default:
      break;
  }
  *authFailed = true;
  return true;
}

bool SyncConversation::doHandleSubMismatchResponse(TVResponseReader* reader) {
  ServerConnection& connection = _owner.Connection();
  if (connection.RetryRemoteAhead()) {
    Error(msg::kSyncMismatchAfterAhead, 1089);
    return false;
  }
  if (connection.RetryRemoteBehind()) {
    Error(msg::kSyncMismatchAfterBehind, 1088);
    return false;
  }
  const ConversationUpload upload = _owner.CurrentUpload();
  SubscriptionMismatch mismatch;
  if (!ReadSubscriptionMismatch(*reader, _explicitProgressSent, upload.subscriptions.size(),
                                upload.check.size(), &mismatch)) {
    return false;
  }
  for (size_t i = 0; i < mismatch.upload.size(); ++i) {
    if (mismatch.upload[i]) upload.subscriptions[i]->_progress = *mismatch.upload[i];
  }
  bool ok = true;
  for (size_t i = 0; i < mismatch.check.size(); ++i) {
    if (!mismatch.check[i]) continue;
    SyssyncRow* sub = upload.check[i];
    const uint64_t value = *mismatch.check[i];
    const uint64_t sent = sub->_normalized_logSent;
    if (value == sub->_progress) {
      if (value < sent) ok = _owner.RecordLogSent(sub, value) && ok;
    } else if (value < sub->_progress) {
      sub->_progress = value;
    } else if (value == sent) {
      ok = _owner.RecordProgress(sub, value) && ok;
    } else {
      sub->_progress = value;
    }
  }
  _reportErrorResponses = false;
  return ok;
}

void SyncConversation::recordOldLogSent() { _owner.UpdateLogSent(true); }

bool SyncConversation::handleStartActionsResponse(TVResponseReader* reader,
                                                  ResponseHandlerInfo* info) {
  _auth_buffer[0] = '\0';
  const TVResponseId id = ResponseOf(reader, info);
  if (id == TVRESP_AUTH || id == TVRESP_AUTH2) {
    bool rejected = false;
    // A login that cannot be read counts as refused: nothing says the server accepted it.
    if (!doHandleAuthResponse(reader, &rejected, id == TVRESP_AUTH2, info)) return Fail(info);
    if (!rejected) return true;
    if (!_pinging) recordOldLogSent();
    return Fail(info);
  }
  if (id == TVRESP_SUB_MISMATCH) {
    if (!doHandleSubMismatchResponse(reader)) return Fail(info);
    _owner.RequireLogRescan();
    recordOldLogSent();
    info->EscalateState(RHS_ERROR_CONTINUE_READING);
    return true;
  }
  unexpectedResponse(id, *info);
  return Fail(info);
}

bool SyncConversation::handleCheckSubOffsetsResponse(TVResponseReader* reader,
                                                     ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id == TVRESP_OK) {
    const ConversationUpload upload = _owner.CurrentUpload();
    bool ok = true;
    auto record = [&](SyssyncRow* sub) {
      if (sub->_progress != sub->_normalized_logSent) {
        ok = _owner.RecordLogSent(sub, sub->_progress) && ok;
      }
    };
    if (_explicitProgressSent) {
      for (SyssyncRow* sub : upload.subscriptions) record(sub);
    }
    for (SyssyncRow* sub : upload.check) record(sub);
    return ok || Fail(info);
  }
  if (id == TVRESP_AUTH || id == TVRESP_AUTH2) {
    bool rejected = false;
    doHandleAuthResponse(reader, &rejected, id == TVRESP_AUTH2, info);
    return Fail(info);
  }
  if (id == TVRESP_SUB_MISMATCH) return doHandleSubMismatchResponse(reader) || Fail(info);
  unexpectedResponse(id, *info);
  return Fail(info);
}

bool SyncConversation::callUploadEndHook(const char* status, const char* cause, const char* auth,
                                         const char* auth_info) {
  if (!_owner.HookExists(kUploadEndHook)) return true;
  std::vector<HookEntry> entries = {{"upload status", status},
                                    {"failure cause", cause},
                                    {"authentication value", auth},
                                    {"authentication info", auth_info}};
  return _owner.CallHook(kUploadEndHook, entries) != HookRun::kFailed;
}

bool SyncConversation::handleDoApplyUploadResponse(TVResponseReader* reader,
                                                   ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id == TVRESP_NO_SCHEMA && info->needSchema) return true;
  _uploadStatus = _owner.LogRescanRequired() ? "retry" : "failed";
  uint32_t ack = kAckFailed;
  if (info->state == RHS_ERROR_CONTINUE_READING) {
    if (!reader->ReadPastResponse()) info->EscalateState(RHS_ERROR_STOP_READING);
  } else if (info->state == RHS_PROCESSING) {
    if (defaultErrorResponseHandler(reader, info)) {
      recordOldLogSent();
    } else if (id == TVRESP_UPLOAD) {
      _uploadStatus = "committed";
      ack = kAckCommitted;
      UploadResult result;
      if (!ReadUploadResult(*reader, _owner.CurrentUpload().subscriptions.size(), &result)) {
        info->EscalateState(RHS_ERROR_STOP_READING);
      } else {
        _owner.SetUploadResult(result);
        bool ok = _owner.StoreGenNumAndLUT(true, true);
        if (ok && !_owner.IncrementalUploading()) SyncOutput::UploadCommitted();
        ok = ok && _owner.UpdateProgress() == 0;
        if (ok) {
          _uploadSucceeded = true;
        } else {
          info->EscalateState(RHS_ERROR_STOP_READING);
        }
      }
    } else if (id == TVRESP_SUB_MISMATCH) {
      if (doHandleSubMismatchResponse(reader)) {
        _owner.RequireLogRescan();
        _uploadStatus = "retry";
        ack = kAckMismatch;
        info->EscalateState(RHS_ERROR_CONTINUE_READING);
      } else {
        info->EscalateState(RHS_ERROR_STOP_READING);
      }
      recordOldLogSent();
    } else {
      unexpectedResponse(id, *info);
      info->EscalateState(RHS_ERROR_STOP_READING);
    }
  }
  _owner.ReportStatusValue(kStatusUploadAcknowledged, ack);
  const std::string auth_info = _auth_info.value_or("");
  if (!callUploadEndHook(_uploadStatus.c_str(), _cause_buffer, _auth_buffer, auth_info.c_str())) {
    return Fail(info);
  }
  return info->state != RHS_ERROR_STOP_READING;
}

bool SyncConversation::handleGetDnldFileInfoResponse(TVResponseReader* reader,
                                                     ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id != TVRESP_DOWNLOAD_FILE_INFO) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  DownloadFileInfo file;
  if (!ReadDownloadFileInfo(*reader, _owner.CurrentUpload().subscriptions.size(), &file)) {
    return Fail(info);
  }
  _owner.SetDownloadFileInfo(file);
  return true;
}

bool SyncConversation::handleDoGenDownloadResponse(TVResponseReader* reader,
                                                   ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id != TVRESP_ROWPACK_DOWNLOAD) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  _dnld_received = true;
  DownloadHeader header;
  const bool continuing = _owner.ContinuingDownload();
  if (!continuing) {
    if (!ReadDownloadHeader(*reader, &header)) return Fail(info);
    _owner.SetNextLastDownloadTime(header.next_last_download);
  }
  // The client's own download must not come back in its next upload.
  const bool pushed = _owner.PushDownloadFiltering();
  const int result = _owner.ApplyDownload(*reader, continuing ? nullptr : &header, *this);
  if (pushed) _owner.PopDownloadFiltering();
  if (result == 0 || result == kFrameCommitted) return true;
  if (result == kFrameNoMemory) Error(msg::kSyncOutOfMemory, 1394);
  return Fail(info);
}

bool SyncConversation::handleEndActionsResponse(TVResponseReader* reader,
                                                ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (id == TVRESP_NO_SCHEMA && info->needSchema) return true;
  // A connection that failed carries nothing more; one that is still sound tells the server how
  // the download went (a NACK and the error log in an error state) even when reading stopped.
  LivenessSyncStream* top = stream();
  if (info->state == RHS_ERROR_STOP_READING &&
      (top == nullptr || top->IsReadOnly() || _owner.Connection().GetStreamError().IsSet())) {
    return false;
  }
  ProtocolSender send(top, &_owner, &_expectedResp);
  const bool persist = _owner.StartupCmd().persist_connection;
  if (!_owner.DownloadLeftToContinue()) {
    if (_owner.SendDownloadAck() && _dnld_received) {
      if (info->state != RHS_PROCESSING) {
        send.sendNackDownload(nullptr, _owner.DownloadSqlCode()) &&
            send.sendUploadErrorLog(nullptr, _owner.ErrorLog());
      } else {
        send.sendEmpty(nullptr, TVCMD_ACK_DOWNLOAD);
      }
      persist ? send.sendEmpty(nullptr, TVCMD_FLUSH) : send.sendGoodbye(nullptr);
    } else if (!persist) {
      send.sendGoodbye(nullptr);
    }
  } else {
    sendAbort();
  }
  if (!top->Flush(true)) {
    LogIOError(false);
    return Fail(info);
  }
  if (info->state == RHS_ERROR_STOP_READING) return false;
  if (id != TVRESP_OK && !IsErrorType(id)) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  return true;
}

bool SyncConversation::handleRestartResponse(TVResponseReader* reader, ResponseHandlerInfo* info) {
  const TVResponseId id = ResponseOf(reader, info);
  if (info->state != RHS_PROCESSING) return Fail(info);
  // A server that cannot continue says so with an error; the old conversation is over then.
  if (defaultErrorResponseHandler(reader, info)) {
    _owner.DropRestartableDownload();
    return Fail(info);
  }
  if (id != TVRESP_RESTART) {
    unexpectedResponse(id, *info);
    return Fail(info);
  }
  RestartAnswer answer;
  if (!ReadRestartAnswer(*reader, &answer)) return Fail(info);
  // The server names the last pending answer it will send; anything else is not the download
  // this client kept.
  const uint16_t queued = _reconnectResp.Queued();
  if (answer.value != kRestartAccepted || _reconnectResp.Count() == 0 ||
      answer.handle != _reconnectResp.At(static_cast<uint16_t>(queued - 1))->_cmdHdl) {
    Error(msg::kSyncRestartRefused, 1308);
    return Fail(info);
  }
  // The old conversation goes on: its pending entries are answered on this connection.
  while (ResponseQueueItem* pending = _reconnectResp.RemoveResponse()) {
    if (_expectedResp.AddResponse(*pending) == nullptr) return Fail(info);
  }
  return true;
}

}  // namespace admintool::sync
