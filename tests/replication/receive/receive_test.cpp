// Messages written by the message layer as remote agents send them, received and applied by the
// agent on a real database, with and without apply workers.
#include <gmock/gmock.h>

#include "base/text/redo_pos.h"
#include "replication/receive/receiving.h"

namespace admintool {
namespace {

using testing::HasSubstr;
using testing::Not;

// Rows through an insert cursor: values with and without "?", a null, a long value in pieces.
std::vector<test::Record> Rows() {
  return {{OP_CODE_OPEN, "select k, note, doc from orders"},
          {OP_CODE_VALUE, "2"},
          {OP_CODE_ESCAPED_VALUE, "a??b"},
          {OP_CODE_NULL, ""},
          {OP_CODE_VALUE, "4"},
          {OP_CODE_NULL, ""},
          {OP_CODE_ESCAPED_PIECE, std::string(2000, 'x')},
          {OP_CODE_ESCAPED_PIECE, "y??"},
          {OP_CODE_BLOB_DONE, ""},
          {OP_CODE_CLOSE, ""}};
}

class Workers : public test::Receiving, public testing::WithParamInterface<uint32_t> {};

// Each user's messages arrive out of order, one twice, and one transaction spans two messages.
TEST_P(Workers, EachUsersChainIsAppliedOnceInItsOrder) {
  using test::Transaction;
  const auto first = Transaction({"insert into orders values (1, 'one', null)"}, 100);
  const auto rows = Rows() + test::Commit(200);
  const std::vector<test::Record> open = {
      {OP_CODE_SQL, "insert into orders values (3, '?', null)"}};
  const auto close = Transaction({"update orders set note = note || '3' where k = 3;\n"}, 300);
  Send("east", Header(200, 300, 1), close);
  Send("east", Header(100, 200), rows);
  Send("east", Header(100, 200), rows);
  Send("east", Header(200, 200, 0, MSG_OPERATIONS_WITH_NO_COMMIT), open);
  Send("east", Header(0, 100), first);
  for (a_redo_pos at = 0; at < 5; ++at) {
    Send("west", Header(at * 10, at * 10 + 10),
         Transaction({"insert into orders values (" + std::to_string(10 + at) + ", 'w', null)"},
                     at * 10 + 10));
  }

  ASSERT_EQ(Receive(GetParam()), 0) << errors.text();
  EXPECT_EQ(Value("select list(k || ':' || isnull(note, '-') || ':' || isnull(length(doc), 0), "
                  "' ' order by k) from orders"),
            "1:one:0 2:a?b:0 3:?3:0 4:-:2002 10:w:0 11:w:0 12:w:0 13:w:0 14:w:0");
  EXPECT_EQ(Value("select right(doc, 3) from orders where k = 4"), "xy?");
  EXPECT_EQ(Received("east"), "300");
  EXPECT_EQ(Received("west"), "50");
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_THAT(errors.text(), Not(HasSubstr("corrupt")));
  EXPECT_THAT(messages.text(), HasSubstr("has arrived twice"));

  // What has been applied is dropped if it comes again.
  Send("east", Header(0, 100), first);
  ASSERT_EQ(Receive(GetParam()), 0) << errors.text();
  EXPECT_EQ(Value("select count(*) from orders"), "9");
  EXPECT_THAT(messages.text(), HasSubstr("has already been applied"));
}

// A duplicate key and a foreign key that fails at commit reach the error procedure, whose rows
// survive; the failing transaction counts as received and the others are applied. The commit that
// fails rolls the group of three back, which is then applied one transaction at a time, so each
// failure is heard twice.
TEST_P(Workers, FailingStatementsReachTheErrorProcedureAndTheRestIsApplied) {
  Run(R"(create table heard(n int default autoincrement primary key, t long varchar);
    create procedure dbo.whine(in t long varchar) begin insert into DBA.heard(t) values (t); end;
    set option PUBLIC.Replication_error = 'dbo.whine';
    create table parent(k int primary key);
    create table child(k int primary key, p int null references parent check on commit);
    insert into orders values (1, 'here', null); commit)");
  using test::Transaction;
  Send("east", Header(0, 30),
       Transaction({"insert into orders values (1, 'again', null)",
                    "insert into orders values (2, 'two', null)"},
                   10) +
           Transaction({"insert into child values (1, 99)"}, 20) +
           Transaction({"insert into orders values (3, 'three', null)"}, 30));

  ASSERT_EQ(Receive(GetParam(), 20), 0) << errors.text();
  EXPECT_EQ(Value("select list(k order by k) from orders"), "1,2,3");
  EXPECT_EQ(Value("select note from orders where k = 1"), "here");
  EXPECT_EQ(Value("select count(*) from child"), "0");
  EXPECT_EQ(Received("east"), "30");
  EXPECT_EQ(Value("select count(*) from heard where t like '%primary key 1%'"), "2");
  EXPECT_EQ(Value("select count(*) from heard where t like 'Foreign key%'"), "2");
  EXPECT_EQ(Value("select count(*) from heard where t = 'insert into orders values (1, ''again'', "
                  "null)'"),
            "2");
}

INSTANTIATE_TEST_SUITE_P(Receive, Workers, testing::Values(0u, 4u),
                         [](const auto& param) { return std::to_string(param.param) + "Workers"; });

class Receiver : public test::Receiving {};

// A message in the middle is missing: nothing past it is applied, and in batch mode (no patience)
// it is asked for again in the same round.
TEST_F(Receiver, AGapIsAskedForAgain) {
  Send("east", Header(0, 10), test::Transaction({"insert into orders values (1, '', null)"}, 10));
  Send("east", Header(20, 30), test::Transaction({"insert into orders values (3, '', null)"}, 30));
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Value("select list(k) from orders"), "1");
  EXPECT_EQ(Received("east"), "10");
  EXPECT_EQ(Value("select rereceive_count from SYS.SYSREMOTEUSERS where user_name = 'east'"), "1");
  EXPECT_THAT(errors.text(), HasSubstr("is missing"));
  EXPECT_EQ(Waiting(), 0u);  // asked for again, so deleted

