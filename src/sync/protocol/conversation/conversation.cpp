/*
 * Reads the server's answers back in the order in which the commands were queued and turns them
 * into one result code. processResponseList takes an entry from the expected queue, reads a
 * response for it and hands both to dispatch, which picks the entry's own handler, the default
 * error handling or a skip. ResponseHandlerInfo carries the state from entry to entry, so a
 * failure at one answer decides how the later ones are treated. The rest supports that loop: error
 * reporting, the first failure cause, the entries still pending when a download is cut, and the
 * mapping between handlers and the codes stored for them.
 */
#include "sync/protocol/conversation/conversation.h"

#include <cstdio>
#include <cstring>

#include "messages/sync.h"
#include "sync/protocol/responses/response_payloads.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kTraceMessage = 9999;
constexpr uint32_t kStreamWarning = 1285;
constexpr size_t kStreamErrorText = 512;

template <typename... Args>
void Error(uint32_t text, uint32_t number, const Args&... args) {
  SyncError::GetSyncError()->GeneralErrorMsg(text, number, args...);
}

struct HandlerName {
  ResponseHandler handler;
  ResponseHandlerCode code;
};

// Read in both directions, by HandlerCode and HandlerFor. A handler without a row gets
// kHandlerNone, which reads back as a null handler, so a handler that has to survive storing needs
// a row here.
constexpr HandlerName kStoredHandlers[] = {
    {&SyncConversation::handleCheckSubOffsetsResponse, kHandlerCheckSubOffsets},
    {&SyncConversation::handleDoApplyUploadResponse, kHandlerDoApplyUpload},
    {&SyncConversation::handleDoGenDownloadResponse, kHandlerDoGenDownload},
    {&SyncConversation::handleGetDnldFileInfoResponse, kHandlerGetDnldFileInfo},
    {&SyncConversation::handleHelloResponse, kHandlerHello},
    {&SyncConversation::handleReconnectIdResponse, kHandlerReconnectId},
    {&SyncConversation::handleStartActionsResponse, kHandlerStartActions},
    {&SyncConversation::handleEndActionsResponse, kHandlerEndActions},
};

}  // namespace

SyncConversation::SyncConversation(ConversationOwner& owner) : _owner(owner) {}

ResponseHandlerCode SyncConversation::HandlerCode(ResponseHandler handler) {
  for (const HandlerName& entry : kStoredHandlers) {
    if (entry.handler == handler) return entry.code;
  }
  return kHandlerNone;
}

std::optional<ResponseHandler> SyncConversation::HandlerFor(uint8_t code) {
  if (code == kHandlerNone) return ResponseHandler{nullptr};
  for (const HandlerName& entry : kStoredHandlers) {
    if (entry.code == code) return entry.handler;
  }
  return std::nullopt;
}

void SyncConversation::SetFailureCause(const std::string& cause) {
  // The first cause stays, since later failures often follow from it. Text beyond 79 characters is
  // cut to fit the buffer with its terminator.
  if (_cause_buffer[0] != '\0') return;
  std::snprintf(_cause_buffer, sizeof _cause_buffer, "%s", cause.c_str());
}

void SyncConversation::LogIOError(bool warning) {
  CSSError& error = _owner.Connection().GetStreamError();
  // The warning path leaves the stream error set; the reporter path clears it. A warning with no
  // error set also goes to the reporter.
  if (warning && error.IsSet()) {
    std::string text = error.CreateErrorString();
    if (text.size() >= kStreamErrorText) text.resize(kStreamErrorText - 1);
    SyncOutput::OutputText(DMT_WARNING, kStreamWarning, 0, text.c_str());
    return;
  }
  SyncError::GetSyncError()->CommErrorMsg(&error);
  error.Clear();
}

void SyncConversation::ReportUploadCommError() {
  _owner.SetOutputFailed();
  Error(msg::kSyncCommandWriteFailed, 1054);
  LogIOError(false);
}

bool SyncConversation::flushStream() {
  LivenessSyncStream* top = stream();
  if (top != nullptr && top->Flush(true)) return true;
  // Without a stream the result is false with no report, as there is no stream error to show.
  if (top != nullptr) LogIOError(false);
  return false;
}

void SyncConversation::logResponse(uint16_t handle, TVResponseId id,
                                   const ResponseQueueItem* expected) {
  // The name is known just for the awaited handle; another handle is logged as "unknown" before
  // the caller reports the mismatch.
  const char* command =
      handle == expected->_cmdHdl ? GetProtocolCmdName(expected->_cmdId) : "unknown";
  char line[160];
  std::snprintf(line, sizeof line, "RESPONSE TO handle %u (%s): %s", unsigned{handle}, command,
                GetProtocolResponseName(id));
  SyncOutput::OutputText(DMT_LOG, kTraceMessage, 0, line);
}

