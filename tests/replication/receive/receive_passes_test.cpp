// The receive side driven one pass at a time, as the agent's loop drives it, so that what it keeps
// of a sender from one pass to the next can be seen. East's later message waits behind a gap, so
// east stays known between passes while the send side moves what has been sent to it.
#include <gmock/gmock.h>

#include <thread>

#include "replication/message/settings.h"
#include "replication/receive/receive_side.h"
#include "replication/receive/receiving.h"
#include "replication/sql/catalog.h"

namespace admintool {
namespace {

using testing::HasSubstr;
using testing::Not;

class ReceivePasses : public test::Receiving {
 protected:
  void SetUp() override {
    Receiving::SetUp();
    record = {};
    record.version = ADMINTOOL_REPLICATE_VERSION;
    record.errorrtn = errors.callback();
    record.msgrtn = messages.callback();
    record.receive = record.apply = record.deleted = record.more = 1;
    record.patience_retry = 3;
    record.max_length = max_length;
    info_ = SQL_Init(errors.callback(), messages.callback(), messages.callback(),
                     messages.callback(), database.parameters());
    ASSERT_TRUE(info_);
    main_ = SQL_Connect(*info_, CONN_MAIN, "duzoderu_main", &record);
    ASSERT_TRUE(main_) << errors.text();
    std::vector<a_link_init> links;
    ASSERT_EQ(SQL_GetLinks(*main_, links), SQL_SUCCESS) << errors.text();
    layer_ = a_message_layer::MessageInit({.error_rtn = errors.callback(),
                                           .message_rtn = messages.callback(),
                                           .max_len = max_length,
                                           .max_memory = size_t{1} << 20},
                                          factory_, links);
    ASSERT_TRUE(layer_) << errors.text();
    state_ = DBGetInit(
        {.record = &record, .sqlinfo = info_.get(), .main = main_.get(), .layer = layer_.get()});
    ASSERT_TRUE(state_) << errors.text();
  }
  void TearDown() override { EndAgent(); }

  // One receive pass on a thread of its own, as the agent's loop runs it. A pass that went well is
  // committed as the loop does; one that failed would end the agent, whose connection is then
  // rolled back. Whether it went well.
  bool Pass() {
    bool okay = false;
    std::thread loop([&] {
      int64_t next = 0;
      bool dirty = false;
      okay = DBGetPoll(*state_, next, dirty);
      EXPECT_EQ(okay ? SQL_Commit(*main_) : SQL_Rollback(*main_), SQL_SUCCESS) << errors.text();
    });
    loop.join();
    return okay;
  }

  void EndAgent() {
    DBGetFini(state_);
    layer_.reset();
    main_.reset();
  }

  // The server rolls the agent's transaction back because it kept another connection waiting, and
  // every request of the agent fails until the agent rolls back.
  void LoseAgentTransaction() {
    ASSERT_TRUE(main_->db.Execute("set temporary option blocking_others_timeout = 1"));
    ASSERT_TRUE(main_->db.Execute("remote received west"));
    std::thread([this] {
      test::SqlClient other(database.parameters());
      EXPECT_EQ(other.Try("remote received west"), 0);
      EXPECT_EQ(other.Try("rollback"), 0);
    }).join();
  }

  a_redo_pos Sent() {
    return std::stoull(Value("select log_sent from SYS.SYSREMOTEUSERS where user_name = 'east'"));
  }

  RegistrySettingsFactory factory_;
  std::unique_ptr<a_sql_info> info_;
  SqlConnectPtr main_;
  std::unique_ptr<a_message_layer> layer_;
  std::unique_ptr<a_dbget_state> state_;
};

// East's counters cannot be read again at the start of a pass. Those of the earlier pass must not
// judge what arrives now: east's confirmation of what was sent to it since would look like one of
// more than was ever sent, and its message would be dropped. East is read afresh with its messages
// instead, and both are applied.
TEST_F(ReceivePasses, ASenderWhoseCountersCannotBeReadAgainIsNotJudgedByOldOnes) {
  const a_redo_pos sent = Sent();
  Send("east", Header(10, 20), test::Transaction({"insert into orders values (2, '', null)"}, 20));
  ASSERT_TRUE(Pass()) << errors.text();
  EXPECT_EQ(Waiting(), 1u);

  Run("remote sent east " + std::to_string(sent + 1000) + " confirm " + std::to_string(kNoRedoPos) +
      "; commit");
  MessageHeader first = Header(0, 10);
  first.confirm_receive = sent + 500;
  Send("east", first, test::Transaction({"insert into orders values (1, '', null)"}, 10));
  LoseAgentTransaction();
  ASSERT_TRUE(Pass()) << errors.text();
  EXPECT_THAT(errors.text(), HasSubstr("blocked others"));
  EXPECT_THAT(messages.text(), Not(HasSubstr("confirms")));
  EXPECT_EQ(Value("select list(k order by k) from orders"), "1,2");
  EXPECT_EQ(Value("select log_received || ',' || confirm_sent from SYS.SYSREMOTEUSERS "
                  "where user_name = 'east'"),
            "20," + std::to_string(sent + 500));
  EXPECT_EQ(Waiting(), 0u);
}

// A user dropped since the earlier pass is forgotten too: its messages come again, and are
// dropped as those of anyone who is no remote user.
TEST_F(ReceivePasses, ASenderDroppedBetweenPassesIsNoRemoteUser) {
  Send("east", Header(10, 20), test::Transaction({"insert into orders values (2, '', null)"}, 20));
  ASSERT_TRUE(Pass()) << errors.text();
  Run("revoke remote from east; commit");
  Send("east", Header(0, 10), test::Transaction({"insert into orders values (1, '', null)"}, 10));
  ASSERT_TRUE(Pass()) << errors.text();
  EXPECT_THAT(errors.text(), HasSubstr("\"east\" is not a remote user"));
  EXPECT_EQ(Value("select count(*) from orders"), "0");
  EXPECT_EQ(Waiting(), 0u);
}

// A message whose sender cannot be looked up stays in its link, and the pass fails: it is neither
// dropped nor taken for received.
TEST_F(ReceivePasses, AMessageWhoseSenderCannotBeLookedUpStaysInItsLink) {
  Send("east", Header(0, 10), test::Transaction({"insert into orders values (1, '', null)"}, 10));
  LoseAgentTransaction();
  EXPECT_FALSE(Pass());
  EXPECT_THAT(errors.text(), HasSubstr("blocked others"));
  EXPECT_THAT(errors.text(), HasSubstr("Receiving messages failed"));
  EXPECT_EQ(Waiting(), 1u);

  // The failed pass ends the agent; its next run applies the message.
  EndAgent();
  errors.Clear();
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Value("select list(k) from orders"), "1");
  EXPECT_EQ(Received("east"), "10");
  EXPECT_EQ(Waiting(), 0u);
}

}  // namespace
}  // namespace admintool
