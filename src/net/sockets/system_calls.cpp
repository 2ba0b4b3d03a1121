#include "net/sockets/system_calls.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace admintool {
namespace {

class Deadline {
 public:
  explicit Deadline(int milliseconds)
      : limited_(milliseconds >= 0), end_(Clock::now() + std::chrono::milliseconds(milliseconds)) {}

  int remaining() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return limited_ ? static_cast<int>(std::max<int64_t>(left, 0)) : kNoTimeLimit;
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool limited_;
  Clock::time_point end_;
};

bool AwaitInput(int socket) {
  pollfd wait{socket, POLLIN, 0};
  return unix_poll({&wait, 1}, kNoTimeLimit) > 0;
}

// Kernels 2.6.0 to 2.6.12 refuse to connect to an address that has a scope.
bool KernelRefusesScopes() {
  utsname system{};
  int major = 0;
  int minor = 0;
  int patch = 0;
  return uname(&system) == 0 &&
         std::sscanf(system.release, "%d.%d.%d", &major, &minor, &patch) == 3 && major == 2 &&
         minor == 6 && patch <= 12;
}

}  // namespace

int BSDStartup(int /*leave_open*/) { return 0; }

void BSDCleanup(int /*leave_open*/) {}

int BSDGetLastError() { return errno; }

int unix_poll(std::span<pollfd> descriptors, int milliseconds) {
  const Deadline deadline(milliseconds);
  int ready = poll(descriptors.data(), descriptors.size(), milliseconds);
  while (ready < 0 && errno == EINTR)
    ready = poll(descriptors.data(), descriptors.size(), deadline.remaining());
  return ready;
}

int unix_select(int count, fd_set* read, fd_set* write, fd_set* error, timeval* limit) {
  return static_cast<int>(TEMP_FAILURE_RETRY(select(count, read, write, error, limit)));
}

int unix_ioctl(int socket, unsigned long request, void* argument) {
  return static_cast<int>(TEMP_FAILURE_RETRY(ioctl(socket, request, argument)));
}

ssize_t unix_recv(int socket, MutableByteView buffer, int flags) {
  return TEMP_FAILURE_RETRY(recv(socket, buffer.data(), buffer.size(), flags));
}

ssize_t unix_send(int socket, ByteView bytes, int flags) {
  return TEMP_FAILURE_RETRY(send(socket, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL));
}

ssize_t unix_sendto(int socket, ByteView bytes, const sockaddr* to, socklen_t length) {
  return TEMP_FAILURE_RETRY(sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, to, length));
}

ssize_t unix_recvfrom(int socket, MutableByteView buffer, sockaddr* from, socklen_t* length) {
  if (!AwaitInput(socket)) return -1;
  return TEMP_FAILURE_RETRY(recvfrom(socket, buffer.data(), buffer.size(), 0, from, length));
}

ssize_t unix_recvmsg(int socket, msghdr* message, int flags) {
  return AwaitInput(socket) ? TEMP_FAILURE_RETRY(recvmsg(socket, message, flags)) : -1;
}

int unix_accept(int socket, sockaddr* peer, socklen_t* length) {
  return static_cast<int>(TEMP_FAILURE_RETRY(accept4(socket, peer, length, SOCK_CLOEXEC)));
}

int unix_connect(int socket, const sockaddr* address, socklen_t length, int milliseconds) {
  sockaddr_in6 unscoped{};
  if (address->sa_family == AF_INET6 && length == sizeof unscoped && KernelRefusesScopes()) {
    std::memcpy(&unscoped, address, length);
    unscoped.sin6_scope_id = 0;
    address = reinterpret_cast<const sockaddr*>(&unscoped);
  }
  const Deadline deadline(milliseconds);
  while (connect(socket, address, length) != 0 && errno != EISCONN) {
    if (errno != EINTR || deadline.remaining() == 0) return -1;
  }
  return 0;
}

int ForEachTcpAddress(const char* host, int family, int flags,
                      FunctionRef<void(const addrinfo&)> visit) {
  const addrinfo hints{flags, family, SOCK_STREAM, IPPROTO_TCP};
  addrinfo* first = nullptr;
  const int result = getaddrinfo(host, nullptr, &hints, &first);
  if (result != 0) return result;
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(first, freeaddrinfo);
  for (const addrinfo* found = first; found != nullptr; found = found->ai_next) visit(*found);
  return 0;
}

}  // namespace admintool
