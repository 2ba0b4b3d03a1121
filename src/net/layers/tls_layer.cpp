// TLS, done by the provider whose tables the factory hands down before Init. The provider reaches
// the layer below through this layer's callbacks.
#include <utility>

#include "net/layers/base.h"
#include "net/layers/provider_error.h"
#include "net/layers/provider_options.h"

namespace admintool {
namespace {

class QdciClientSyncStream : public ClientSyncStreamBase {
 public:
  using ClientSyncStreamBase::ClientSyncStreamBase;

  ~QdciClientSyncStream() override {
    if (_qdci_error_iface != nullptr) _qdci_error_iface->destroy_func(_qdci_env, &_qdci_error);
  }

  bool Init(OptionList& options) override;
  bool Fini() override;
  bool OpenConnection() override;
  bool CloseConnection() override;
  size_t WriteImmediate(ByteView bytes) override;
  size_t ReadImmediate(MutableByteView buffer) override;
  bool Flush(bool changing_direction) override;
  bool SetOption(css_internal_stream_id id, CSSOption option, void* value, size_t size) override;

 private:
  bool StartProviderStream(OptionList& options);
  void DestroyConnection();
  a_qdci_error* FreshError();
  bool FailWithConnectionError(ss_error_code otherwise);

  static a_qdci_io_result readCB(void* layer, a_qdci_byte* buffer, size_t length, size_t* count);
  static a_qdci_io_result writeCB(void* layer, const a_qdci_byte* bytes, size_t length);
  static a_qdci_result logCB(void* layer, uint32_t flags, const char* text, const a_qdci_byte* data,
                             size_t length);

  static constexpr a_qdci_stream_callbacks _qdci_stream_callbacks = {logCB};
  static constexpr a_qdci_conn_callbacks _qdci_conn_callbacks = {readCB, writeCB, logCB};

