// The connection of a synchronization to the server: the stream factory prepared once per run,
// the option list built from the connection type and address, the stack with the liveness stream
// on top, the connection hooks with their retries, a connection kept from one synchronization to
// the next, and the blocking callback that the layers call while they wait.
//
// Everything runs on the worker thread, except the blocking callback, which the layers may also
// call on the liveness thread while it waits for a NOOP answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/options/option_list.h"
#include "net/factory.h"
#include "sync/protocol/protocol_owner.h"
#include "sync/protocol/wire/liveness_stream.h"

namespace admintool::sync {

inline constexpr const char* kSetConnectInfoHook = "sp_hook_dbtvsync_set_tv_connect_info";
inline constexpr const char* kConnectFailedHook = "sp_hook_dbtvsync_tv_connect_failed";

// The entries a connection hook is given and reads back.
struct HookEntry {
  std::string name;
  std::string value;
};
enum class HookRun { kNotRun, kRan, kFailed };

// What the connection asks of the synchronization that owns it.
class ConnectionOwner : public ProtocolOwner {
 public:
  // False once the host asked to stop or the synchronization was cancelled.
  virtual bool ContinueRunning() = 0;
  // The stored certificate of that name, or nothing.
  virtual std::optional<std::string> GetCertificate(std::string_view name) = 0;
  virtual std::string GetRemoteId() = 0;
  // Whether passwords are masked in what the client shows.
  virtual bool HidePasswords() const = 0;
  // The stream error report of the conversation, as an error or as a warning.
  virtual void ReportStreamError(bool as_warning) = 0;
  // The host's status callback.
  virtual void ReportStatus(int status) = 0;
  virtual void ResetUploadByteCount() = 0;
  virtual bool HookExists(const char* name) = 0;
  // Runs the hook with `entries`, which it may change.
  virtual HookRun CallHook(const char* name, std::vector<HookEntry>& entries) = 0;

 protected:
  ~ConnectionOwner() = default;
};

inline constexpr int kStatusConnecting = 104;
inline constexpr int kStatusDisconnected = 105;
inline constexpr uint16_t kDefaultLivenessTimeout = 240;
inline constexpr const char* kDefaultWriteBufferSize = "4096";

// What one synchronization asks for.
struct ConnectRequest {
  const char* type = nullptr;     // "CommunicationType"
  const char* address = nullptr;  // "CommunicationAddress"
  bool retry_remote_ahead = false;
  bool retry_remote_behind = false;
  bool no_stream_compress = false;
  bool log_rescan = false;  // reconnect to the last type and address, without hooks
};

class ServerConnection final : private ProtocolOwner {
 public:
  explicit ServerConnection(ConnectionOwner& owner);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Installs the blocking callback and the layers; `encrypted_stream_opts` (may be null) are the
  // TLS options of the run. False after a report when they cannot be read.
  bool initStreams(const char* encrypted_stream_opts);

  // Connects for a synchronization, with the hooks.
  bool tvConnect(const ConnectRequest& request);
  // One attempt. `opt_err`: the address made no options; `unused`: options no layer used.
  bool doTVConnect(const char* type, const char* address, bool no_stream_compress, bool* unused,
                   bool* opt_err);
  void tvDisconnect();

  bool createStreamOptList(const char* type, const char* address, bool no_stream_compress);
  void destroyStreamOpts();
  void setConnectInfo(const char* type, const char* address);
  void readTimeoutConnectParm();
  bool reportUnusedConnectionOps();
  static bool continueBlocking(void* context);

  bool IsConnected() const { return _streamObj != nullptr; }
  LivenessSyncStream* GetStream() { return _streamObj.get(); }
  CSSError& GetStreamError() { return _streamError; }
  const OptionList* GetStreamOptions() const { return _streamOptions.get(); }

  uint16_t GetRequestedTimeout() const { return _requestedTimeout; }
  uint16_t GetLivenessTimeout() override;
  // A TVRESP_TIMEOUT from the server.
  void SetTimeoutFromServer(uint16_t seconds);
  bool TimeoutFromServer() const { return _timeoutFromServer; }
  bool RetryRemoteAhead() const { return _retry_remote_ahead; }
  bool RetryRemoteBehind() const { return _retry_remote_behind; }

  // Whether this connection already carried the hello, the login and the subscriptions; closing
  // the connection clears it, so that a new one starts over.
  bool SentToSubsCmd() const { return _sentToSubsCmd; }
  void SetSentToSubsCmd() { _sentToSubsCmd = true; }
  void ClearSentToSubsCmd() { _sentToSubsCmd = false; }

  // Whether no part of this synchronization went out on the current connection yet; closing the
  // connection sets it, so that the next segment connects and sends the handshake again.
  bool FirstUploadSegment() const { return _firstUploadSegment; }
  void SetFirstUploadSegment(bool first) { _firstUploadSegment = first; }

 private:
  // The liveness stream's view of its owner.
  const VerbosityInfo& GetVerbosity() const override { return _owner.GetVerbosity(); }
  void LogIOError() override { _owner.LogIOError(); }
  void SetOutputFailed() override { _owner.SetOutputFailed(); }
  int GetRawOutputFile() const override { return _owner.GetRawOutputFile(); }

  bool fail(bool report_type, const char* type);
  bool addCertificate(const std::string& name);
  std::string shown(const char* address) const;
  void dropStack();

  ConnectionOwner& _owner;
  CSSFactory _streamFactory;
  CSSError _streamError;
  CSSCallbacks _streamCB;
  std::unique_ptr<ClientUserStreamInstance> _streamInst;
  std::unique_ptr<LivenessSyncStream> _streamObj;
  std::unique_ptr<OptionList> _streamOptions;
  std::string _streamCertificate;
  OptionList _encryptionOptions;
  std::optional<std::string> _lastStreamType;
  std::optional<std::string> _lastStreamAddr;
  uint16_t _requestedTimeout = 0;
  std::mutex _livenessTimeoutMutex;
  uint16_t _livenessTimeout = kDefaultLivenessTimeout;
  bool _timeoutFromServer = false;
  bool _retry_remote_ahead = false;
  bool _retry_remote_behind = false;
  bool _sentToSubsCmd = false;
  bool _firstUploadSegment = true;
};

}  // namespace admintool::sync
