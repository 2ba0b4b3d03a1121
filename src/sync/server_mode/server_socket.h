// The socket of one server-mode connection, shared by whoever writes to it: the connection's
// reader thread (answers), the worker's event listener (events) and the queued requests of the
// connection. Each holds a std::shared_ptr, so the socket outlives its reader while a request of
// its connection is still queued or running.
//
// A writer holds the write lock for the whole of one answer or event, so that lines of different
// writers never interleave. The lock is recursive for its holder. Only the reader thread receives
// and closes; any holder may shut the socket down, which wakes the reader and any writer.
//
// A client that stops reading fills the socket's buffers, and a writer would then wait for it
// with the write lock held, and the worker, the reader or the shutdown behind it. So a send fails
// once the client has taken no byte of it for the send patience, as a broken connection does.
#pragma once

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/bytes.h"
#include "base/thread/mutex.h"
#include "net/sockets/socket.h"
#include "net/sockets/system_calls.h"

namespace admintool::sync {

class SyncServerSocket final : public Socket {
 public:
  static std::shared_ptr<SyncServerSocket> AllocSocket() {
    return std::make_shared<SyncServerSocket>();
  }

  std::unique_lock<RecursiveMutex> LockForWrite() { return std::unique_lock(_writeMutex); }

  static constexpr std::chrono::milliseconds kDefaultSendPatience{30000};

  // For every socket from now on; tests shorten it.
  static void SetSendPatience(std::chrono::milliseconds patience) { s_patience = patience; }

  // The caller holds the write lock. False when the socket is closed or took less than all.
  // Closing needs the write lock too, so the descriptor stays while the send waits.
  bool SendAll(ByteView bytes) {
    if (_closed) return false;
    while (!bytes.empty()) {
      const ssize_t count = unix_send(getSocket(), bytes, MSG_DONTWAIT);
      if (count > 0) {
        bytes = bytes.subspan(static_cast<size_t>(count));
      } else if ((count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) && AwaitRoom()) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

  // Both directions, unless it is closed already.
  void ShutdownBoth() {
    const std::lock_guard state(_stateMutex);
    if (!_closed && !is_closed()) shutdown(SHUTDOWN_BOTH);
  }

  // The reader thread, at its end.
  void CloseConnection() {
    const auto write = LockForWrite();
    const std::lock_guard state(_stateMutex);
    if (_closed) return;
    if (!is_closed()) shutdown(SHUTDOWN_BOTH);
    close();
    _closed = true;
  }

 private:
  // Until the socket takes more, is shut down or fails: false when the patience ran out first.
  bool AwaitRoom() const {
    pollfd room{getSocket(), POLLOUT, 0};
    return unix_poll({&room, 1}, static_cast<int>(s_patience.load().count())) > 0;
  }

  static inline std::atomic<std::chrono::milliseconds> s_patience{kDefaultSendPatience};

  RecursiveMutex _writeMutex;
  Mutex _stateMutex;
  bool _closed = false;
};

using ServerSocketRef = std::shared_ptr<SyncServerSocket>;

}  // namespace admintool::sync
