// The socket of one server-mode connection, shared by whoever writes to it: the connection's
// reader thread (answers), the worker's event listener (events) and the queued requests of the
// connection. Each holds a std::shared_ptr, so the socket outlives its reader while a request of
// its connection is still queued or running.
//
// A writer holds the write lock for the whole of one answer or event, so that lines of different
// writers never interleave. The lock is recursive for its holder. Only the reader thread receives
// and closes; any holder may shut the socket down, which wakes the reader.
#pragma once

#include <memory>
#include <mutex>

#include "base/bytes.h"
#include "base/thread/mutex.h"
#include "net/sockets/socket.h"

namespace admintool::sync {

class SyncServerSocket final : public Socket {
 public:
  static std::shared_ptr<SyncServerSocket> AllocSocket() {
    return std::make_shared<SyncServerSocket>();
  }

  std::unique_lock<RecursiveMutex> LockForWrite() { return std::unique_lock(_writeMutex); }

  // The caller holds the write lock. False when the socket is closed or took less than all.
  // Closing needs the write lock too, so the descriptor stays while the send waits.
  bool SendAll(ByteView bytes) {
    if (_closed) return false;
    return send(bytes) == static_cast<ssize_t>(bytes.size());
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
  RecursiveMutex _writeMutex;
  Mutex _stateMutex;
  bool _closed = false;
};

using ServerSocketRef = std::shared_ptr<SyncServerSocket>;

}  // namespace admintool::sync
