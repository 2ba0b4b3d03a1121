#include "net/layers/sock_lib.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "net/sockets/system_calls.h"

namespace admintool {
namespace {

// How long one wait lasts before the blocking callback is asked again.
constexpr int kCallbackStepMs = 250;

}  // namespace

void CSServerAddrCache::copy(const sockaddr* address, socklen_t length) {
  _len = std::min<socklen_t>(length, sizeof _addr);
  std::memcpy(&_addr, address, _len);
}

// Both families keep the port in the same place.
void CSServerAddrCache::SetPort(uint16_t port) {
  StoreBig(reinterpret_cast<char*>(&_addr) + offsetof(sockaddr_in, sin_port), port);
}

bool CSockLib::Init(uint32_t timeout, UTLog* log, bool leave_open) {
  _timeout = timeout;
  _logFile = log;
  Trace(trace::kDetail, "Init");
  const int started = BSDStartup(leave_open ? 1 : 0);
  if (started == 0) return true;
  Trace(trace::kError, "Init: BSDStartup failed, rc = %ld", static_cast<long>(started));
  _error.Set(stream_error::kSocketStartup, started);
  return false;
}

void CSockLib::Fini() {
  BSDCleanup(0);
  Trace(trace::kEvent, "bytes_written = %lu, bytes_read = %lu", _bytes_written, _bytes_read);
  _bytes_written = _bytes_read = 0;
  _socket = {};
}

bool CSockLib::Connect(const CSServerAddrCache& address, uint16_t port) {
  _serverAddrCache = address;
  _serverAddrCache.SetPort(port);
  return Connect({}, port, {});
}

bool CSockLib::Connect(const std::string& host, uint16_t port, const ClientEnd& client) {
  if (_socket) return false;
  Binding binding{client, {}, client.first_port};
  if (client.first_port != 0)
    binding.port += std::rand() % (client.last_port - client.first_port + 1);
  if (!client.ip_address.empty()) {
    const Addresses own = Resolve(client.ip_address, AF_UNSPEC);
    if (own.empty()) {
      Trace(trace::kError, "Connect: getaddrinfo failed on client ip %s",
            client.ip_address.c_str());
      return false;
    }
    binding.local = own.front();
  }

  Addresses servers = {_serverAddrCache};
  if (_serverAddrCache._len == 0) {
    servers = Resolve(host.empty() ? kDefaultHost : host, binding.local._addr.ss_family);
    if (servers.empty()) Trace(trace::kError, "Connect: getaddrinfo failed");
    for (CSServerAddrCache& server : servers) server.SetPort(port);
  }
  if (servers.empty() || !ConnectFromEachPort(servers, binding)) return false;
  if (_last_write == 0) _last_write = UTLog::getCurrentTime();
  return true;
}

CSockLib::Addresses CSockLib::Resolve(const std::string& host, int family) {
  Addresses addresses;
  const int result = ForEachTcpAddress(host.c_str(), family, 0, [&](const addrinfo& found) {
    addresses.emplace_back().copy(found.ai_addr, found.ai_addrlen);
  });
  if (addresses.empty()) _error.Set(stream_error::kUnknownHost, result, host);
  return addresses;
}

bool CSockLib::ConnectFromEachPort(const Addresses& servers, Binding binding) {
  const Clock::time_point start = Clock::now();
  const uint16_t starting_port = binding.port;
  while (true) {
    const Attempt outcome = ConnectToEach(servers, binding, start);
    if (outcome != Attempt::kPortTaken || starting_port == 0) return outcome == Attempt::kConnected;
    const ClientEnd& client = binding.client;
    binding.port = binding.port == client.last_port ? client.first_port : binding.port + 1;
    if (binding.port == starting_port) {
      GiveUp("Connect: bind failed on all ports", stream_error::kBind);
      return false;
    }
  }
}

// Only the last attempt's error survives.
CSockLib::Attempt CSockLib::ConnectToEach(const Addresses& servers, const Binding& binding,
                                          Clock::time_point start) {
  bool port_taken = false;
  for (const CSServerAddrCache& server : servers) {
    _error.Clear();
    const Attempt attempt = ConnectTo(server, binding);
    if (attempt == Attempt::kConnected) {
      _serverAddrCache = server;
      return attempt;
    }
    port_taken = attempt == Attempt::kPortTaken;
    if (!_callbacks.ContinueWaiting())
      return GiveUp("Connect: cancelled", stream_error::kCancelled);
    if (_timeout != 0) {
      const auto seconds = [](Clock::time_point time) {
        return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
      };
      Trace(trace::kDetail, "Connect: start_time = %ld, cur_time = %ld, _timeout = %u",
            seconds(start), seconds(Clock::now()), _timeout);
    }
    if (Expired(start)) return GiveUp("Connect: timed out", stream_error::kConnectTimeout);
  }
  return port_taken ? Attempt::kPortTaken : Attempt::kRefused;
}

CSockLib::Attempt CSockLib::ConnectTo(const CSServerAddrCache& server, const Binding& binding) {
  const int family = server._addr.ss_family;
  UniqueFd candidate(socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!candidate) {  // the host's next address may be of a family that this system does have
    _error.Set(stream_error::kCreateSocket, BSDGetLastError());
    Trace(trace::kError, "Connect: socket failed");
    return Attempt::kRefused;
  }
  if (!Bind(candidate.get(), family, binding)) return Attempt::kPortTaken;

  Trace(trace::kDetail, "Connect: attempting to connect");
  if (!osConnect(candidate.get(), server)) {
    Trace(trace::kError, "Connect: connect failed or timed-out");
    return _error.GetSystemCode() == EADDRINUSE ? Attempt::kPortTaken : Attempt::kRefused;
  }
  // The layers above gather their writes themselves, and wait for the answer to each flush.
  const int on = 1;
  setsockopt(candidate.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  _socket = std::move(candidate);
  return Attempt::kConnected;
}

bool CSockLib::Bind(int socket, int family, const Binding& binding) {
  CSServerAddrCache local = binding.local;
  if (local._len == 0 && binding.port == 0) return true;
  if (local._len != 0) {
    Trace(trace::kDetail, "Connect: binding to client ip %s", binding.client.ip_address.c_str());
  } else {  // all zeros is the wildcard
    local._addr.ss_family = static_cast<sa_family_t>(family);
    local._len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  }
  if (binding.port != 0) Trace(trace::kDetail, "Connect: binding to client port %d", binding.port);
  local.SetPort(binding.port);
  if (bind(socket, local.address(), local._len) == 0) return true;
  _error.Set(stream_error::kConnect, BSDGetLastError());
  Trace(trace::kError, "Connect: failed to bind client socket (err=%d)", _error.GetSystemCode());
  return false;
}

bool CSockLib::osConnect(int socket, const CSServerAddrCache& server) {
  if (unix_connect(socket, server.address(), server._len, kNoTimeLimit) == 0) return true;
  _error.Set(stream_error::kConnect, BSDGetLastError());
  Trace(trace::kError, "osConnect: connect failed, err = %d", _error.GetSystemCode());
  return false;
}

CSockLib::Attempt CSockLib::GiveUp(const char* reason, ss_error_code code) {
  Trace(code == stream_error::kCancelled ? trace::kCancel : trace::kError, reason);
  _error.Clear();  // of the failed attempt, which would hide the reason
  _error.Set(code);
  return Attempt::kGiveUp;
}

bool CSockLib::Shutdown() {
  Trace(trace::kDetail, "Shutdown");
  const UniqueFd closing = std::move(_socket);
  if (!closing || shutdown(closing.get(), SHUT_RD) == 0) return true;
  Trace(trace::kError, "Shutdown: shutdown returned %d (%d)", -1, BSDGetLastError());
  return false;
}

// The socket is waited for only when it has no room or no bytes, which spares a call for each
// transfer.
size_t CSockLib::Send(ByteView bytes) {
  while (true) {
    Trace(trace::kDetail, "Send: calling send (len=%zu)", bytes.size());
    const ssize_t count = unix_send(_socket.get(), bytes, MSG_DONTWAIT);
    const int failure = count < 0 ? BSDGetLastError() : 0;
    Trace(trace::kDetail, "Send: send returned %zd (%d)", count, failure);
    if (failure == EAGAIN) {
      if (sendRecvLoop(/*sending=*/true, bytes.size())) continue;
    } else if (failure != 0) {
      _error.Set(stream_error::kWrite, failure, std::ssize(bytes));
    } else {
      _bytes_written += count;
      _last_write = UTLog::getCurrentTime();
      return count;
    }
    return kStreamFailure;
  }
}

size_t CSockLib::Recv(MutableByteView buffer) {
  while (true) {
    Trace(trace::kDetail, "Recv: calling recv (len=%zu)", buffer.size());
    const ssize_t count = unix_recv(_socket.get(), buffer, MSG_DONTWAIT);
    const int failure = count < 0 ? BSDGetLastError() : 0;
    Trace(trace::kDetail, "Recv: recv returned %zd (%d)", count, failure);
    if (failure == EAGAIN) {
      if (sendRecvLoop(/*sending=*/false, buffer.size())) continue;
    } else if (failure != 0) {
      _error.Set(stream_error::kRead, failure, std::ssize(buffer));
    } else {
      _bytes_read += count;
      return count;
    }
    return kStreamFailure;
  }
}

// True once the socket is ready. A closed one is, so that the transfer itself reports it.
// With a blocking callback the wait goes in short steps, so that the owner hears of it often:
// the synchronization client writes its NOOP commands while it waits for an answer, and with a
// time-out of a second or two they must go out well before the time runs out.
bool CSockLib::sendRecvLoop(bool sending, size_t length) {
  const Clock::time_point start = Clock::now();
  while (_socket) {
    const int step_ms = _callbacks.IsBlocking()
                            ? static_cast<int>(std::min<uint32_t>(_timeout, INT_MAX / 1000) * 1000)
                            : kCallbackStepMs;
    Trace(trace::kDetail, "sendRecvLoop: calling select (timeout=%d ms)", step_ms);
    pollfd wait{_socket.get(), static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    const int ready = unix_poll({&wait, 1}, step_ms == 0 ? kNoTimeLimit : step_ms);
    if (ready < 0) _error.Set(stream_error::kWait, BSDGetLastError());
    Trace(trace::kDetail, "sendRecvLoop: select returned %d", ready);
    if (ready != 0) return ready > 0;

    if (Expired(start)) {
      Trace(trace::kError, "sendRecvLoop: timed out");
      _error.Set(sending ? stream_error::kWriteTimeout : stream_error::kReadTimeout, 0,
                 static_cast<int64_t>(length));
      return false;
    }
    if (!_callbacks.ContinueWaiting()) {
      Trace(trace::kCancel, "sendRecvLoop: cancelled");
      _error.Set(stream_error::kCancelled);
      return false;
    }
  }
  return true;
}

bool CSockLib::Expired(Clock::time_point start) const {
  return _timeout != 0 && Clock::now() - start >= std::chrono::seconds(_timeout);
}

}  // namespace admintool
