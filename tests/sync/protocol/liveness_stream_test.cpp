// The liveness stream against a slow loopback peer, and over a stack that keeps itself alive.
#include "sync/protocol/wire/liveness_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sync/protocol/protocol_peer.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync::test {
namespace {

using namespace std::chrono_literals;

// Waits up to a minute for `condition`.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 1min;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class LivenessTest : public ProtocolTest {
 protected:
  LivenessTest() { owner_.timeout = 1; }  // a NOOP at every second step of the thread

  Messages messages_;
};

TEST_F(LivenessTest, NoopsFlowWhileTheWorkerWaitsForASlowServer) {
  LoopbackPeer peer(
      PeerScript{.reply = Response(1, TVRESP_OK), .answer_noops = true, .noops_before_reply = 2});
  PeerConnection connection(peer, owner_);
  TVResponseReader reader(connection.stream(), &owner_);
  // The worker holds the stream lock inside the read, and yields it from the blocking callback.
  ASSERT_TRUE(reader.ReadResponse(/*skip_responses=*/true));
  uint16_t handle = 0;
  reader.GetCmdHdl(&handle);
  EXPECT_EQ(handle, 1);
  EXPECT_GE(peer.NoopTimes().size(), 2u);
  EXPECT_TRUE(connection.stream()->IsLive());
  connection.Close();
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(LivenessTest, WithLivenessReadsTheThreadReadsItsAnswersOlderOnesFirst) {
  LoopbackPeer peer(PeerScript{.answer_noops = true});
  PeerConnection connection(peer, owner_);
  ASSERT_TRUE(peer.WaitForNoops(1));  // its answer stays unread
  connection.stream()->BeginLivenessReads();
  ASSERT_TRUE(peer.WaitForNoops(3));  // so the second NOOP's reading passed over it
  EXPECT_TRUE(connection.stream()->IsLive());
  connection.stream()->EndLivenessReads();
  connection.Close();
  EXPECT_TRUE(messages_.errors().empty());
}

TEST_F(LivenessTest, ClosingDoesNotWaitOutTheSleep) {
  owner_.timeout = 240;
  LoopbackPeer peer("");
  PeerConnection connection(peer, owner_);
  std::this_thread::sleep_for(50ms);  // the thread is asleep
  const auto start = std::chrono::steady_clock::now();
  connection.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_TRUE(peer.NoopTimes().empty());
}

TEST_F(LivenessTest, AFailedNoopEndsTheThreadWithoutAWord) {
  LoopbackPeer peer("");
  PeerConnection connection(peer, owner_);
  connection.stream()->LockStream();           // as every user of the stack does
  connection.error.Set(stream_error::kWrite);  // the stack refuses all work from now on
  connection.stream()->UnlockStream();
  ASSERT_TRUE(Eventually([&] { return !connection.stream()->IsLive(); }));
  connection.Close();
  EXPECT_TRUE(messages_.errors().empty());
  EXPECT_TRUE(messages_.warnings().empty());
  EXPECT_EQ(owner_.io_errors, 0);
  EXPECT_FALSE(owner_.output_failed);
}

TEST_F(LivenessTest, AReadOnlyStreamSendsNoNoop) {
  LoopbackPeer peer("");
  PeerConnection connection(peer, owner_);
  connection.stream()->SetReadOnly();
  std::this_thread::sleep_for(2s);  // longer than the first NOOP would take
  connection.Close();
  EXPECT_TRUE(peer.NoopTimes().empty());
}

// A stack that keeps its connection alive itself, and counts how often it is asked to.
class SelfKeepingStack final : public ClientSyncStream {
 public:
  bool Destroy() override { return true; }
  bool Init(OptionList&) override { return true; }
  bool Fini() override { return true; }
  bool OpenConnection() override { return true; }
  bool CloseConnection() override { return true; }
  size_t Write(ByteView bytes) override {
    ++writes;
    return bytes.size();
  }
  size_t WriteImmediate(ByteView bytes) override { return Write(bytes); }
  size_t Read(MutableByteView) override { return kStreamFailure; }
  size_t ReadImmediate(MutableByteView) override { return kStreamFailure; }
  bool Flush(bool) override { return true; }
  bool SetOption(css_internal_stream_id, CSSOption, void*, size_t) override { return false; }
  uint64_t GetProperty(css_internal_stream_id, CSSProperty property) override {
    return property == CSSDoesLivenessProp;
  }
  bool DoLiveness() override { return ++livenesses < 2; }

  std::atomic<int> writes = 0;
  std::atomic<int> livenesses = 0;
};

TEST_F(LivenessTest, AStackThatKeepsItselfAliveIsAskedInsteadOfSendingNoops) {
  SelfKeepingStack stack;
  LivenessSyncStream stream(&stack, &owner_);
  ASSERT_TRUE(stream.OpenConnection());
  ASSERT_TRUE(Eventually([&] { return !stream.IsLive(); }));  // its second answer is false
  EXPECT_TRUE(stream.CloseConnection());
  EXPECT_EQ(stack.livenesses, 2);
  EXPECT_EQ(stack.writes, 0);
}

}  // namespace
}  // namespace admintool::sync::test
