// The queue of server-mode requests, shared by the service's reader threads (which append
// requests and remove those not yet started) and the worker (which takes the head, serves it and
// removes it when it is finished). Every access holds the queue lock. The lock may be held while
// a socket's write lock is taken, never the other way round: a reader writes SA under it, so no
// event of a request can overtake its acknowledgement.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/thread/mutex.h"
#include "sync/server_mode/server_socket.h"

namespace admintool::sync {

enum SyncQueueItemType : uint32_t { SQIT_SYNC = 0, SQIT_SHUTDOWN = 1 };

struct SyncQueueItem {
  std::array<char, 5> _handle{};
  ServerSocketRef _cliSocket;  // null for a shutdown entry
  uint32_t _verbosity = 0;
  uint32_t _connNum = 0;
  uint32_t _connID = 0;
  SyncQueueItemType _itemType = SQIT_SYNC;
  bool _inUse = false;
  std::optional<std::string> _syncName;
  std::optional<std::string> _extraOpts;  // may hold passwords: wiped when freed

  std::string_view Handle() const { return {_handle.data(), 4}; }
  bool Is(uint32_t connNum, std::string_view handle) const {
    return _itemType == SQIT_SYNC && _connNum == connNum && Handle() == handle;
  }
  SyncQueueItem() = default;
  SyncQueueItem(const SyncQueueItem&) = delete;
  SyncQueueItem& operator=(const SyncQueueItem&) = delete;
  ~SyncQueueItem();
};

class SyncServerQueue {
 public:
  std::unique_lock<Mutex> Lock() { return std::unique_lock(_queueMutex); }

  // The operations below expect the lock to be held.
  void Append(std::unique_ptr<SyncQueueItem> item) {
    _items.push_back(std::move(item));
    _appended.notify_all();
  }
  // Waits, with the lock given back meanwhile, until an entry is appended or the time is up.
  void WaitForEntry(std::unique_lock<Mutex>& lock, std::chrono::milliseconds timeout) {
    _appended.wait_for(lock, timeout, [this] { return !_items.empty(); });
  }
  // The head entry, marked in use; null for an empty queue.
  SyncQueueItem* TakeHead();
  SyncQueueItem* Head() { return _items.empty() ? nullptr : _items.front().get(); }
  // Removes the first entry of that connection and handle unless it is in use. False when there
  // is none that may be removed.
  bool RemoveNotStarted(uint32_t connNum, std::string_view handle);
  // The head is no longer in use; the first entry that carries its connection and handle and is
  // not in use is removed. Nothing happens on an empty queue.
  void RemoveFinished();
  bool Empty() const { return _items.empty(); }
  size_t Size() const { return _items.size(); }

 private:
  Mutex _queueMutex;
  std::condition_variable_any _appended;
  std::list<std::unique_ptr<SyncQueueItem>> _items;
};

}  // namespace admintool::sync