  // The piece of a transaction whose rest is on its way is kept, and nothing is asked for. The
  // sender has seen the request, so its messages count it.
  MessageHeader piece = Header(10, 10, 0, MSG_OPERATIONS_WITH_NO_COMMIT);
  piece.resend = 1;
  Send("east", piece, {{OP_CODE_SQL, "insert into orders values (2, '', null)"}});
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Value("select rereceive_count from SYS.SYSREMOTEUSERS where user_name = 'east'"), "1");
  EXPECT_EQ(Waiting(), 1u);
  EXPECT_EQ(Value("select count(*) from orders"), "1");
}

// A row that the database refuses, or one with a value no short column takes, is skipped, and
// leaves none of its values to the row after it.
TEST_F(Receiver, ARefusedRowLeavesNothingToTheNext) {
  Run("insert into orders values (1, 'old', null); commit");
  max_length = 100000;
  const std::vector<test::Record> rows = {{OP_CODE_OPEN, "select k, note, doc from orders"},
                                          {OP_CODE_VALUE, "2"},
                                          {OP_CODE_VALUE, std::string(32766, 'v')},
                                          {OP_CODE_ESCAPED_PIECE, "second"},
                                          {OP_CODE_BLOB_DONE, ""},
                                          {OP_CODE_VALUE, "1"},  // the key is taken
                                          {OP_CODE_VALUE, "a"},
                                          {OP_CODE_ESCAPED_PIECE, "first"},
                                          {OP_CODE_BLOB_DONE, ""},
                                          {OP_CODE_VALUE, "3"},
                                          {OP_CODE_VALUE, "c"},
                                          {OP_CODE_ESCAPED_PIECE, "third"},
                                          {OP_CODE_BLOB_DONE, ""},
                                          {OP_CODE_CLOSE, ""}};
  Send("east", Header(0, 10), rows + test::Commit(10));
  EXPECT_EQ(Receive(), 0) << errors.text();
  EXPECT_THAT(errors.text(), HasSubstr("32766 bytes"));
  EXPECT_EQ(Value("select count(*) from orders"), "2");
  EXPECT_EQ(Value("select note from orders where k = 1"), "old");
  EXPECT_EQ(Value("select note || ':' || doc from orders where k = 3"), "c:third");
  EXPECT_EQ(Received("east"), "10");
}

// A record that needs an insert cursor, or a column of another kind, and a commit or resend text
// that is not one, make the message corrupt: its run is rolled back and the round fails.
TEST_F(Receiver, CorruptRecordsRollTheRunBack) {
  const std::vector<std::vector<test::Record>> cases = {
      {{OP_CODE_VALUE, "1"}},
      {{OP_CODE_ESCAPED_PIECE, "x"}},
      {{OP_CODE_OPEN, "select k, note, doc from orders"},
       {OP_CODE_VALUE, "1"},
       {OP_CODE_VALUE, "n"},
       {OP_CODE_VALUE, "long"}},
      {{OP_CODE_OPEN, "select k, note, doc from orders"}, {OP_CODE_ESCAPED_PIECE, "1"}},
      {{OP_CODE_RECEIVED, "12"}, {OP_CODE_COMMIT, "", true}},
      {{OP_CODE_RESEND, "0000000100000000000000zz", true}},
  };
  // With workers the round has found no more messages before the failure is known; it fails all
  // the same.
  for (const uint32_t threads : {0u, 4u}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      errors.Clear();
      const auto records =
          test::Transaction({"insert into orders values (9, '', null)"}, 5) + cases[i];
      Send("east", Header(0, 10), records);
      EXPECT_EQ(Receive(threads), 1) << i;
      EXPECT_THAT(errors.text(), HasSubstr("The message is corrupt.")) << i;
      EXPECT_EQ(Value("select count(*) from orders"), "0") << i;
      EXPECT_EQ(Received("east"), "0") << i;
      EXPECT_EQ(Waiting(), 0u) << i;  // the resend protocol brings it again
    }
  }
}

