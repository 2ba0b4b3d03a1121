// The bottom of every stack: one TCP connection, to the server or to a proxy.
#include <algorithm>

#include "net/layers/base.h"
#include "net/layers/sock_lib.h"

namespace admintool {
namespace {

constexpr uint16_t kDefaultPort = 2439;
constexpr uint32_t kLargestPort = 65535;
constexpr uint32_t kDefaultRangeWidth = 100;

class TcpipClientSyncStream : public ClientSyncStreamBase {
 public:
  using ClientSyncStreamBase::ClientSyncStreamBase;

  bool Init(OptionList& options) override {
    if (!getOptions(options)) return false;
    if (!_sock_lib.Init(_timeout, _log_ctx.Passes(trace::kEvent) ? &_log_ctx : nullptr))
      return false;
    return _sock_lib_inited = true;
  }

  bool Fini() override {
    if (std::exchange(_sock_lib_inited, false)) _sock_lib.Fini();
    return true;
  }

  bool OpenConnection() override {
    if (_error.IsSet()) return false;
    WriteLine(trace::kEvent, "OpenConnection: connecting to %s:%d", _host.c_str(), _port);
    const bool connected = _sock_lib.Connect(_host, _port, client_);
    WriteLine(trace::kDetail, "OpenConnection: connection %s", connected ? "successful" : "failed");
    return connected;
  }

  bool CloseConnection() override {
    _sock_lib.Shutdown();
    WriteLine(trace::kEvent, "CloseConnection: disconnected from %s", _host.c_str());
    return !_error.IsSet();
  }

  size_t WriteImmediate(ByteView bytes) override {
    if (_error.IsSet()) return kStreamFailure;
    WriteWritingBytes("WriteImmediate", bytes);
    const size_t count = _sock_lib.Send(bytes);
    if (!MovedNothing(count) || bytes.empty()) {
      WriteWroteBytes("WriteImmediate", count);
      return count;
    }
    const size_t length = bytes.size();
    WriteLine(trace::kError, "WriteImmediate: failed to write %zu (0x%zx) %s%s", length, length,
              ByteUnit(length), count == 0 ? "; socket was closed" : " (rc=-1)");
    _error.Set(stream_error::kWrite, 0, std::ssize(bytes));
    return count;
  }

  size_t ReadImmediate(MutableByteView buffer) override {
    if (_error.IsSet()) return kStreamFailure;
    WriteRequestingBytes("ReadImmediate", buffer.size());
    const size_t count = _sock_lib.Recv(buffer);
    if (!MovedNothing(count)) {
      WriteReadBytes("ReadImmediate", buffer.data(), count, buffer.size());
      return count;
    }
    WriteLine(trace::kError, "ReadImmediate: failed to read %zu %s; %s", buffer.size(),
              ByteUnit(buffer.size()), count == 0 ? "socket was closed" : "rc = -1");
    _error.Set(stream_error::kRead, 0, count == 0 ? 0 : std::ssize(buffer));
    return count;
  }

  bool Flush(bool /*changing_direction*/) override { return !_error.IsSet(); }

  bool SetOption(css_internal_stream_id, CSSOption option, void* value, size_t) override {
    if (option != CSSTimeoutOpt) return false;
    _timeout = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    _sock_lib.SetTimeout(_timeout);
    return true;
  }

  uint64_t GetProperty(css_internal_stream_id, CSSProperty property) override {
    return property == CSSLastWriteProp ? _sock_lib.last_write() : 0;
  }

 private:
  bool getOptions(OptionList& options) {
    getLoggingOption(options, "_log_tcpip", "tcpip");
    const bool proxy = options.FindLast({"proxy_port", "proxy_host"}, OptionList::kMarkNothing);
    uint32_t port = 0;
    getValue(options, port, proxy ? "_default_proxy_port" : "_default_port", false);
    getValue(options, port, proxy ? "proxy_port" : "port", false);
    if (!IsPort(port)) return false;
    _port = port != 0 ? static_cast<uint16_t>(port) : kDefaultPort;

    std::string_view text;
    if (getValue(options, text, proxy ? "proxy_host" : "host")) _host = text;
    if (!GetClientPorts(options)) return false;
    getValue(options, _timeout, "timeout", false);
    getValue(options, text, "network_adapter_name");  // accepted, but means nothing on this system
    if (getValue(options, text, "client_ip_addr")) client_.ip_address = text;
    return !_error.IsSet();
  }

  bool GetClientPorts(OptionList& options) {
    uint32_t low = 0;
    uint32_t high = 0;
    if (!getValue(options, low, high, "client_port")) return true;
    if (!IsPort(low) || !IsPort(high)) return false;
    if (high == 0) high = low + kDefaultRangeWidth;
    client_.first_port = static_cast<uint16_t>(low);
    client_.last_port = static_cast<uint16_t>(std::clamp(high, low, kLargestPort));
    return true;
  }

  bool IsPort(uint32_t number) {
    return number <= kLargestPort || Fail(stream_error::kPortRange, 0, int64_t{number});
  }

  std::string _host = CSockLib::kDefaultHost;
  uint16_t _port = 0;
  CSockLib::ClientEnd client_;
  uint32_t _timeout = CSockLib::kDefaultTimeout;
  CSockLib _sock_lib{_error, _callbacks};
  bool _sock_lib_inited = false;
};

}  // namespace

ClientSyncStream* CreateTcpipStream(ClientSyncStream* below, CSSError* error,
                                    const CSSCallbacks* callbacks, UTLog* log) {
  return CreateLayer<TcpipClientSyncStream>(below, error, callbacks, log);
}

}  // namespace admintool
