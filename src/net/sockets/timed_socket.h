#pragma once

#include <chrono>

#include "net/sockets/socket.h"

namespace admintool {

// Makes the operations of a socket that does not block wait, for a limited time. One that runs out
// of time gives -1, with didTimeout() and ETIMEDOUT.
class TimedSocket : public Socket {
 public:
  TimedSocket(Socket socket, int32_t timeout);

  ssize_t recv(MutableByteView buffer) override;
  ssize_t recv(MutableByteView buffer, IPAddress& from) override;
  using Socket::send;
  ssize_t send(ByteView bytes, const IPAddress& to) override;
  ssize_t recv(MutableByteView buffer, sockaddr_storage* from, socklen_t* length) override;
  ssize_t send(ByteView bytes, const sockaddr_storage* to, socklen_t length) override;
  ssize_t send_with_yield(ByteView bytes, const Yield& yield) override;
  int connect(const IPAddress& address) override;
  int set_blocking_state(bool /*blocking*/) override { return 0; }
  UTErrorCode getLastError() override;

  // In milliseconds; 0 or less for no limit.
  void setTimeout(int32_t timeout) { _timeout = timeout; }
  bool didTimeout() const { return _timed_out; }

 private:
  using Clock = std::chrono::steady_clock;
  enum Direction { kRead = 1, kWrite = 2, kEither = kRead | kWrite };

  Clock::time_point Begin();
  template <typename Operation>
  ssize_t Repeat(Direction direction, Operation operation);
  bool _wait_for_activity(Direction direction, Clock::time_point start);

  int32_t _timeout;
  bool _timed_out = false;
  int _saved_error_code = 0;  // takes the place of errno, once
};

}  // namespace admintool
