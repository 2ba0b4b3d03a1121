/*
 * Drives a MsgDepot with operations, commits and requests for sets of users, then checks what
 * arrives in each user's directory. Records wait in the depot until a flush, a full message or the
 * allowance sends them through a message layer over the file link, so a missing directory is a
 * real send failure. The depot asks the recipient for header data before a send and tells it
 * afterwards. The tests look at both ends: the types the recipient noted, and the files as a
 * second layer reads them.
 */
#include "replication/send/depot.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "replication/send/user_sets.h"
#include "replication/sql/agent_sql.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A recipient that keeps its state to itself.
class Recipient final : public MsgDepotUserInterface {
 public:
  Recipient(a_user_id id, std::string name) : id_(id), address_(name, "file", name) {}

  a_user_id getUserID() const override { return id_; }
  a_redo_pos getPrevMsgEndPos() const override { return 0; }
  // Fixed values that the resend test finds again in the T record: 2 as 00000002, then 0x1234 as
  // 0000000000001234.
  void getResendData(a_redo_pos& received, uint32_t& rereceive) const override {
    received = 0x1234;
    rereceive = 2;
  }
  uint32_t fillMsgHeaderBeforeSend(uint8_t version, a_message_type type, a_redo_pos last_commit,
                                   MessageHeader& header, std::string& id) override {
    header.revision = version;
    header.message_type = type;
    header.last_commit_pos = last_commit;
    header.serial = serial;
    id = std::to_string(sent);
    return sent;
  }
  const MsgAddress& getMsgAddress() const override { return address_; }
  // sent and types grow only here, so they show which messages the depot reported as sent.
  bool msgWasSent(a_sql_connect&, a_message_type type, a_redo_pos, bool) override {
    types.push_back(type);
    ++sent;
    return true;
  }

  uint32_t serial = 0;
  uint32_t sent = 0;
  std::vector<a_message_type> types;

 private:
  a_user_id id_;
  MsgAddress address_;
};

class Depot : public test::AgentSql {
 protected:
  void SetUp() override {
    AgentSql::SetUp();
    factory.writeGlobalOverlaySetting("Directory", dir.path());
    for (const char* inbox : {"a", "b"}) std::filesystem::create_directories(dir / inbox);
    const a_link_init links[] = {{"file", "", "hub"}};
    // 2000 is the largest length of a message, on which the tests of full messages and of
    // oversized records rely.
    layer = a_message_layer::MessageInit({errors.callback(), nullptr, &fail, 2000, 0, "hub", 6},
                                         factory, links);
    ASSERT_TRUE(layer) << errors.text();
    // The allowance of 1 << 20 is far above what the tests put in, so this depot does not send
    // early because of it.
    depot = std::make_unique<MsgDepot>(nullptr, errors.callback(), nullptr, *conn, nullptr, *layer,
                                       1 << 20);
    depot->openUserAccount(a);
    depot->openUserAccount(b);
  }

  static BitSet Set(std::initializer_list<uint32_t> users) {
    BitSet set;
    for (const uint32_t user : users) set.set(user);
    return set;
  }

  // The records of each message waiting in a directory, as their letters and texts.
  std::vector<std::string> Inbox(const std::string& name) {
    // Reads with a layer and settings of its own. A message is deleted once it is shown, so a
    // second call for the same directory gives just what came since. A record becomes its letter,
    // its text and a space: a commit at 0x100 shows as "R0000000000000100 M ".
    RegistrySettingsFactory reader_factory;
    reader_factory.writeGlobalOverlaySetting("Directory", dir.path());
    const a_link_init inbox[] = {{"file", "", name}};
    auto reader = a_message_layer::MessageInit(
        {errors.callback(), nullptr, nullptr, 2000, 0, name, 6}, reader_factory, inbox);
    std::vector<std::string> all;
    for (std::unique_ptr<a_receive_message> next; reader->MessageReceive(next) == MSG_SUCCESS;) {
      std::string_view content;
      EXPECT_EQ(reader->MessageContent(*next, content), MSG_SUCCESS);
      std::string_view body = content.substr(kMessageHeaderSize);
      std::string shown;
      for (MessageRecord record; !body.empty() && next_operation(body, record);) {
        shown += std::string(1, record.opcode) + record.text + " ";
      }
      all.push_back(shown);
      reader->MessageUnlock(*next);
      reader->MessageDelete(std::move(next));
    }
    return all;
  }

