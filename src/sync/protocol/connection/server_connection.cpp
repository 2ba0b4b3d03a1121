#include "sync/protocol/connection/server_connection.h"

#include <cinttypes>
#include <cstdio>

#include "base/text/ascii.h"
#include "messages/sync.h"
#include "net/stack_plan.h"
#include "sync/local/options/secret_masking.h"
#include "sync/protocol/senders/command_senders.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

// Set by the connection itself; an address that names them could point the TLS provider at any
// memory.
constexpr std::string_view kInternalCertOptions[] = {"_trusted_certs_ptr", "_trusted_certs_size"};

std::string Hex(uint64_t value) {
  char text[2 + 16 + 1];
  std::snprintf(text, sizeof text, "%" PRIx64, value);
  return text;
}

bool SameText(const std::optional<std::string>& kept, const char* asked) {
  return kept.has_value() == (asked != nullptr) && (asked == nullptr || *kept == asked);
}

template <typename... Args>
void Error(uint32_t text, uint32_t number, const Args&... args) {
  SyncError::GetSyncError()->GeneralErrorMsg(text, number, args...);
}

template <typename... Args>
void Log(uint32_t number, uint32_t text, const Args&... args) {
  SyncOutput::OutputMsgByID(DMT_LOG, number, text, args...);
}

const std::string* FindEntry(const std::vector<HookEntry>& entries, std::string_view name) {
  for (const HookEntry& entry : entries) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

bool IsTrue(const std::string* value) {
  return value != nullptr && EqualsIgnoreCase(*value, "TRUE");
}

}  // namespace

ServerConnection::ServerConnection(ConnectionOwner& owner) : _owner(owner) {}

ServerConnection::~ServerConnection() { tvDisconnect(); }

bool ServerConnection::initStreams(const char* encrypted_stream_opts) {
  _streamCB.SetCallback(&ServerConnection::continueBlocking, this);
  if (encrypted_stream_opts != nullptr) {
    if (_encryptionOptions.Parse(encrypted_stream_opts) != OptionResult::kOk) {
      Error(msg::kSyncBadStreamOptions, 1294);
      const std::string& location = _encryptionOptions.GetParseErrorLocation();
      if (!location.empty()) Error(msg::kSyncBadAddressAt, 1295, location);
      return false;
    }
    if (!_streamFactory.SetGlobalQdciOpts(_encryptionOptions)) return false;
  }
  _streamFactory.RegisterBuiltInLayers();
  return true;
}

uint16_t ServerConnection::GetLivenessTimeout() {
  const std::lock_guard lock(_livenessTimeoutMutex);
  return _livenessTimeout;
}

void ServerConnection::SetTimeoutFromServer(uint16_t seconds) {
  const std::lock_guard lock(_livenessTimeoutMutex);
  _livenessTimeout = seconds;
  _timeoutFromServer = true;
}

std::string ServerConnection::shown(const char* address) const {
  if (address == nullptr) return {};
  return _owner.HidePasswords() ? MaskOptionSecrets(address) : std::string(address);
}

bool ServerConnection::fail(bool report_type, const char* type) {
  if (report_type) Error(msg::kSyncUnknownStreamType, 1085, type != nullptr ? type : "");
  destroyStreamOpts();
  return false;
}

bool ServerConnection::createStreamOptList(const char* type, const char* address,
                                           bool no_stream_compress) {
  if (type == nullptr || *type == '\0') return fail(true, type);
  if (_streamOptions != nullptr) return true;

  _streamOptions = CreateOptionList();
  if (address != nullptr && _streamOptions->Parse(address) != OptionResult::kOk) {
    Error(msg::kSyncBadAddress, 1293);
    const std::string& location = _streamOptions->GetParseErrorLocation();
    if (!location.empty()) Error(msg::kSyncBadAddressAt, 1295, location);
    return fail(false, type);
  }
  for (const std::string_view name : kInternalCertOptions) {
    if (const OptionListNode* node = _streamOptions->FindFirst(name, OptionList::kMarkNothing)) {
      Error(msg::kSyncUnusedAddressOption, 1143, node->name(), node->value());
      return fail(false, type);
    }
  }
  if (const OptionListNode* named =
          _streamOptions->FindFirst("trusted_certificate_name", OptionList::kMarkNothing)) {
    if (_streamOptions->FindFirst("trusted_certificates", OptionList::kMarkNothing) != nullptr) {
      Error(msg::kSyncOptionsExclusive, 1442, "trusted_certificates", "trusted_certificate_name");
      return fail(false, type);
    }
    if (!addCertificate(named->value())) return fail(false, type);
  }

  std::string buffer_size = kDefaultWriteBufferSize;
  if (const OptionListNode* node =
          _streamOptions->FindFirst("buffer_size", OptionList::kMarkNothing)) {
    buffer_size = node->value();
  }
  _streamOptions->Append("_client_", "1");
  _streamOptions->Append("_write_buffer_size", buffer_size);
  if (!no_stream_compress) _streamOptions->Append("_default_compression", "zlib");

  const css_user_stream_id id = StreamNameToId(type);
  if (id == CSS_INVALID_USER_STREAM_ID) return fail(true, type);
  if (id == CSS_HTTP_USER_STREAM_ID || id == CSS_HTTPS_USER_STREAM_ID) {
    _streamOptions->Append("_client_id_", _owner.GetRemoteId());
    if (_streamOptions->FindFirst("_user_agent", OptionList::kMarkNothing) == nullptr) {
      _streamOptions->Append("_user_agent", kClientUserAgent);
    }
  }
  return true;
}

