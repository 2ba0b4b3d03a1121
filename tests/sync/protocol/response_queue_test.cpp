// The queue of expected responses and the codes under which a restartable download file names
// the handlers.
#include "sync/protocol/responses/response_queue.h"

#include <gtest/gtest.h>

#include "sync/protocol/conversation/conversation.h"
#include "sync/protocol/protocol_peer.h"

namespace admintool::sync::test {
namespace {

// Collects the messages that the queue reports, so a test can tell a refusal with its report from
// a silent one.
class ResponseQueueTest : public ProtocolTest {
 protected:
  Messages messages_;
};

TEST_F(ResponseQueueTest, EntriesLeaveInOrderAndAResetEmptiesEverySlot) {
  ResponseQueue queue(3);
  ResponseQueueItem* first = queue.Expect(TVCMD_HELLO3, 7);
  ASSERT_NE(first, nullptr);
  // Set by hand so that the checks after Reset() have something to see cleared.
  first->_handler = &SyncConversation::handleHelloResponse;
  first->_nextChunkNeeded = 4;
  ASSERT_NE(queue.Expect(TVCMD_FLUSH, 8), nullptr);
  EXPECT_EQ(queue.Count(), 2);
  // The entry returned is the slot itself, not a copy, which is why `first` can still be read
  // after its removal and after the reset below.
  EXPECT_EQ(queue.RemoveResponse(), first);
  EXPECT_EQ(queue.PeekResponse()->_cmdHdl, 8);
  EXPECT_EQ(queue.RemoveResponse()->_cmdId, TVCMD_FLUSH);
  EXPECT_EQ(queue.RemoveResponse(), nullptr);

  queue.Reset();
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(first->_cmdId, TVCMD_NULL);
  EXPECT_EQ(first->_cmdHdl, kEmptyEntryHandle);
  EXPECT_EQ(first->_handler, nullptr);
  EXPECT_EQ(first->_nextChunkNeeded, 0u);
}

TEST_F(ResponseQueueTest, AFullQueueRefusesTheEntryWithAReport) {
  ResponseQueue queue(2);
  EXPECT_NE(queue.Expect(TVCMD_FLUSH, 1), nullptr);
  EXPECT_NE(queue.Expect(TVCMD_FLUSH, 2), nullptr);
  // Taking entries does not make room: the slots last until the next conversation.
  queue.RemoveResponse();
  // One of the two entries has been taken, yet the third is refused: capacity counts the entries
  // queued since the last reset, not those still waiting.
  EXPECT_EQ(queue.Expect(TVCMD_FLUSH, 3), nullptr);
  EXPECT_EQ(messages_.errors(), std::vector<uint32_t>{1299});
}

TEST_F(ResponseQueueTest, StoredHandlerCodesNameTheSameHandlersBack) {
  // The position gives the code, index 0 being code 1, so handleHelloResponse at index 4 has code
  // 5. Files store these codes, so reordering them would make a stored file name other handlers.
  const ResponseHandler stored[] = {
      &SyncConversation::handleCheckSubOffsetsResponse,
      &SyncConversation::handleDoApplyUploadResponse,
      &SyncConversation::handleDoGenDownloadResponse,
      &SyncConversation::handleGetDnldFileInfoResponse,
      &SyncConversation::handleHelloResponse,
      &SyncConversation::handleReconnectIdResponse,
      &SyncConversation::handleStartActionsResponse,
      &SyncConversation::handleEndActionsResponse,
  };
  for (uint8_t code = 1; code <= 8; ++code) {
    EXPECT_EQ(SyncConversation::HandlerCode(stored[code - 1]), code);
    EXPECT_EQ(SyncConversation::HandlerFor(code), stored[code - 1]);
  }
  // Two results must stay apart: kHandlerNone gives an optional that holds a null handler, while
  // an unknown code such as 9 gives an empty optional.
  EXPECT_EQ(SyncConversation::HandlerFor(kHandlerNone), ResponseHandler{nullptr});
  EXPECT_EQ(SyncConversation::HandlerCode(nullptr), kHandlerNone);
  // Handlers that a file never holds, and codes that name none.
  EXPECT_EQ(SyncConversation::HandlerCode(&SyncConversation::handleRestartResponse), kHandlerNone);
  EXPECT_FALSE(SyncConversation::HandlerFor(9).has_value());
}

}  // namespace
}  // namespace admintool::sync::test
