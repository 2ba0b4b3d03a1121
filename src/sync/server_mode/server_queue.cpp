/*
 * Hands out the head request, marks it in use and removes entries; the callers hold the queue lock
 * throughout, and erasing an entry frees it, which also wipes its option text.
 */
#include "sync/server_mode/server_queue.h"

#include "base/text/wipe.h"

namespace admintool::sync {

SyncQueueItem::~SyncQueueItem() {
  if (_extraOpts) Wipe(*_extraOpts);
}

SyncQueueItem* SyncServerQueue::TakeHead() {
  SyncQueueItem* head = Head();
  // The mark makes RemoveNotStarted refuse this entry. Taking the head again before it is removed
  // returns the same entry.
  if (head != nullptr) head->_inUse = true;
  return head;
}

bool SyncServerQueue::RemoveNotStarted(uint32_t connNum, std::string_view handle) {
  for (auto at = _items.begin(); at != _items.end(); ++at) {
    if (!(*at)->Is(connNum, handle)) continue;
    if ((*at)->_inUse) return false;
    _items.erase(at);
    return true;
  }
  return false;
}

void SyncServerQueue::RemoveFinished() {
  SyncQueueItem* head = Head();
  if (head == nullptr) return;
  // Must be cleared before the search, which skips entries in use.
  head->_inUse = false;
  const uint32_t connNum = head->_connNum;
  const std::string handle(head->Handle());
  const SyncQueueItemType type = head->_itemType;
  for (auto at = _items.begin(); at != _items.end(); ++at) {
    const SyncQueueItem& item = **at;
    if (item._inUse || item._itemType != type || item._connNum != connNum ||
        item.Handle() != handle)
      continue;
    _items.erase(at);
    return;
  }
}

}  // namespace admintool::sync