void SyncConversation::unexpectedResponse(TVResponseId id, const ResponseHandlerInfo& info) {
  Error(msg::kSyncUnexpectedResponse, 1299, static_cast<uint32_t>(id), GetProtocolResponseName(id),
        GetProtocolCmdName(info.expected->_cmdId));
}

bool SyncConversation::doHandleWarningResponse(TVResponseReader* reader) {
  ServerMessage warning;
  if (!ReadServerMessage(*reader, &warning)) return false;
  SyncOutput::OutputMsgByID(DMT_WARNING, 1326, msg::kSyncServerWarningCode, warning.code);
  SyncOutput::OutputMsgByID(DMT_WARNING, 1327, msg::kSyncServerWarningText, warning.text);
  return true;
}

bool SyncConversation::defaultErrorResponseHandler(TVResponseReader* reader,
                                                   ResponseHandlerInfo* info) {
  TVResponseId id = TVRESP_NULL;
  // Once reading has stopped, the id stays TVRESP_NULL and the switch ends in its default, so the
  // reader is not touched.
  if (info->state != RHS_ERROR_STOP_READING) reader->GetResponseId(&id);
  switch (id) {
    case TVRESP_BAD_STATE:
      info->EscalateState(RHS_ERROR_CONTINUE_READING);
      if (_reportErrorResponses) unexpectedResponse(id, *info);
      return true;
    case TVRESP_UNSUPPORTED_VERSION:
      // The error is left out when the conversation will be repeated with other protocol bits, but
      // reading stops in both cases.
      if (!_resendForProtocolChange) Error(msg::kSyncProtocolNoCommonBits, 1451);
      info->EscalateState(RHS_ERROR_STOP_READING);
      return true;
    case TVRESP_ERROR: {
      ServerMessage error;
      const bool read = ReadServerMessage(*reader, &error);
      if (read && _reportErrorResponses) {
        Error(msg::kSyncServerErrorCode, 1315, error.code);
        Error(msg::kSyncServerErrorText, 1304, error.text);
      }
      // Recorded even when error responses are not reported. Code 100, for example, gives
      // "UPLD_ERR_SQLCODE_100".
      if (read) SetFailureCause("UPLD_ERR_SQLCODE_" + std::to_string(error.code));
      // A message that was read whole leaves the stream usable for the next answers; one that
      // broke off does not.
      info->EscalateState(read ? RHS_ERROR_CONTINUE_READING : RHS_ERROR_STOP_READING);
      return true;
    }
    default:
      return false;
  }
}

void SyncConversation::dispatch(TVResponseReader& reader, ResponseHandlerInfo& info,
                                TVResponseId id) {
  ResponseQueueItem& entry = *info.expected;
  // Such a handler runs in every state, also after a failed read, when the id is TVRESP_NULL. It
  // has to look at info->state before it reads.
  if (entry._handler != nullptr && entry._alwaysCall) {
    (this->*entry._handler)(&reader, &info);
    return;
  }
  if (info.state == RHS_ERROR_CONTINUE_READING) {
    // The unwanted answer is still consumed, so that the next entry starts at its own response.
    if (!reader.ReadPastResponse()) info.EscalateState(RHS_ERROR_STOP_READING);
    return;
  }
  if (info.state == RHS_ERROR_STOP_READING) return;
  if (defaultErrorResponseHandler(&reader, &info)) return;
  // A missing schema is an accepted answer while needSchema is set, so it reaches neither the
  // handler nor the unexpected-response report.
  if (id == TVRESP_NO_SCHEMA && info.needSchema) return;
  // The handler's return value is not used here; it passes failures on through info.
  if (entry._handler != nullptr) {
    (this->*entry._handler)(&reader, &info);
  } else if (id != TVRESP_OK) {
    info.EscalateState(RHS_ERROR_CONTINUE_READING);
    unexpectedResponse(id, info);
  }
}

