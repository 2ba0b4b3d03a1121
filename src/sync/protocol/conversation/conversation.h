// The conversation of one synchronization with the synchronization server: the commands sent for a
// normal synchronization, a download-only one, a schema resend, a progress check, a ping and a
// continued download; the queue of expected responses and the loop that reads them back; the
// handlers of every response; the negotiation of protocol bits.
//
// One SyncConversation lives as long as the engine and keeps what the conversation learns across
// synchronizations (protocol bits, reconnect id, time-out). It runs on the worker thread. The
// owner provides the connection, the upload and the records; the handlers report through the
// message hub and the error reporter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sync/protocol/conversation/conversation_owner.h"
#include "sync/protocol/responses/response_queue.h"
#include "sync/protocol/senders/command_senders.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync {

// Results of the response loop.
inline constexpr uint16_t kConversationOk = 0;
inline constexpr uint16_t kConversationFailed = 1;
inline constexpr uint16_t kConversationStopped = 5;
inline constexpr uint16_t kLoginRejected = 248;

// The protocol bits the client knows.
inline constexpr uint64_t kProtocolBitBase = 0x1;
inline constexpr uint64_t kProtocolBitClient = 0x2;
inline constexpr uint64_t kProtocolBitServer = 0x4;

class SyncConversation final : private DownloadReadAhead {
 public:
  static constexpr uint16_t kExpectedResponses = 128;  // the responses expected now
  static constexpr uint16_t kReconnectResponses = 32;  // pending from a restartable download
  static constexpr size_t kAuthBufferSize = 128;
  static constexpr size_t kCauseBufferSize = 80;

  explicit SyncConversation(ConversationOwner& owner);
  SyncConversation(const SyncConversation&) = delete;
  SyncConversation& operator=(const SyncConversation&) = delete;

  // ---- What the engine calls ----

  // At start-up: the bits the client can use and requires, from the start-up options.
  void setProtocolBits();
  // A new pass: nothing sent, nothing expected, no cause recorded. The upload's status for the end
  // hook starts as "not sent", or "failed" for a pass that continues the last one.
  void BeginPass(bool continuing);
  // Sends the commands of one synchronization and queues their answers; false after a report.
  bool sendSyncCommands(const DbsyncSyncCmd* syncCmd, bool schemaResend);
  // Reads the queued answers; kConversationOk, kConversationStopped, kLoginRejected or
  // kConversationFailed.
  uint16_t processResponseList(const DbsyncSyncCmd* syncCmd, bool beginLivenessReads);
  // One synchronization: sendSyncCommands and processResponseList, again on a new connection
  // while the server asks for another protocol. A failed send never gives kConversationOk.
  uint16_t runConversation(const DbsyncSyncCmd* syncCmd, bool beginLivenessReads);
  // The progress check before a log scan; leaves the connection open. False after a report.
  bool verifyProgress(const DbsyncSyncCmd* syncCmd);
  // 0 when the server answered a login, else non-zero.
  uint16_t syncPing(const DbsyncSyncCmd* syncCmd);

  // The branches of sendSyncCommands.
  bool normalSync(const DbsyncSyncCmd* syncCmd, bool schemaResend);
  bool downloadOnlySync(const DbsyncSyncCmd* syncCmd, bool schemaResend);
  bool continueDownload(const DbsyncSyncCmd* syncCmd);
  bool negotiateProtocol(const DbsyncSyncCmd* syncCmd);

  // ---- State the engine reads ----

  bool ResendForProtocolChange() const { return _resendForProtocolChange; }
  void ClearResendForProtocolChange() { _resendForProtocolChange = false; }
  bool UploadSucceeded() const { return _uploadSucceeded; }
  bool DownloadReceived() const { return _dnld_received; }
  const std::string& UploadStatus() const { return _uploadStatus; }
  const char* AuthValue() const { return _auth_buffer; }
  const std::optional<std::string>& AuthInfo() const { return _auth_info; }
  const char* FailureCause() const { return _cause_buffer; }
  // Records a failure cause unless one is recorded already.
  void SetFailureCause(const std::string& cause);
  void ClearFailureCause() { _cause_buffer[0] = '\0'; }
  std::vector<uint8_t> ReconnectId() const {
    return {_reconnect_id, _reconnect_id + _reconnect_id_len};
  }
  bool ExplicitProgressSent() const { return _explicitProgressSent; }
  uint64_t CurrentProtocolBits() const { return _curProtocolBits; }
  uint64_t MaxProtocolBits() const { return _maxProtocolBits; }
  uint64_t MinProtocolBits() const { return _minProtocolBits; }
  ResponseQueue& ExpectedQueue() { return _expectedResp; }
  ResponseQueue& ReconnectResponses() { return _reconnectResp; }
  // The entries still awaited, from the one being answered on, that one with the reader's resume
  // point: what a restartable download file keeps when the download is cut.
  std::vector<ResponseQueueItem> PendingResponses(const TVResponseReader& reader) const;
  void SetReportErrorResponses(bool on) { _reportErrorResponses = on; }
  bool ReportErrorResponses() const { return _reportErrorResponses; }

