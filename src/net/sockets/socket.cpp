#include "net/sockets/socket.h"

#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include "net/sockets/system_calls.h"
#include "net/sockets/tcp_util.h"

namespace admintool {
namespace {

// Runs a call that fills in an address, which is kept only when the call succeeds.
template <typename Call>
auto WithAddress(IPAddress& address, Call call) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  auto* const raw = reinterpret_cast<sockaddr*>(&storage);
  const auto result = call(raw, &length);
  if (result >= 0) address = IPAddress(raw, length);
  return result;
}

Socket::a_socket_type TypeOf(int family, int type, int protocol) {
  if (family == AF_UNIX) return type == SOCK_STREAM ? Socket::SOCK_UD : Socket::SOCK_UNKNOWN;
  if (protocol == IPPROTO_TCP) return Socket::SOCK_TCP;
  return protocol == IPPROTO_UDP ? Socket::SOCK_UDP : Socket::SOCK_UNKNOWN;
}

}  // namespace

bool Socket::init(a_socket_type type, bool use_ipv6) {
  if (use_ipv6 && !TcpUtil::IsIPv6Supported()) return false;
  if (type == SOCK_UDP) return init(GET_AF_INET(use_ipv6), SOCK_DGRAM, IPPROTO_UDP);
  if (type == SOCK_TCP) return init(GET_AF_INET(use_ipv6), SOCK_STREAM, IPPROTO_TCP);
  return type == SOCK_UD && init(AF_UNIX, SOCK_STREAM, 0);
}

bool Socket::init(int family, int type, int protocol) {
  init(UniqueFd(socket(family, type | SOCK_CLOEXEC, protocol)), TypeOf(family, type, protocol),
       family == AF_INET6);
  return !is_closed();
}

void Socket::init(UniqueFd descriptor, a_socket_type type, bool is_ipv6) {
  _sock = std::move(descriptor);
  _type = type;
  _isv6 = is_ipv6;
  _blocking = true;
}

ssize_t Socket::recv(MutableByteView buffer) { return unix_recv(getSocket(), buffer); }

ssize_t Socket::recv(MutableByteView buffer, IPAddress& from) {
  return WithAddress(
      from, [&](auto... address) { return unix_recvfrom(getSocket(), buffer, address...); });
}

ssize_t Socket::send(ByteView bytes, const IPAddress& to) {
  return unix_sendto(getSocket(), bytes, to.address(), to.length());
}

ssize_t Socket::recv(MutableByteView buffer, sockaddr_storage* from, socklen_t* length) {
  return unix_recvfrom(getSocket(), buffer, reinterpret_cast<sockaddr*>(from), length);
}

ssize_t Socket::send(ByteView bytes, const sockaddr_storage* to, socklen_t length) {
  return unix_sendto(getSocket(), bytes, reinterpret_cast<const sockaddr*>(to), length);
}

ssize_t Socket::send_with_yield(ByteView bytes, const Yield& yield) {
  return SendAll(bytes, yield, [this] {
    bool read = false;
    bool write = true;
    return select(read, write, UINT32_MAX) >= 0;
  });
}

ssize_t Socket::SendAll(ByteView bytes, const Yield& yield, const Yield& await_room) {
  for (size_t sent = 0;;) {
    const ssize_t count = unix_send(getSocket(), bytes.subspan(sent));
    if (count < 0 && errno != EAGAIN) return -1;
    sent += std::max<ssize_t>(count, 0);
    if (sent == bytes.size()) return std::ssize(bytes);
    if (!yield && !await_room()) return -1;
    if (yield && !yield()) {
      errno = EAGAIN;
      return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    }
  }
}

int Socket::shutdown(a_socket_shutdown_flag which) {
  static constexpr int kHow[] = {SHUT_WR, SHUT_RD, SHUT_RDWR};
  return ::shutdown(getSocket(), kHow[which]);
}

int Socket::bind(const IPAddress& address) {
  return ::bind(getSocket(), address.address(), address.length());
}

int Socket::listen(int backlog) { return ::listen(getSocket(), backlog); }

int Socket::accept(IPAddress& peer, Socket& new_socket) {
  UniqueFd accepted(
      WithAddress(peer, [&](auto... address) { return unix_accept(getSocket(), address...); }));
  if (!accepted) return -1;
  new_socket.init(std::move(accepted), _type, peer.isIPv6());
  return 0;
}

int Socket::connect(const IPAddress& address) {
  if (address.isValid())
    return unix_connect(getSocket(), address.address(), address.length(), kNoTimeLimit);
  errno = EINVAL;
  return -1;
}

int Socket::getsockname(IPAddress& address) {
  return WithAddress(address, [&](auto... raw) { return ::getsockname(getSocket(), raw...); });
}

int Socket::getpeername(IPAddress& address) {
  return WithAddress(address, [&](auto... raw) { return ::getpeername(getSocket(), raw...); });
}

int Socket::setsockopt(int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(getSocket(), level, name, value, length);
}

int Socket::getsockopt(int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(getSocket(), level, name, value, length);
}

int Socket::add_membership(const IPAddress& group, const IPAddress& interface) {
  if (_isv6 && group.isIPv6()) {
    const ipv6_mreq request{group.ipv6(), interface.getScopeId()};
    if (SetFlag(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 0) != 0) return -1;
    return setsockopt(IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request);
  }
  const ip_mreq request{{htonl(group.ipv4().value_or(INADDR_NONE))},
                        {htonl(interface.ipv4().value_or(INADDR_NONE))}};
  return setsockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
}

int Socket::set_blocking_state(bool blocking) {
  _blocking = blocking;
  int non_blocking = !blocking;
  return unix_ioctl(getSocket(), FIONBIO, &non_blocking);
}

int Socket::set_Nagle_algorithm(int value) { return SetFlag(IPPROTO_TCP, TCP_NODELAY, value); }

std::string_view Socket::get_class() { return TcpUtil::GetClass(IPAddress(*this)); }

UTErrorCode Socket::getLastError() { return UTErrorCode::FromErrno(); }

int Socket::select(bool& read, bool& write, uint32_t microseconds) const {
  pollfd wait{getSocket(), static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
  const int ready = unix_poll({&wait, 1}, static_cast<int>(microseconds / 1000));
  if (ready < 0 || (wait.revents & (POLLERR | POLLNVAL)) != 0) return -1;
  read = read && (wait.revents & (POLLIN | POLLHUP)) != 0;
  write = write && (wait.revents & POLLOUT) != 0;
  return ready;
}

}  // namespace admintool