bool ServerConnection::addCertificate(const std::string& name) {
  std::optional<std::string> certificate = _owner.GetCertificate(name);
  if (!certificate) {
    Error(msg::kSyncNoCertificate, 1443, name);
    return false;
  }
  _streamCertificate = std::move(*certificate);
  _streamOptions->Append(kInternalCertOptions[0],
                         Hex(reinterpret_cast<uintptr_t>(_streamCertificate.data())));
  _streamOptions->Append(kInternalCertOptions[1], Hex(_streamCertificate.size()));
  _streamOptions->Delete("trusted_certificate_name");
  return true;
}

void ServerConnection::destroyStreamOpts() {
  _streamOptions.reset();
  _streamCertificate.assign(_streamCertificate.size(), '\0');
  _streamCertificate.clear();
}

void ServerConnection::setConnectInfo(const char* type, const char* address) {
  _lastStreamType = type != nullptr ? std::optional<std::string>(type) : std::nullopt;
  _lastStreamAddr = address != nullptr ? std::optional<std::string>(address) : std::nullopt;
}

void ServerConnection::readTimeoutConnectParm() {
  uint32_t value = 0;
  const bool given =
      _streamOptions != nullptr &&
      _streamOptions->GetValue(value, "timeout", false, OptionList::kMarkAll) == OptionResult::kOk;
  _requestedTimeout = given ? static_cast<uint16_t>(std::min<uint32_t>(value, UINT16_MAX)) : 0;
  const std::lock_guard lock(_livenessTimeoutMutex);
  _livenessTimeout = given && value >= 1 && value <= kDefaultLivenessTimeout
                         ? static_cast<uint16_t>(value)
                         : kDefaultLivenessTimeout;
  _timeoutFromServer = false;
}

bool ServerConnection::reportUnusedConnectionOps() {
  if (_streamOptions == nullptr) return false;
  bool any = false;
  for (const OptionListNode* node = _streamOptions->FindFirst(OptionListNode::kUnused);
       node != nullptr; node = _streamOptions->FindNext(OptionListNode::kUnused, node)) {
    const bool secret = _owner.HidePasswords() && IsSecretOption(node->name());
    Error(msg::kSyncUnusedAddressOption, 1143, node->name(),
          secret ? std::string(node->value().size(), '*') : node->value());
    any = true;
  }
  return any;
}

// The layers read their options, and the TLS provider the certificate, until the stack is gone.
void ServerConnection::dropStack() {
  _streamObj.reset();
  CSSFactory::DestroyStream(_streamInst);
  destroyStreamOpts();
}

bool ServerConnection::doTVConnect(const char* type, const char* address, bool no_stream_compress,
                                   bool* unused, bool* opt_err) {
  *unused = false;
  *opt_err = false;
  if (_streamObj != nullptr) {
    if (!SameText(_lastStreamType, type) || !SameText(_lastStreamAddr, address)) {
      Log(1323, msg::kSyncConnectionChanged);
      tvDisconnect();
    } else {
      Log(1321, msg::kSyncConnectionKept);
      _streamObj->EndLivenessReads();
      // After ABORT or GOODBYE the stream only reads: it cannot carry another synchronization.
      // A server that went away since the last synchronization shows only when asked: the
      // liveness thread may not have sent anything since.
      if (_streamObj->IsLive() && !_streamObj->IsReadOnly() && _streamObj->ProbeLiveness()) {
        Log(1322, msg::kSyncConnectionReused);
        return true;
      }
      Log(1324, msg::kSyncConnectionDead);
      tvDisconnect();
      _streamError.Clear();
    }
  }

  bool opened = false;
  if (!createStreamOptList(type, address, no_stream_compress)) {
    *opt_err = true;
  } else {
    _owner.ResetUploadByteCount();
    _owner.ReportStatus(kStatusConnecting);
    SyncOutput::OutputMsgByID(DMT_MSG, 1020, msg::kSyncConnecting, shown(address), type);
    _streamInst =
        _streamFactory.CreateStream(type, _streamError, *_streamOptions, _streamCB, nullptr);
    if (_streamInst != nullptr) {
      _streamObj = std::make_unique<LivenessSyncStream>(&_streamInst->GetStream(),
                                                        static_cast<ProtocolOwner*>(this));
      opened = _streamObj->OpenConnection();
    }
  }
  if (opened) {
    readTimeoutConnectParm();
    *unused = reportUnusedConnectionOps();
    SyncOutput::TVConnect(shown(address).c_str(), type);
    return true;
  }
  if (_owner.HookExists(kConnectFailedHook)) {
    SyncOutput::OutputMsgByID(DMT_WARNING, 1400, msg::kSyncConnectFailed,
                              type != nullptr ? type : "", shown(address));
    if (!*opt_err) _owner.ReportStreamError(/*as_warning=*/true);
  }
  dropStack();
  return false;
}