  // ---- Stream errors ----

  // The stream error as a warning (1285) or through the error reporter.
  void LogIOError(bool warning);
  void ReportUploadCommError();

  // ---- Handlers; the restartable download file names them by code ----

  bool handleCheckSubOffsetsResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleDoApplyUploadResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleDoGenDownloadResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleGetDnldFileInfoResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleHelloResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleReconnectIdResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleStartActionsResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleEndActionsResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleSetTimeoutResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleTablesResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleSchemaDigestResponse(TVResponseReader* reader, ResponseHandlerInfo* info);
  bool handleRestartResponse(TVResponseReader* reader, ResponseHandlerInfo* info);

  static ResponseHandlerCode HandlerCode(ResponseHandler handler);
  // Null for kHandlerNone; nothing for a code that names no handler.
  static std::optional<ResponseHandler> HandlerFor(uint8_t code);

  // 1 when it dealt with the response (an error-type answer).
  bool defaultErrorResponseHandler(TVResponseReader* reader, ResponseHandlerInfo* info);
  // False when the login could not be read; `authFailed` tells a rejection.
  bool doHandleAuthResponse(TVResponseReader* reader, bool* authFailed, bool userValIs32Bits,
                            ResponseHandlerInfo* info);
  bool doHandleSubMismatchResponse(TVResponseReader* reader);
  bool doHandleWarningResponse(TVResponseReader* reader);

 private:
  bool AcceptFlushAfterDownload() override;

  LivenessSyncStream* stream() { return _owner.Connection().GetStream(); }
  bool flushStream();
  void resetExpected();
  bool sendLogin(ProtocolSender& send, const DbsyncSyncCmd* syncCmd);
  // The upload's progress report with the connection's allowances: the options', or the
  // connect-failed hook's answers.
  ProgressReport progressReport(const ConversationUpload& upload);
  bool sendHandshake(ProtocolSender& send, const DbsyncSyncCmd* syncCmd,
                     const ConversationUpload& upload);
  bool sendSchema(ProtocolSender& send, const DbsyncSyncCmd* syncCmd,
                  const ConversationUpload& upload, bool tables);
  bool sendActions(ProtocolSender& send, const ConversationUpload& upload);
  bool callUploadEndHook(const char* status, const char* cause, const char* auth,
                         const char* auth_info);
  bool uploadBegins();
  void recordOldLogSent();
  // A progress check or a ping on a connection of its own, repeated after a change of protocol;
  // the result of the last response loop.
  uint16_t converseAlone(const DbsyncSyncCmd* syncCmd, bool ping);
  bool sendAloneCommands(const DbsyncSyncCmd* syncCmd, bool ping);
  // An ABORT, which no response answers.
  void sendAbort();
  void dispatch(TVResponseReader& reader, ResponseHandlerInfo& info, TVResponseId id);
  void unexpectedResponse(TVResponseId id, const ResponseHandlerInfo& info);
  void logResponse(uint16_t handle, TVResponseId id, const ResponseQueueItem* expected);

  ConversationOwner& _owner;
  ResponseQueue _expectedResp{kExpectedResponses};
  ResponseQueue _reconnectResp{kReconnectResponses};
  TableSortBase* _sorter = nullptr;
  const ResponseQueueItem* _current = nullptr;  // the entry the response loop answers

  uint64_t _curProtocolBits = 0;
  uint64_t _maxProtocolBits = kProtocolBitBase;
  uint64_t _minProtocolBits = kProtocolBitBase;
  bool _resendForProtocolChange = false;
  bool _doingProtocolCheck = false;
  bool _explicitProgressSent = false;
  bool _reportErrorResponses = true;
  uint16_t _reconnect_id_len = 0;
  uint8_t _reconnect_id[kMaxReconnectId] = {};
  char _auth_buffer[kAuthBufferSize] = {};
  std::optional<std::string> _auth_info;
  char _cause_buffer[kCauseBufferSize] = {};
  std::string _uploadStatus = "unknown";
  bool _uploadSucceeded = false;
  bool _dnld_received = false;
  bool _pinging = false;
  bool _checkingProgress = false;
  bool _sendFailed = false;  // a send of this conversation failed
  bool _negotiated = false;  // the probe of a check or a ping succeeded
};

}  // namespace admintool::sync
