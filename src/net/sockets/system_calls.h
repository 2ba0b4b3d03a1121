// The socket calls of the system, repeated when a signal interrupts them. They return what the
// system's do, raise no SIGPIPE, and make descriptors that a started program does not inherit.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <span>

#include "base/bytes.h"
#include "base/function_ref.h"

namespace admintool {

inline constexpr int kNoTimeLimit = -1;

// A signal does not lengthen the wait.
int unix_poll(std::span<pollfd> descriptors, int milliseconds);
int unix_select(int count, fd_set* read, fd_set* write, fd_set* error, timeval* limit);
int unix_ioctl(int socket, unsigned long request, void* argument);

ssize_t unix_recv(int socket, MutableByteView buffer, int flags = 0);
ssize_t unix_send(int socket, ByteView bytes, int flags = 0);
ssize_t unix_sendto(int socket, ByteView bytes, const sockaddr* to, socklen_t length);
// These two first wait for something to receive, even on a socket that does not block.
ssize_t unix_recvfrom(int socket, MutableByteView buffer, sockaddr* from, socklen_t* length);
ssize_t unix_recvmsg(int socket, msghdr* message, int flags);

int unix_accept(int socket, sockaddr* peer, socklen_t* length);
// Gives up repeating after `milliseconds`. A socket that is already connected counts as success.
int unix_connect(int socket, const sockaddr* address, socklen_t length, int milliseconds);

// The socket library's start and end, which this system does not need: the start answers 0
// (success) and the end does nothing.
int BSDStartup(int leave_open);
void BSDCleanup(int leave_open);
// The calling thread's last system error.
int BSDGetLastError();

constexpr int GET_AF_INET(bool ipv6) { return ipv6 ? AF_INET6 : AF_INET; }

// Visits the TCP addresses of a host, in the resolver's order. Returns getaddrinfo's result.
int ForEachTcpAddress(const char* host, int family, int flags,
                      FunctionRef<void(const addrinfo&)> visit);

}  // namespace admintool
