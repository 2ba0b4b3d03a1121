#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/failure/error_code.h"
#include "base/files/unique_fd.h"
#include "net/sockets/ip_address.h"

namespace admintool {

// Owns one socket. Unless stated otherwise an operation returns what the system call does, with the
// cause of -1 in getLastError. One thread at a time may use it, though another may shut it down.
class Socket {
 public:
  enum a_socket_type { SOCK_UNKNOWN = 0, SOCK_UDP = 1, SOCK_TCP = 2, SOCK_UD = 3 };
  enum a_socket_shutdown_flag { SHUTDOWN_SEND = 0, SHUTDOWN_RECV = 1, SHUTDOWN_BOTH = 2 };

  // Asked when the socket takes no more for now; false stops the sending.
  using Yield = std::function<bool()>;

  Socket() = default;
  // A socket that could not be made is closed.
  Socket(a_socket_type type, bool use_ipv6) { init(type, use_ipv6); }
  Socket(Socket&&) = default;
  Socket& operator=(Socket&&) = default;
  virtual ~Socket() = default;

  // IPv6 needs TcpUtil::Init first.
  bool init(a_socket_type type, bool use_ipv6);
  bool init(int family, int type, int protocol);
  void init(UniqueFd descriptor, a_socket_type type, bool is_ipv6);

  virtual ssize_t recv(MutableByteView buffer);
  virtual ssize_t recv(MutableByteView buffer, IPAddress& from);
  // Sends everything, waiting as long as that takes.
  virtual ssize_t send(ByteView bytes) { return send_with_yield(bytes, nullptr); }
  virtual ssize_t send(ByteView bytes, const IPAddress& to);
  // When `yield` stops it: the count so far, or -1 with EAGAIN if that is none.
  virtual ssize_t send_with_yield(ByteView bytes, const Yield& yield);
  // The same in the system's address layout; `length` is in and out for recv.
  virtual ssize_t recv(MutableByteView buffer, sockaddr_storage* from, socklen_t* length);
  virtual ssize_t send(ByteView bytes, const sockaddr_storage* to, socklen_t length);

  virtual int shutdown(a_socket_shutdown_flag which);
  virtual void close() { _sock.reset(); }

  virtual int bind(const IPAddress& address);
  virtual int listen(int backlog);
  virtual int accept(IPAddress& peer, Socket& new_socket);
  virtual int connect(const IPAddress& address);
  virtual int getsockname(IPAddress& address);
  virtual int getpeername(IPAddress& address);

  virtual int setsockopt(int level, int name, const void* value, socklen_t length);
  virtual int getsockopt(int level, int name, void* value, socklen_t* length);
  virtual int allow_broadcast() { return SetFlag(SOL_SOCKET, SO_BROADCAST, 1); }
  virtual int add_membership(const IPAddress& group, const IPAddress& interface);
  virtual int set_blocking_state(bool blocking);
  // Sets TCP_NODELAY to `value` as it is.
  virtual int set_Nagle_algorithm(int value);

  // The class of the socket's own address, as TcpUtil::GetClass gives it.
  virtual std::string_view get_class();
  virtual UTErrorCode getLastError();

  // Waits for the directions that are set, and leaves set those that are ready. 0 at the time-out,
  // and -1 also when the socket has an error.
  int select(bool& read, bool& write, uint32_t microseconds) const;

  int getSocket() const { return _sock.get(); }
  // The same descriptor.
  bool operator==(const Socket& other) const { return getSocket() == other.getSocket(); }
  a_socket_type getType() const { return _type; }
  bool is_tcp() const { return _type == SOCK_TCP; }
  bool is_udp() const { return _type == SOCK_UDP; }
  bool isIPv6() const { return _isv6; }
  bool is_closed() const { return !_sock; }
  bool get_blocking_state() const { return _blocking; }

 protected:
  // The loop of send_with_yield. `await_room` stands in for a missing `yield`; false fails the
  // send.
  ssize_t SendAll(ByteView bytes, const Yield& yield, const Yield& await_room);

 private:
  int SetFlag(int level, int name, int value) {
    return setsockopt(level, name, &value, sizeof value);
  }

  UniqueFd _sock;
  a_socket_type _type = SOCK_UNKNOWN;
  bool _isv6 = false;
  bool _blocking = true;
};

class UdpSocket : public Socket {
 public:
  explicit UdpSocket(bool use_ipv6) : Socket(SOCK_UDP, use_ipv6) {}
  static constexpr uint32_t get_max_msg_size() { return UINT32_MAX; }
};

}  // namespace admintool