  test::TempDir dir;
  RegistrySettingsFactory factory;
  MsgFail fail{nullptr};
  std::unique_ptr<a_message_layer> layer;
  Recipient a{1, "a"};
  Recipient b{2, "b"};
  // Declared last and so destroyed first, before the recipients and the layer that it was given.
  std::unique_ptr<MsgDepot> depot;
};

TEST_F(Depot, UsersShareAMessageUntilARecordGoesToOnlySomeOfThem) {
  depot->sendOperation(Set({1, 2}), OP_CODE_SQL, "x");
  // y is for user 1 alone, so the shared message must part here: both sides keep x, and z then
  // goes to user 2's side.
  depot->sendOperation(Set({1}), OP_CODE_SQL, "y");
  depot->sendOperation(Set({2}), OP_CODE_SQL, "z");
  depot->sendCommit(Set({1, 2}), 0x100);
  depot->flushUserMsgs(Set({1, 2}));
  ASSERT_FALSE(depot->error()) << errors.text();
  EXPECT_THAT(Inbox("a"), ElementsAre("U Sx Sy R0000000000000100 M "));
  EXPECT_THAT(Inbox("b"), ElementsAre("U Sx Sz R0000000000000100 M "));
  EXPECT_THAT(a.types, ElementsAre(MSG_OPERATIONS_WITH_COMMIT));
}

TEST_F(Depot, AFullMessageSendsItsCommittedPartAndCarriesTheRestOn) {
  const std::string op(300, 'o');
  for (int i = 0; i < 3; ++i) depot->sendOperation(Set({1}), OP_CODE_SQL, op);
  depot->sendCommit(Set({1}), 0x200);
  // Twelve operations of over 300 characters make more than 3600, so this transaction cannot fit
  // into one message of 2000. The number at the end tells them from the three before, which end in
  // o.
  for (int i = 0; i < 12; ++i) depot->sendOperation(Set({1}), OP_CODE_SQL, op + std::to_string(i));
  depot->sendCommit(Set({1}), 0x300);
  depot->flushUserMsgs(Set({1}));
  ASSERT_FALSE(depot->error()) << errors.text();
  const auto inbox = Inbox("a");
  ASSERT_GE(inbox.size(), 2u);
  EXPECT_THAT(inbox[0], HasSubstr("R0000000000000200 M "));
  EXPECT_EQ(inbox[0].find("o0"), std::string::npos);  // the open transaction moved on
  EXPECT_EQ(a.types.front(), MSG_OPERATIONS_WITH_COMMIT);
  EXPECT_THAT(inbox.back(), HasSubstr("R0000000000000300 M "));
  std::string all;
  for (const std::string& message : inbox) all += message;
  // The space marks the end of the record, so that 1 is not found in 10 or 11.
  for (int i = 0; i < 12; ++i) EXPECT_THAT(all, HasSubstr(op + std::to_string(i) + " "));
}

