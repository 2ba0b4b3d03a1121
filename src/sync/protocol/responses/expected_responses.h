// Where a sender notes the response it now expects. The conversation's response queue implements
// it; the entry it returns is the caller's to fill in (a handler, say).
#pragma once

#include <cstdint>

#include "sync/download/protocol_ids.h"

namespace admintool::sync {

class ResponseQueueItem;

class ExpectedResponses {
 public:
  // Queues {id, handle, no handler, not always called}; null, after a report, when it is full.
  virtual ResponseQueueItem* Expect(TVProtocolCmdId id, uint16_t handle) = 0;

 protected:
  ~ExpectedResponses() = default;
};

}  // namespace admintool::sync
