#pragma once

#include <sys/socket.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "base/files/unique_fd.h"
#include "net/stream.h"

namespace admintool {

// A socket address of either family, with its port.
struct CSServerAddrCache {
  void copy(const sockaddr* address, socklen_t length);
  void SetPort(uint16_t port);
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&_addr); }

  socklen_t _len = 0;  // 0 while empty
  sockaddr_storage _addr{};
};

// One client connection: made with a deadline over every address of a host, and waited on in steps
// so that the owner can cancel. Failures are recorded in the stack's error.
class CSockLib {
 public:
  static constexpr uint32_t kDefaultTimeout = 240;
  static constexpr char kDefaultHost[] = "localhost";

  // This end of the connection, where it is not left to the system.
  struct ClientEnd {
    std::string ip_address;
    uint16_t first_port = 0;  // 0 for any
    uint16_t last_port = 0;
  };

  CSockLib(CSSError& error, const CSSCallbacks& callbacks) : _error(error), _callbacks(callbacks) {}

  // `log` may be null. False, with error 70 recorded, when the socket library does not start.
  bool Init(uint32_t timeout, UTLog* log, bool leave_open = false);
  void Fini();

  // The address that works is kept, and later calls go straight to it. False, with nothing
  // recorded, while a connection is open.
  bool Connect(const std::string& host, uint16_t port, const ClientEnd& client);
  bool Connect(const CSServerAddrCache& address, uint16_t port);
  bool Shutdown();

  // One transfer, once the socket is ready; kStreamFailure on an error, a time-out or a cancel.
  size_t Send(ByteView bytes);
  size_t Recv(MutableByteView buffer);

  // In seconds; 0 for no limit.
  void SetTimeout(uint32_t timeout) { _timeout = timeout; }
  uint32_t last_write() const { return _last_write; }

 private:
  using Clock = std::chrono::steady_clock;
  using Addresses = std::vector<CSServerAddrCache>;

  enum class Attempt { kConnected, kRefused, kPortTaken, kGiveUp };

  struct Binding {
    const ClientEnd& client;
    CSServerAddrCache local;  // empty without a client address
    uint16_t port;
  };

  Addresses Resolve(const std::string& host, int family);
  bool ConnectFromEachPort(const Addresses& servers, Binding binding);
  Attempt ConnectToEach(const Addresses& servers, const Binding& binding, Clock::time_point start);
  Attempt ConnectTo(const CSServerAddrCache& server, const Binding& binding);
  bool Bind(int socket, int family, const Binding& binding);
  bool osConnect(int socket, const CSServerAddrCache& server);
  bool sendRecvLoop(bool sending, size_t length);
  bool Expired(Clock::time_point start) const;
  Attempt GiveUp(const char* reason, ss_error_code code);

  template <typename... Arguments>
  void Trace(uint32_t flags, const char* format, Arguments... arguments) {
    if (_logFile != nullptr) [[unlikely]]
      _logFile->WriteLine(flags, format, arguments...);
  }
  void Trace(uint32_t flags, const char* text) { Trace(flags, "%s", text); }

  UniqueFd _socket;
  CSSError& _error;
  const CSSCallbacks& _callbacks;
  UTLog* _logFile = nullptr;
  uint32_t _timeout = kDefaultTimeout;
  uint64_t _bytes_written = 0;
  uint64_t _bytes_read = 0;
  CSServerAddrCache _serverAddrCache;
  uint32_t _last_write = 0;
};

}  // namespace admintool
