#include "sync/protocol/responses/response_queue.h"

#include "messages/sync.h"
#include "sync/report/sync_error.h"

namespace admintool::sync {

ResponseQueue::ResponseQueue(uint16_t size)
    : _respList(std::make_unique<ResponseQueueItem[]>(size)), _respListSize(size) {}

void ResponseQueue::Reset() {
  for (uint16_t i = 0; i < _respListSize; ++i) _respList[i].Clear();
  _nextInsertItem = 0;
  _nextRemoveItem = 0;
}

ResponseQueueItem* ResponseQueue::Expect(TVProtocolCmdId id, uint16_t handle) {
  ResponseQueueItem item;
  item._cmdId = id;
  item._cmdHdl = handle;
  return AddResponse(item);
}

ResponseQueueItem* ResponseQueue::AddResponse(const ResponseQueueItem& item) {
  if (_nextInsertItem >= _respListSize) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncResponseQueueFull, 1299, _respListSize);
    return nullptr;
  }
  ResponseQueueItem* slot = &_respList[_nextInsertItem++];
  *slot = item;
  return slot;
}

ResponseQueueItem* ResponseQueue::RemoveResponse() {
  return IsEmpty() ? nullptr : &_respList[_nextRemoveItem++];
}

ResponseQueueItem* ResponseQueue::PeekResponse() {
  return IsEmpty() ? nullptr : &_respList[_nextRemoveItem];
}

const ResponseQueueItem* ResponseQueue::At(uint16_t index) const {
  return index < _nextInsertItem ? &_respList[index] : nullptr;
}

}  // namespace admintool::sync