uint16_t SyncConversation::processResponseList(const DbsyncSyncCmd* syncCmd,
                                               bool beginLivenessReads) {
  LivenessSyncStream* top = stream();
  ResponseHandlerInfo info;
  info.syncCmd = syncCmd;
  TVResponseReader reader(top, &_owner);
  bool stopped = false;
  while (ResponseQueueItem* entry = _expectedResp.RemoveResponse()) {
    info.expected = entry;
    _current = entry;
    // Without a stream (a failed connect) nothing can be read: the entry goes unanswered. A pass
    // that queued nothing, such as an applied download file, needs none.
    if (top == nullptr) info.EscalateState(RHS_ERROR_STOP_READING);
    // Goes round again just for a warning, which precedes the real answer to the same entry.
    for (;;) {
      // Asked before each read. A stop leaves both loops without dispatching, so even handlers
      // marked _alwaysCall are not run for this entry or the later ones.
      if (_owner.StopRequested()) {
        Error(msg::kSyncStopRequested, 1139);
        SetFailureCause("UPLD_ERR_USER_ABORT_REQUEST");
        info.EscalateState(RHS_ERROR_STOP_READING);
        stopped = true;
        break;
      }
      uint16_t handle = 0;
      TVResponseId id = TVRESP_NULL;
      if (info.state != RHS_ERROR_STOP_READING) {
        // A kept download goes on from its resume point: chunk 3 with 0 bytes restarts, while
        // chunk 0 with 0 bytes is read as a new response.
        const bool resume = entry->_cmdId == TVCMD_DO_GENERATE_DOWNLOAD &&
                            (entry->_nextChunkNeeded != 0 || entry->_bytesReceived != 0);
        const bool read =
            resume ? reader.RestartResponse(entry->_cmdHdl, TVRESP_ROWPACK_DOWNLOAD,
                                            entry->_nextChunkNeeded, entry->_bytesReceived)
                   : reader.ReadResponse(true);
        if (!read || !reader.GetCmdHdl(&handle) || !reader.GetResponseId(&id)) {
          info.EscalateState(RHS_ERROR_STOP_READING);
          // One of the getters may have filled its value before the other failed; dispatch must
          // not see half a header.
          handle = 0;
          id = TVRESP_NULL;
        } else {
          if (_owner.GetVerbosity().protocol) logResponse(handle, id, entry);
          if (handle != entry->_cmdHdl) {
            info.EscalateState(RHS_ERROR_STOP_READING);
            Error(msg::kSyncResponseHandleMismatch, 1300, handle, entry->_cmdHdl,
                  GetProtocolCmdName(entry->_cmdId));
          } else if (id == TVRESP_WARNING) {
            // After an unreadable warning the next round skips the read and dispatches the entry
            // with TVRESP_NULL.
            if (!doHandleWarningResponse(&reader)) info.EscalateState(RHS_ERROR_STOP_READING);
            continue;  // the warning does not answer the entry
          }
        }
      }
      dispatch(reader, info, id);
      break;
    }
    if (stopped) break;
  }
  // The server is told to give up only if reading broke off and the stream can still be written.
  if (info.state == RHS_ERROR_STOP_READING && top != nullptr && !top->IsReadOnly()) {
    sendAbort();
    if (!top->Flush(true)) LogIOError(false);
  }
  _current = nullptr;
  if (beginLivenessReads && top != nullptr) top->BeginLivenessReads();
  // The order sets the precedence: a handler's code, such as kLoginRejected, wins over a stop, and
  // a stop over a general failure. A failed send gives kConversationFailed even if every answer
  // was good.
  if (info.retcode != 0) return info.retcode;
  if (stopped) return kConversationStopped;
  return info.state != RHS_PROCESSING || _sendFailed ? kConversationFailed : kConversationOk;
}

std::vector<ResponseQueueItem> SyncConversation::PendingResponses(
    const TVResponseReader& reader) const {
  std::vector<ResponseQueueItem> pending;
  if (_current == nullptr) return pending;
  pending.push_back(*_current);
  // The resume point goes into the copy; the queue and its entry stay unchanged. With NextIndex 3
  // and 6 queued, entries 3, 4 and 5 follow the current one.
  pending.back()._nextChunkNeeded = reader.GetRestartChunkIndex();
  pending.back()._bytesReceived = reader.GetRestartBytesRead();
  for (uint16_t i = _expectedResp.NextIndex(); i < _expectedResp.Queued(); ++i) {
    pending.push_back(*_expectedResp.At(i));
  }
  return pending;
}

void SyncConversation::sendAbort() {
  // A queue of its own keeps the ABORT out of _expectedResp, where the loop would wait for an
  // answer. The caller flushes.
  ResponseQueue unanswered(1);
  ProtocolSender send(stream(), &_owner, &unanswered);
  send.sendAbort(nullptr);
}

bool SyncConversation::AcceptFlushAfterDownload() {
  // The download was read whole: the FLUSH after it must answer OK, NOOP answers aside.
  ResponseQueueItem* next = _expectedResp.PeekResponse();
  TVResponseReader reader(stream(), &_owner);
  uint16_t handle = 0;
  TVResponseId id = TVRESP_NULL;
  // The queue is checked before the stream is read, so nothing is consumed when no FLUSH is due.
  if (next == nullptr || next->_cmdId != TVCMD_FLUSH || !reader.ReadResponse(true) ||
      !reader.GetCmdHdl(&handle) || !reader.GetResponseId(&id) || id != TVRESP_OK ||
      handle != next->_cmdHdl) {
    Error(msg::kSyncMalformedResponse, 1015);
    return false;
  }
  // Removed only after the answer was accepted, so that the response loop does not wait for it a
  // second time.
  _expectedResp.RemoveResponse();
  return true;
}

}  // namespace admintool::sync
