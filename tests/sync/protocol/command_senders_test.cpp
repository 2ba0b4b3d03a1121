// The payloads of the commands the client sends, as the server receives them.
#include "sync/protocol/senders/command_senders.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/text/redo_pos.h"
#include "support/temp_dir.h"
#include "sync/protocol/protocol_peer.h"
#include "sync/protocol/wire/password_block.h"

namespace admintool::sync {

// The conversation's entry, which the senders only pass on.
class ResponseQueueItem {
 public:
  TVProtocolCmdId id;
  uint16_t handle;
};

namespace test {
namespace {

using namespace std::string_literals;

// Each entry has its own allocation, so the pointers given out stay valid while the vector grows.
// The queue belongs to the fixture and keeps its entries over several calls of Sent.
class Queue final : public ExpectedResponses {
 public:
  ResponseQueueItem* Expect(TVProtocolCmdId id, uint16_t handle) override {
    items.push_back(std::make_unique<ResponseQueueItem>(ResponseQueueItem{id, handle}));
    return items.back().get();
  }
  std::vector<std::unique_ptr<ResponseQueueItem>> items;
};

class SenderTest : public ProtocolTest {
 protected:
  // The handle counters are static and so shared by all tests. Without this reset the handles in
  // the expected bytes would depend on which tests ran before.
  SenderTest() { TVProtocolCommand::SetNextHandlesForTest(1, kFirstNoopHandle); }

  // What the server receives of the commands that `send` sends.
  template <typename Send>
  std::string Sent(Send send) {
    LoopbackPeer peer("");
    PeerConnection connection(peer, owner_);
    ProtocolSender sender(connection.stream(), &owner_, &queue_);
    EXPECT_TRUE(send(sender));
    connection.Close();
    return peer.Received();
  }

  // Builds a command that fits in one chunk, which is therefore both the first and the last.
  static std::string Command(uint16_t handle, TVProtocolCmdId id, std::string_view payload = {}) {
    return Chunk(handle, kChunkFirst | kChunkLast, id, payload);
  }

  static std::string Block(std::string_view password) {
    auto block = *MakePasswordBlock(password);
    return Little(static_cast<uint16_t>(block.size())) + std::string(AsText(block));
  }

