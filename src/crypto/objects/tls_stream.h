// TLS from a provider library. docs/crypto.md lists the options that ours understand.
#pragma once

#include "base/bytes.h"
#include "crypto/objects/provider_object.h"

namespace admintool {

// One connection, which must be destroyed before its stream.
class DBQDCIStreamConn
    : public ProviderObject<qdci_stream_conn_iface, &ProviderTables::_conn_iface> {
  using Table = qdci_stream_conn_iface;

 public:
  using ProviderObject::ProviderObject;

  [[nodiscard]] a_qdci_io_result Read(MutableByteView buffer, size_t& read_len) {
    read_len = 0;
    return Forward(&Table::read_func, buffer.data(), buffer.size(), &read_len);
  }
  [[nodiscard]] a_qdci_io_result Write(ByteView bytes) {
    return Forward(&Table::write_func, bytes.data(), bytes.size());
  }
  [[nodiscard]] a_qdci_io_result FlushWrites() { return Forward(&Table::flush_writes_func); }
};

// The settings that a set of connections share.
class DBQDCIStream : public ProviderObject<qdci_stream_iface, &ProviderTables::_stream_iface> {
  using Table = qdci_stream_iface;

 public:
  using ProviderObject::ProviderObject;

  [[nodiscard]] a_qdci_result Init(a_qdci_side side, a_qdci_user_option* opts) {
    _side = side;
    return Forward(&Table::init_func, side, opts);
  }
  void Fini() { Forward(&Table::fini_func); }

  // The callbacks must last as long as the connection. Null with the cause in `err`.
  std::unique_ptr<DBQDCIStreamConn> CreateConn(const a_qdci_conn_callbacks* cb,
                                               a_qdci_user_option* options, void* context,
                                               DBQDCIError& err) {
    err.Clear();
    if (_iface->_conn_iface.create_func == nullptr) {  // the stream's fault, so its error says so
      _last_error.Set(QdciErrUnknown);
      err.Set(QdciErrUnknown);
      return nullptr;
    }
    auto connection = std::make_unique<DBQDCIStreamConn>(_env, _iface, _iface_index);
    const bool opened =
        connection->Open(&qdci_stream_conn_iface::create_func, err, _handle, cb, context, options);
    return opened ? std::move(connection) : nullptr;
  }

  a_qdci_byte GetAlgorithmID() { return Forward(&Table::get_algorithm_id_func); }
  a_qdci_side GetSide() const { return _side; }

 private:
  a_qdci_side _side = QDCI_CLIENT;
};

}  // namespace admintool
