// The responses a conversation expects, in the order the commands went out, and the state of the
// loop that reads them back.
//
// The queue is a fixed array filled by the command senders (through ExpectedResponses) and emptied
// by the response loop; Reset clears it before each conversation. Entries stay where they are until
// the next Reset, so a pointer to one is valid for the whole conversation. A full queue refuses the
// entry after a report; no conversation of the client comes near the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sync/download/protocol_ids.h"
#include "sync/protocol/responses/expected_responses.h"

namespace admintool::sync {

class SyncConversation;
class TVResponseReader;
struct DbsyncSyncCmd;
struct ResponseHandlerInfo;

// A handler of the conversation; false when the response could not be dealt with (the handler has
// raised the state then).
using ResponseHandler = bool (SyncConversation::*)(TVResponseReader*, ResponseHandlerInfo*);

// How a handler is named in a restartable download file.
enum ResponseHandlerCode : uint8_t {
  kHandlerNone = 0,
  kHandlerCheckSubOffsets = 1,
  kHandlerDoApplyUpload = 2,
  kHandlerDoGenDownload = 3,
  kHandlerGetDnldFileInfo = 4,
  kHandlerHello = 5,
  kHandlerReconnectId = 6,
  kHandlerStartActions = 7,
  kHandlerEndActions = 8,
};

inline constexpr uint16_t kEmptyEntryHandle = 65535;

class ResponseQueueItem {
 public:
  void Clear() { *this = ResponseQueueItem(); }

  TVProtocolCmdId _cmdId = TVCMD_NULL;
  uint16_t _cmdHdl = kEmptyEntryHandle;
  ResponseHandler _handler = nullptr;
  bool _alwaysCall = false;
  // Where an interrupted download response goes on: the chunk and the bytes of it received.
  uint32_t _nextChunkNeeded = 0;
  uint16_t _bytesReceived = 0;
};

class ResponseQueue final : public ExpectedResponses {
 public:
  explicit ResponseQueue(uint16_t size);
  ResponseQueue(const ResponseQueue&) = delete;
  ResponseQueue& operator=(const ResponseQueue&) = delete;

  void Reset();
  ResponseQueueItem* Expect(TVProtocolCmdId id, uint16_t handle) override;
  // Queues a copy of `item`; null, after a report, when the queue is full.
  ResponseQueueItem* AddResponse(const ResponseQueueItem& item);

  bool IsEmpty() const { return _nextRemoveItem == _nextInsertItem; }
  // The next entry, which leaves the queue; null when none is left.
  ResponseQueueItem* RemoveResponse();
  // The next entry without taking it; null when none is left.
  ResponseQueueItem* PeekResponse();
  uint16_t Count() const { return static_cast<uint16_t>(_nextInsertItem - _nextRemoveItem); }
  uint16_t Capacity() const { return _respListSize; }
  // Every entry queued since the last Reset, taken or not, in order.
  const ResponseQueueItem* At(uint16_t index) const;
  uint16_t Queued() const { return _nextInsertItem; }
  // The index of the entry that RemoveResponse takes next.
  uint16_t NextIndex() const { return _nextRemoveItem; }

 private:
  std::unique_ptr<ResponseQueueItem[]> _respList;
  uint16_t _nextInsertItem = 0;
  uint16_t _nextRemoveItem = 0;
  uint16_t _respListSize;
};

// The severity a response loop has reached; it only ever rises.
enum ResponseHandlerState : uint8_t {
  RHS_PROCESSING = 0,
  RHS_ERROR_CONTINUE_READING = 1,  // read on, skipping the rest of each response
  RHS_ERROR_STOP_READING = 2,      // read nothing more
};

struct ResponseHandlerInfo {
  void EscalateState(ResponseHandlerState to) {
    if (to > state) state = to;
  }

  ResponseHandlerState state = RHS_PROCESSING;
  ResponseQueueItem* expected = nullptr;
  uint16_t retcode = 0;  // a result a handler forces (248 after a rejected login), else 0
  const DbsyncSyncCmd* syncCmd = nullptr;
  bool needSchema = false;  // further NO_SCHEMA answers are ignored until the schema is accepted
};

}  // namespace admintool::sync