  Queue queue_;
  // Each send sets it to the entry it queued, or to null when the command was not due and nothing
  // was sent.
  ResponseQueueItem* resp_ = nullptr;
};

TEST_F(SenderTest, HelloCarriesTheBitsTheVersionAndTheServiceBits) {
  const std::string wire = Sent([&](ProtocolSender& sender) {
    return sender.sendHello(&resp_, 0x5, "utf-8", 0x11, /*ver_check=*/true) &&
           sender.sendHello(&resp_, 0x1, "utf-8", 0x1011);
  });
  const std::string common = "\x02\x10\x00\x00"s + Little<uint16_t>(428) + "\x05utf-8"s;
  // After the eight bytes of protocol bits and the common part come four bytes of service bits.
  // The last byte depends on ver_check: 0x0A with it, 0x01 without.
  EXPECT_EQ(wire,
            Command(1, TVCMD_HELLO3, Little<uint64_t>(5) + common + Little(0x11u) + "\x0A") +
                Command(2, TVCMD_HELLO3, Little<uint64_t>(1) + common + Little(0x1011u) + "\x01"));
  EXPECT_EQ(resp_, queue_.items.back().get());
  EXPECT_EQ(resp_->handle, 2);

  DbsyncStartupCmd startup;
  EXPECT_EQ(HelloServiceBits(startup), 0x11u);
  startup.protocol_add_serv_bit_to_serv_max = true;
  EXPECT_EQ(HelloServiceBits(startup), 0x1011u);
  // This adds 0x2000 to 0x1011, which makes 0x3011. The last check clears the other switch and
  // still expects 0x3011, so this one brings 0x1000 along by itself.
  startup.protocol_add_serv_bit_to_serv_both = true;
  EXPECT_EQ(HelloServiceBits(startup), 0x3011u);
  startup.protocol_add_serv_bit_to_serv_max = false;
  EXPECT_EQ(HelloServiceBits(startup), 0x3011u);
}

TEST_F(SenderTest, LoginCommandsCarryPasswordBlocksAndAreLeftOutWhenNotDue) {
  const std::string_view parms[] = {"a", "bb"};
  const std::string wire = Sent([&](ProtocolSender& sender) {
    // The operands run from left to right, so each null check looks at the send just before it. A
    // null password for the user still sends a block, that of the empty password, while a null new
    // password sends no command.
    return sender.sendUserInfo(&resp_, "rita", "v1", "rid", nullptr) &&
           sender.sendChangePassword(&resp_, nullptr) && resp_ == nullptr &&
           sender.sendSetAuthParms(&resp_, {}) && resp_ == nullptr &&
           sender.sendChangePassword(&resp_, "new") && sender.sendSetAuthParms(&resp_, parms);
  });
  // The handles run 1, 2, 3 without a gap: the two commands left out used up none. The parameters
  // follow each other as blocks, with no count ahead.
  EXPECT_EQ(wire, Command(1, TVCMD_USER_INFO, "\x04\x00rita\x02\x00v1\x03\x00rid"s + Block("")) +
                      Command(2, TVCMD_CHANGE_PASS, Block("new")) +
                      Command(3, TVCMD_SET_AUTH_PARMS, Block("a") + Block("bb")));
  EXPECT_EQ(queue_.items.size(), 3u);
}

TEST_F(SenderTest, SubscriptionsAndTheirProgress) {
  SyssyncRow first, second, check;
  char names[][4] = {"p1", "p2", "p3"};
  first._syncId = 1, first._pubName = names[0], first._progress = 100;
  second._syncId = 2, second._pubName = names[1], second._progress = 200;
  check._syncId = 3, check._pubName = names[2], check._progress = 300;
  const SyssyncRow* upload[] = {&first, &second};
  const SyssyncRow* checks[] = {&check};
  bool explicit_sent = false;

  const std::string wire = Sent([&](ProtocolSender& sender) {
    return sender.sendSubs(&resp_, upload, checks) &&
           sender.sendSubsProgress(&resp_, {}, upload, checks, &explicit_sent);
  });
  EXPECT_TRUE(explicit_sent);
  // The leading count is 2, for the uploading subscriptions only; the check subscription follows
  // uncounted. The progress command has a flag byte, then eight bytes for each subscription in the
  // same sequence.
  EXPECT_EQ(wire, Command(1, TVCMD_SUBS,
                          "\x02\x00"s + Little(1u) + "\x02\x00p1"s + Little(2u) + "\x02\x00p2"s +
                              Little(3u) + "\x02\x00p3"s) +
                      Command(2, TVCMD_SUBS_PROGRESS,
                              "\x01"s + Little<uint64_t>(100) + Little<uint64_t>(200) +
                                  Little<uint64_t>(300)));

  // Flag bit 0 says that the uploading subscriptions' progress follows, bit 1 stands for retrying
  // when the remote side is ahead and bit 2 for behind. Ahead alone gives 1 + 2 = 3; behind in a
  // first synchronization gives 4, without bit 0. Ahead and behind together send nothing, even
  // with a check subscription.
  const struct {
    ProgressReport report;
    bool with_checks;
    std::string payload;  // empty: not sent
  } cases[] = {
      // The check subscriptions' progress goes without flag bit 0 too: the server compares it.
      {{.first_synchronization = true}, true, "\x00"s + Little<uint64_t>(300)},
      {{.first_synchronization = true}, false, ""},
      {{.retry_remote_ahead = true},
       false,
       "\x03"s + Little<uint64_t>(100) + Little<uint64_t>(200)},
      {{.first_synchronization = true, .retry_remote_behind = true},
       true,
       "\x04"s + Little<uint64_t>(300)},
      {{.retry_remote_ahead = true, .retry_remote_behind = true}, true, ""},
  };
  for (const auto& test : cases) {
    TVProtocolCommand::SetNextHandlesForTest(1, kFirstNoopHandle);
    const std::string sent = Sent([&](ProtocolSender& sender) {
      return sender.sendSubsProgress(&resp_, test.report, upload,
                                     test.with_checks ? std::span(checks) : std::span(checks, 0),
                                     &explicit_sent);
    });
    EXPECT_EQ(sent, test.payload.empty() ? "" : Command(1, TVCMD_SUBS_PROGRESS, test.payload))
        << test.payload.size();
    EXPECT_EQ(resp_ == nullptr, test.payload.empty());
    // Follows from the report alone: in the last case no command goes out and the flag is still
    // true.
    EXPECT_EQ(explicit_sent, !test.report.first_synchronization);
  }
}

TEST_F(SenderTest, VerboseUploadShowsEachSubscriptionWhoseProgressIsCompared) {
  SyssyncRow first, second, check;
  char names[][4] = {"p1", "p2", "p3"};
  first._syncId = 1, first._pubName = names[0], first._progress = 100;
  second._syncId = 2, second._pubName = names[1], second._progress = 200;
  // A download-only subscription is not shown: the later run logs two lines for three
  // subscriptions, 1215 for p1 and 1217 for p3. A first synchronization adds a 1218 after each.
  second._syncType = ST_DNLD_ONLY;
  check._syncId = 3, check._pubName = names[2], check._progress = 300;
  const SyssyncRow* upload[] = {&first, &second};
  const SyssyncRow* checks[] = {&check};
  owner_.verbosity.upload = true;
  bool explicit_sent = false;
  for (const bool first_sync : {false, true}) {
    Messages messages;
    Sent([&](ProtocolSender& sender) {
      return sender.sendSubsProgress(&resp_, {.first_synchronization = first_sync}, upload, checks,
                                     &explicit_sent);
    });
    const std::vector<uint32_t> shown = first_sync ? std::vector<uint32_t>{1215, 1218, 1217, 1218}
                                                   : std::vector<uint32_t>{1215, 1217};
    EXPECT_EQ(messages.log_numbers(), shown);
    const auto logs = messages.logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs[0].find("p1"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find(RedoPosToString(100)), std::string::npos) << logs[0];
  }
}

TEST_F(SenderTest, TheSchemaDigestIsTheMd5OfTheTablesPayload) {
  char names[][8] = {"id", "name", "price"};
  Column columns[3];
  columns[0] = {._columnName = names[0], ._domainId = DOMAIN_S_LONG, ._width = 4};
  columns[0]._primary = 1;
  columns[1] = {
      ._columnName = names[1], ._domainId = DOMAIN_VARCHAR, ._width = 40, ._charWidth = 10};
  columns[1]._nullable = 1;
  columns[1]._charLenSemantics = 1;
  columns[2] = {._columnName = names[2], ._domainId = DOMAIN_NUMERIC, ._width = 10, ._scale = 2};
  Article article;
  article._tid = 5;
  std::strcpy(article._tableName, "items");
  article._columnList = columns;
  article._columnListCnt = 3;
  TableSorter sorter(9, 1);
  int added = 0;
  // Membership 8 is the ninth of nine, so its bit falls into the second byte of the bit set.
  sorter.AddMembership(sorter.AddTable(&article, added)->_index, 8);

  // The leading 5 is the length of "items"; the table id, also 5, is not in the payload. Nine
  // membership bits take two bytes, 00 01. After each name come four bytes, the second of them
  // flags: 0x40 for the primary key, 0x90 for a nullable column measured in characters. Such a
  // column sends its 10 characters (0x0A), not its width of 40, and price sends width 10 and scale
  // 2.
  const std::string tables = "\x05\x00items"s + "\x09\x00\x00\x01"s + "\x03\x00"s +
                             "\x02\x00id\x02\x40\x00\x00"s + "\x04\x00name\x09\x90\x0A\x00"s +
                             "\x05\x00price\x03\x00\x0A\x02"s;
  const Md5Digest digest = Md5(tables);
  const std::string wire = Sent([&](ProtocolSender& sender) {
    return sender.sendTables(&resp_, sorter, 9) && sender.sendSchemaDigest(&resp_, sorter, 9);
  });
  EXPECT_EQ(wire, Command(1, TVCMD_TABLES, tables) +
                      Command(2, TVCMD_SCHEMA_DIGEST, AsText(ByteView(digest))));
}

TEST_F(SenderTest, TheClosingCommandsMakeTheStreamReadOnly) {
  LoopbackPeer peer("");
  PeerConnection connection(peer, owner_);
  ProtocolSender sender(connection.stream(), &owner_, &queue_);
  ASSERT_TRUE(sender.sendAbort(&resp_));
  EXPECT_TRUE(connection.stream()->IsReadOnly());
  uint16_t noop = 0;
  // A NOOP still goes out on the read-only stream, with a handle from its own range, so the ABORT
  // before it keeps handle 1.
  ASSERT_TRUE(sender.sendNoop(&noop));
  EXPECT_EQ(noop, kFirstNoopHandle);
  EXPECT_EQ(queue_.items.size(), 1u);  // a NOOP queues nothing
  connection.Close();
  // 0x0E is 14, the length of "Dbtvsync error" as a two-byte field.
  EXPECT_EQ(peer.Received(),
            Command(1, TVCMD_ABORT, Little(100u) + "\x01\x00\x0E\x00"s + "Dbtvsync error") +
                Command(kFirstNoopHandle, TVCMD_NOOP));
}

TEST_F(SenderTest, TheErrorLogSendsWhatTheRunWroteUpToItsLimit) {
  admintool::test::TempDir directory;
  const std::string path = directory / "messages.log";
  // "before the run" is 14 bytes and the rest 20, so the file ends at 34. Starting at 14 with a
  // limit of 8 sends the last 8 bytes, "this run", not the first 8. Starting at 34 still sends the
  // command, with length 0.
  admintool::test::WriteFile(path, "before the run|written by this run");
  const struct {
    uint64_t start;
    uint32_t limit;
    std::string sent;
  } cases[] = {
      {14, 100, "|written by this run"},
      {14, 8, "this run"},
      {34, 8, ""},
  };
  for (const auto& test : cases) {
    TVProtocolCommand::SetNextHandlesForTest(1, kFirstNoopHandle);
    const std::string wire = Sent([&](ProtocolSender& sender) {
      return sender.sendUploadErrorLog(&resp_, {path.c_str(), test.start, test.limit, 106});
    });
    EXPECT_EQ(wire,
              Command(1, TVCMD_UPLOAD_ERROR_LOG,
                      Little(106u) + Little(static_cast<uint32_t>(test.sent.size())) + test.sent));
  }
  LoopbackPeer peer("");
  PeerConnection connection(peer, owner_);
  ProtocolSender sender(connection.stream(), &owner_, &queue_);
  // Start 36 lies beyond the 34 bytes of the file, which is a failure. No path or no such file
  // only means that there is nothing to send: the next two calls succeed and leave no entry.
  EXPECT_FALSE(sender.sendUploadErrorLog(&resp_, {path.c_str(), 36, 8, 106}));  // the log shrank
  EXPECT_TRUE(sender.sendUploadErrorLog(&resp_, {nullptr, 0, 8, 106}));
  EXPECT_TRUE(sender.sendUploadErrorLog(&resp_, {(directory / "none").c_str(), 0, 8, 106}));
  EXPECT_EQ(resp_, nullptr);
}

}  // namespace
}  // namespace test
}  // namespace admintool::sync