bool ServerConnection::tvConnect(const ConnectRequest& request) {
  bool connected = false;
  bool unused = false;
  bool opt_err = false;
  if (request.log_rescan) {
    _streamError.Clear();
    const std::string type = _lastStreamType.value_or("");
    const std::optional<std::string> address = _lastStreamAddr;
    connected =
        doTVConnect(_lastStreamType ? type.c_str() : nullptr, address ? address->c_str() : nullptr,
                    request.no_stream_compress, &unused, &opt_err);
  } else {
    std::string type = request.type != nullptr ? request.type : "";
    std::string address = request.address != nullptr ? request.address : "";
    bool has_type = request.type != nullptr;
    bool has_address = request.address != nullptr;
    _retry_remote_ahead = request.retry_remote_ahead;
    _retry_remote_behind = request.retry_remote_behind;

    if (_owner.HookExists(kSetConnectInfoHook)) {
      std::vector<HookEntry> entries{{"connection address", address}, {"connection type", type}};
      const HookRun run = _owner.CallHook(kSetConnectInfoHook, entries);
      if (run == HookRun::kFailed) return false;
      if (run == HookRun::kRan) {
        address = *FindEntry(entries, "connection address");
        type = *FindEntry(entries, "connection type");
        has_type = has_address = true;
      }
    }

    std::string user_data;
    for (;;) {
      _streamError.Clear();
      connected =
          doTVConnect(has_type ? type.c_str() : nullptr, has_address ? address.c_str() : nullptr,
                      request.no_stream_compress, &unused, &opt_err);
      if (connected) {
        setConnectInfo(has_type ? type.c_str() : nullptr, has_address ? address.c_str() : nullptr);
        break;
      }
      if (!_owner.HookExists(kConnectFailedHook) || !_owner.ContinueRunning()) break;
      std::vector<HookEntry> entries{
          {"connection address", address},
          {"connection type", type},
          {"user data", user_data},
          {"allow remote ahead", request.retry_remote_ahead ? "TRUE" : "FALSE"},
          {"allow remote behind", request.retry_remote_behind ? "TRUE" : "FALSE"},
          {"retry", "FALSE"}};
      if (_owner.CallHook(kConnectFailedHook, entries) != HookRun::kRan ||
          !IsTrue(FindEntry(entries, "retry"))) {
        break;
      }
      address = *FindEntry(entries, "connection address");
      type = *FindEntry(entries, "connection type");
      user_data = *FindEntry(entries, "user data");
      has_type = has_address = true;
      _retry_remote_ahead = IsTrue(FindEntry(entries, "allow remote ahead"));
      _retry_remote_behind = IsTrue(FindEntry(entries, "allow remote behind"));
    }
  }

  if (connected) {
    if (!unused) return true;
    tvDisconnect();
    return false;
  }
  if (!opt_err) {
    _owner.ReportStreamError(/*as_warning=*/false);
    Error(msg::kSyncCannotConnect, 1142);
  }
  return false;
}

void ServerConnection::tvDisconnect() {
  _sentToSubsCmd = false;
  _firstUploadSegment = true;
  if (_streamInst != nullptr) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1036, msg::kSyncDisconnecting);
    if (_streamObj != nullptr) _streamObj->CloseConnection();
    _streamObj.reset();
    CSSFactory::DestroyStream(_streamInst);
    _owner.ReportStatus(kStatusDisconnected);
  }
  destroyStreamOpts();
  _requestedTimeout = 0;
}

bool ServerConnection::continueBlocking(void* context) {
  auto& self = *static_cast<ServerConnection*>(context);
  LivenessSyncStream* stream = self._streamObj.get();
  if (stream != nullptr && stream->OnLivenessThread()) return stream->ContinueWaiting();
  if (!self._owner.ContinueRunning()) return false;
  if (stream != nullptr) stream->YieldToLiveness();
  return true;
}

}  // namespace admintool::sync