TEST_F(Depot, AUserWhoseSendFailedGetsNothingMore) {
  std::filesystem::remove(dir / "b");
  depot->sendOperation(Set({1, 2}), OP_CODE_SQL, "x");
  depot->flushUserMsgs(Set({1, 2}));
  BitSet failed;
  depot->GetSendErrorUsers(failed);
  EXPECT_TRUE(failed.isSet(2));
  EXPECT_FALSE(failed.isSet(1));
  EXPECT_THAT(errors.text(), HasSubstr("could not be sent"));

  // The link works again, so b's inbox stays empty because the depot remembers the failure. That
  // holds for operations, a resend request and a new message alike, while a goes on receiving.
  std::filesystem::create_directories(dir / "b");
  depot->sendOperation(Set({1, 2}), OP_CODE_SQL, "y");
  depot->appendResend(2);
  depot->newMsgIfNeeded(Set({2}));
  depot->flushUserMsgs(Set({1, 2}));
  EXPECT_FALSE(depot->error());
  EXPECT_THAT(Inbox("b"), IsEmpty());
  EXPECT_THAT(Inbox("a"), ElementsAre("U Sx ", "U Sy "));
}

TEST_F(Depot, ASerialThatItsHeaderCannotHoldFailsTheRoundAndSendsNothing) {
  // One more than 16 bits can hold, which is 65535. Unlike a failed link, which stops one user,
  // this sets error() for the depot.
  a.serial = 0x10000;
  depot->sendOperation(Set({1}), OP_CODE_SQL, "x");
  depot->flushUserMsgs(Set({1}));
  EXPECT_TRUE(depot->error());
  EXPECT_THAT(errors.text(), HasSubstr("could not be sent"));
  EXPECT_THAT(Inbox("a"), IsEmpty());
  EXPECT_EQ(a.sent, 0u);
}

TEST_F(Depot, AResendRequestAndAPingAreMessagesWithACommit) {
  depot->appendResend(1);
  // User 1 already has a message, the one with the request, and gets no second; user 2 has none
  // and gets one without operations.
  depot->newMsgIfNeeded(Set({1, 2}));
  depot->flushUserMsgs(Set({1, 2}));
  EXPECT_THAT(Inbox("a"), ElementsAre("U T000000020000000000001234 "));
  EXPECT_THAT(Inbox("b"), ElementsAre("U "));
  EXPECT_THAT(a.types, ElementsAre(MSG_OPERATIONS_WITH_COMMIT));
  EXPECT_THAT(b.types, ElementsAre(MSG_OPERATIONS_WITH_COMMIT));
}

TEST_F(Depot, MessagesGoOutEarlyWhenTheyHoldMoreThanTheAllowance) {
  MsgDepot small(nullptr, errors.callback(), nullptr, *conn, nullptr, *layer, 100);
  small.openUserAccount(a);
  // 200 characters exceed the allowance of 100, so the message goes at once, without waiting for a
  // commit or a flush.
  small.sendOperation(Set({1}), OP_CODE_SQL, std::string(200, 'x'));
  EXPECT_THAT(a.types, ElementsAre(MSG_OPERATIONS_WITH_NO_COMMIT));
  small.sendOperation(Set({1}), OP_CODE_SQL, "y");
  small.sendCommit(Set({1}), 0x100);
  EXPECT_THAT(a.types, ElementsAre(MSG_OPERATIONS_WITH_NO_COMMIT));  // small enough to wait
  small.flushUserMsgs(Set({1}));
  EXPECT_THAT(a.types, ElementsAre(MSG_OPERATIONS_WITH_NO_COMMIT, MSG_OPERATIONS_WITH_COMMIT));
  EXPECT_THAT(Inbox("a"),
              ElementsAre("U S" + std::string(200, 'x') + " ", "U Sy R0000000000000100 M "));
}

TEST_F(Depot, ARecordLargerThanAnyMessageFailsTheRound) {
  depot->sendOperation(Set({1}), OP_CODE_SQL, "x");
  // A record is not split over messages: 5000 characters against the limit of 2000 end in an
  // error.
  depot->sendOperation(Set({1}), OP_CODE_SQL, std::string(5000, 'y'));
  EXPECT_TRUE(depot->error());
  EXPECT_THAT(errors.text(), HasSubstr("does not fit into one message"));
}

}  // namespace
}  // namespace admintool
