#include "net/sockets/timed_socket.h"

#include <utility>

#include "net/sockets/system_calls.h"

namespace admintool {
namespace {

constexpr uint32_t kStepMicroseconds = 250'000;

bool WouldWait() { return errno == EAGAIN || errno == EINPROGRESS || errno == EALREADY; }

}  // namespace

TimedSocket::TimedSocket(Socket socket, int32_t timeout)
    : Socket(std::move(socket)), _timeout(timeout) {
  Socket::set_blocking_state(false);
}

TimedSocket::Clock::time_point TimedSocket::Begin() {
  _timed_out = false;
  _saved_error_code = 0;
  return Clock::now();
}

template <typename Operation>
ssize_t TimedSocket::Repeat(Direction direction, Operation operation) {
  const Clock::time_point start = Begin();
  ssize_t result = operation();
  while (result < 0 && WouldWait() && _wait_for_activity(direction, start)) result = operation();
  return result;
}

ssize_t TimedSocket::recv(MutableByteView buffer) {
  return Repeat(kRead, [&] { return Socket::recv(buffer); });
}

// The plain form waits by itself, and without a limit.
ssize_t TimedSocket::recv(MutableByteView buffer, IPAddress& from) {
  return _wait_for_activity(kRead, Begin()) ? Socket::recv(buffer, from) : -1;
}

ssize_t TimedSocket::send(ByteView bytes, const IPAddress& to) {
  return Repeat(kWrite, [&] { return Socket::send(bytes, to); });
}

ssize_t TimedSocket::recv(MutableByteView buffer, sockaddr_storage* from, socklen_t* length) {
  return _wait_for_activity(kRead, Begin()) ? Socket::recv(buffer, from, length) : -1;
}

ssize_t TimedSocket::send(ByteView bytes, const sockaddr_storage* to, socklen_t length) {
  return Repeat(kWrite, [&] { return Socket::send(bytes, to, length); });
}

ssize_t TimedSocket::send_with_yield(ByteView bytes, const Yield& yield) {
  const auto await_room = [this] { return _wait_for_activity(kWrite, Clock::now()); };
  return Repeat(kWrite, [&] {
    const ssize_t result = SendAll(bytes, yield, await_room);
    if (_saved_error_code != 0) errno = _saved_error_code;  // a stalled send is not begun again
    return result;
  });
}

int TimedSocket::connect(const IPAddress& address) {
  const Clock::time_point start = Begin();
  const int limit = _timeout > 0 ? _timeout : kNoTimeLimit;
  if (unix_connect(getSocket(), address.address(), address.length(), limit) == 0) return 0;
  if (!WouldWait() || !_wait_for_activity(kEither, start)) return -1;
  IPAddress peer;
  if (getpeername(peer) == 0) return 0;
  _saved_error_code = ENOTCONN;
  return -1;
}

// False, with the cause saved, when the socket fails or the time is up before it is ready.
bool TimedSocket::_wait_for_activity(Direction direction, Clock::time_point start) {
  while (true) {
    bool read = (direction & kRead) != 0;
    bool write = (direction & kWrite) != 0;
    const int ready = select(read, write, kStepMicroseconds);
    if (ready > 0) return true;
    if (ready < 0) {
      socklen_t length = sizeof _saved_error_code;
      getsockopt(SOL_SOCKET, SO_ERROR, &_saved_error_code, &length);
      if (_saved_error_code == 0) _saved_error_code = EIO;
      return false;
    }
    _timed_out = _timeout > 0 && Clock::now() - start >= std::chrono::milliseconds(_timeout);
    if (_timed_out) {
      _saved_error_code = ETIMEDOUT;
      return false;
    }
  }
}

UTErrorCode TimedSocket::getLastError() {
  if (_saved_error_code == 0) return Socket::getLastError();
  return {UTErrorType::ET_OS, std::exchange(_saved_error_code, 0)};
}

}  // namespace admintool