  const qdci_stream_iface* _qdci_stream_iface = nullptr;
  const qdci_stream_conn_iface* _qdci_stream_conn_iface = nullptr;
  const qdci_error_iface* _qdci_error_iface = nullptr;
  void* _qdci_env = nullptr;
  void* _qdci_stream = nullptr;  // from Init to Fini
  void* _qdci_conn = nullptr;    // while the connection is open
  ProviderOptions _qdci_opts;
  a_qdci_error _qdci_error;
  bool _enabled = true;  // off while a proxy is asked for a tunnel
};

bool QdciClientSyncStream::SetOption(css_internal_stream_id id, CSSOption option, void* value,
                                     size_t size) {
  switch (option) {
    case CSSEnableEncryptionOpt:
      _enabled = value != nullptr;
      WriteLine(trace::kDetail, "SetOption: %s encryption", _enabled ? "enabling" : "disabling");
      return true;
    case CSSSetQdciEnvOpt:
      _qdci_env = value;
      return true;
    case CSSSetQdciStreamImplOpt:
      _qdci_stream_iface = static_cast<const qdci_stream_iface*>(value);
      return true;
    case CSSSetQdciStreamConnImplOpt:
      _qdci_stream_conn_iface = static_cast<const qdci_stream_conn_iface*>(value);
      return true;
    case CSSSetQdciErrorImplOpt:
      _qdci_error_iface = static_cast<const qdci_error_iface*>(value);
      return true;
    default:
      return ClientSyncStreamBase::SetOption(id, option, value, size);
  }
}

bool QdciClientSyncStream::Init(OptionList& options) {
  if (_error.IsSet()) return false;
  getLoggingOption(options, "_log_qdci", "qdci");
  WriteLine(trace::kDetail, "Init");
  if (StartProviderStream(options) && _sub_stream->Init(options)) return true;
  Fini();
  return false;
}

bool QdciClientSyncStream::StartProviderStream(OptionList& options) {
  _qdci_stream = _qdci_stream_iface->create_func(_qdci_env, &_qdci_stream_callbacks, this, nullptr,
                                                 FreshError());
  if (_qdci_stream == nullptr) return setQdciError(_error, &_qdci_error, stream_error::kNoMemory);
  if (!_qdci_opts.QDCIConvertOptList(options)) return Fail(stream_error::kNoMemory);
  if (_qdci_stream_iface->init_func(_qdci_stream, QDCI_CLIENT, _qdci_opts.first()) != QDCI_OK) {
    return setQdciError(_error, _qdci_stream_iface->get_last_error_func(_qdci_stream),
                        stream_error::kNoMemory);
  }
  _qdci_opts.QDCIMarkUsedOpts(options);
  return true;
}

bool QdciClientSyncStream::Fini() {
  WriteLine(trace::kDetail, "Fini");
  if (_qdci_conn != nullptr) CloseConnection();
  if (_qdci_stream != nullptr) {
    _qdci_stream_iface->fini_func(_qdci_stream);
    _qdci_stream_iface->destroy_func(std::exchange(_qdci_stream, nullptr));
  }
  _qdci_opts.QDCIFreeOptList();
  return _sub_stream->Fini();
}

bool QdciClientSyncStream::OpenConnection() {
  if (_error.IsSet() || _qdci_conn != nullptr) return false;
  WriteLine(trace::kDetail, "OpenConnection");
  _qdci_conn = _qdci_stream_conn_iface->create_func(_qdci_stream, &_qdci_conn_callbacks, this,
                                                    nullptr, FreshError());
  if (_qdci_conn == nullptr) return setQdciError(_error, &_qdci_error, stream_error::kNoMemory);
  if (_sub_stream->OpenConnection()) return true;
  DestroyConnection();
  return false;
}

bool QdciClientSyncStream::CloseConnection() {
  WriteLine(trace::kDetail, "CloseConnection");
  const bool failed_before = _error.IsSet();
  DestroyConnection();
  _sub_stream->CloseConnection();
  // A peer that has gone before our goodbye is no failure.
  if (!failed_before) _error.Clear();
  return !failed_before;
}

void QdciClientSyncStream::DestroyConnection() {
  if (_qdci_conn != nullptr)
    _qdci_stream_conn_iface->destroy_func(std::exchange(_qdci_conn, nullptr));
}

size_t QdciClientSyncStream::WriteImmediate(ByteView bytes) {
  if (_error.IsSet()) return kStreamFailure;
  if (!_enabled) {
    WriteLine(trace::kDetail, "WriteImmediate: forwarding %zu %s without encrypting", bytes.size(),
              ByteUnit(bytes.size()));
    const size_t count = _sub_stream->WriteImmediate(bytes);
    WriteLine(trace::kDetail, "WriteImmediate: forwarded %zd %s without encrypting", count,
              ByteUnit(count));
    return count;
  }
  WriteWritingBytes("WriteImmediate", bytes);
  if (_qdci_conn != nullptr &&
      _qdci_stream_conn_iface->write_func(_qdci_conn, bytes.data(), bytes.size()) == QDCI_IO_OK) {
    return bytes.size();
  }
  FailWithConnectionError(stream_error::kWrite);
  WriteLine(trace::kError, "WriteImmediate: qdci write failed");
  return kStreamFailure;
}

size_t QdciClientSyncStream::ReadImmediate(MutableByteView buffer) {
  if (_error.IsSet()) return kStreamFailure;
  size_t count = 0;
  if (!_enabled) {
    WriteLine(trace::kDetail, "ReadImmediate: requesting %zu %s without decrypting", buffer.size(),
              ByteUnit(buffer.size()));
    count = _sub_stream->ReadImmediate(buffer);
    WriteLine(trace::kDetail, "ReadImmediate: requested %zd %s without decrypting", count,
              ByteUnit(count));
    return count;
  }
  WriteRequestingBytes("ReadImmediate", buffer.size());
  if (_qdci_conn == nullptr ||
      _qdci_stream_conn_iface->read_func(_qdci_conn, buffer.data(), buffer.size(), &count) !=
          QDCI_IO_OK) {
    FailWithConnectionError(stream_error::kRead);
    WriteLine(trace::kError, "ReadImmediate: qdci read failed");
    return kStreamFailure;
  }
  if (count == 0) {
    WriteLine(trace::kError, "ReadImmediate: connection was closed");
    _error.Set(stream_error::kRead, 0, int64_t{0});
    return 0;
  }
  WriteReadBytes("ReadImmediate", buffer.data(), count, buffer.size());
  return count;
}

bool QdciClientSyncStream::Flush(bool changing_direction) {
  if (_error.IsSet()) return false;
  WriteLine(trace::kDetail, "Flush");
  if (_qdci_conn != nullptr &&
      _qdci_stream_conn_iface->flush_writes_func(_qdci_conn) != QDCI_IO_OK) {
    return FailWithConnectionError(stream_error::kWrite);
  }
  return _sub_stream->Flush(changing_direction);
}

// The record, rid of the texts of an earlier failure.
a_qdci_error* QdciClientSyncStream::FreshError() {
  _qdci_error_iface->destroy_func(_qdci_env, &_qdci_error);
  _qdci_error = {};
  return &_qdci_error;
}

bool QdciClientSyncStream::FailWithConnectionError(ss_error_code otherwise) {
  const a_qdci_error* cause =
      _qdci_conn != nullptr ? _qdci_stream_conn_iface->get_last_error_func(_qdci_conn) : nullptr;
  return setQdciError(_error, cause, otherwise);
}

a_qdci_io_result QdciClientSyncStream::readCB(void* layer, a_qdci_byte* buffer, size_t length,
                                              size_t* count) {
  auto& self = *static_cast<QdciClientSyncStream*>(layer);
  self.WriteRequestingBytes("readCB", length);
  *count = self._sub_stream->ReadImmediate({buffer, length});
  if (*count == kStreamFailure) return QDCI_IO_ERROR;
  return *count == 0 ? QDCI_IO_GRACEFUL_CLOSE : QDCI_IO_OK;
}

a_qdci_io_result QdciClientSyncStream::writeCB(void* layer, const a_qdci_byte* bytes,
                                               size_t length) {
  auto& self = *static_cast<QdciClientSyncStream*>(layer);
  self.WriteWritingBytes("writeCB", {bytes, length});
  return self._sub_stream->Write({bytes, length}) == length ? QDCI_IO_OK : QDCI_IO_ERROR;
}

a_qdci_result QdciClientSyncStream::logCB(void* layer, uint32_t flags, const char* text,
                                          const a_qdci_byte* data, size_t length) {
  auto& self = *static_cast<QdciClientSyncStream*>(layer);
  if (text != nullptr && *text != '\0') self.WriteLine(flags, "%s", text);
  if (data != nullptr) self.WriteHex({data, length});
  return QDCI_OK;
}

}  // namespace

ClientSyncStream* CreateQdciStream(ClientSyncStream* below, CSSError* error,
                                   const CSSCallbacks* callbacks, UTLog* log) {
  return CreateLayer<QdciClientSyncStream>(below, error, callbacks, log);
}

}  // namespace admintool