// Messages of someone who is no remote user, and of a version this agent cannot read, are dropped.
TEST_F(Receiver, StrangersAndUnknownVersionsAreDropped) {
  Run("grant connect to stranger identified by 'x'");
  std::filesystem::create_directories(dir / "stranger");
  Send("stranger", Header(0, 10),
       test::Transaction({"insert into orders values (1, '', null)"}, 10));
  MessageHeader future = Header(0, 10);
  future.revision = 6;
  Send("east", future, test::Transaction({"insert into orders values (2, '', null)"}, 10));
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Value("select count(*) from orders"), "0");
  EXPECT_THAT(errors.text(), HasSubstr("\"stranger\" is not a remote user"));
  EXPECT_THAT(errors.text(), HasSubstr("has version 6"));
  EXPECT_EQ(Waiting(), 0u);
}

// A message without operations confirms what the sender has received, and the one after it at the
// same place asks for a resend; a confirmation of more than was ever sent is dropped.
TEST_F(Receiver, ConfirmationsAndResendRequestsArePassedOn) {
  const std::string sent =
      Value("select log_sent from SYS.SYSREMOTEUSERS where user_name = 'east'");
  MessageHeader ping = Header(0, 0);
  ping.confirm_receive = std::stoull(sent);
  Send("east", ping, {});
  Send("east", Header(0, 0), {{OP_CODE_RESEND, ResendRequest{1, 0}.Format(), true}});
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Value("select confirm_sent || ',' || resend_count from SYS.SYSREMOTEUSERS "
                  "where user_name = 'east'"),
            sent + ",1");
  EXPECT_EQ(Waiting(), 0u);

  MessageHeader beyond = Header(0, 0);
  beyond.confirm_receive = std::stoull(sent) + 1000;
  Send("east", beyond, {{OP_CODE_RESEND, ResendRequest{2, 0}.Format(), true}});
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_THAT(messages.text(), HasSubstr("confirms " + RedoPosToString(beyond.confirm_receive)));
  EXPECT_EQ(Value("select resend_count from SYS.SYSREMOTEUSERS where user_name = 'east'"), "1");
}

// A request to a remote user that the database refuses: another connection holds east's row of
// the catalog, and nobody waits for a lock. The round fails: it must not end as if the request had
// been made.
class RefusedRequests : public test::Receiving {
 protected:
  void SetUp() override {
    Receiving::SetUp();
    Run("set option PUBLIC.blocking = 'Off'");
  }
  // Holds east's row until `holder` goes.
  void Hold(test::SqlClient& holder) {
    holder.Connect(database.parameters());
    holder.Run("remote received east");
  }
  std::string Counts() {
    return Value(
        "select rereceive_count || ',' || resend_count from SYS.SYSREMOTEUSERS "
        "where user_name = 'east'");
  }
};

// The missing message cannot be asked for: what waits behind it stays in its link.
TEST_F(RefusedRequests, AMissingMessageThatCannotBeAskedForFailsTheRound) {
  Send("east", Header(20, 30), test::Transaction({"insert into orders values (3, '', null)"}, 30));
  {
    test::SqlClient holder;
    Hold(holder);
    EXPECT_EQ(Receive(), 1);
    EXPECT_THAT(errors.text(), HasSubstr("is missing"));
    EXPECT_THAT(errors.text(), HasSubstr("Receiving messages failed"));
  }
  EXPECT_EQ(Counts(), "0,0");
  EXPECT_EQ(Waiting(), 1u);

  errors.Clear();
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Counts(), "1,0");
  EXPECT_EQ(Waiting(), 0u);
}

// A message sent before east saw our latest re-receive request still carries east's own request
// for a resend; when that cannot be passed on the round fails.
TEST_F(RefusedRequests, AResendRequestOfAnOlderMessageThatCannotBePassedOnFailsTheRound) {
  Run("remote rereceive east; commit");
  Send("east", Header(0, 0), {{OP_CODE_RESEND, ResendRequest{1, 0}.Format(), true}});
  {
    test::SqlClient holder;
    Hold(holder);
    EXPECT_EQ(Receive(), 1);
    EXPECT_THAT(errors.text(), HasSubstr("Receiving messages failed"));
  }
  EXPECT_EQ(Counts(), "1,0");
  EXPECT_EQ(Waiting(), 0u);  // dropped as a run that failed is: east asks again

  // Unrefused, the request is passed on.
  Send("east", Header(0, 0), {{OP_CODE_RESEND, ResendRequest{1, 0}.Format(), true}});
  errors.Clear();
  ASSERT_EQ(Receive(), 0) << errors.text();
  EXPECT_EQ(Counts(), "1,1");
}

}  // namespace
}  // namespace admintool
