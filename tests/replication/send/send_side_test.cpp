// The send side over a real log: a database writes it, the send side scans it into messages, and
// the message layer reads them back as each remote user would.
#include <gmock/gmock.h>

#include <filesystem>

#include "replication/send/send_site.h"
#include "replication/sql/remote_commands.h"

namespace admintool::test {
namespace {

using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Region 'e' goes to east and 'w' to west. The last statement has no semicolon, so a test that
// adds statements must begin them with one. The addresses are directory names; a user that a test
// leaves out of the list given to Start has no directory, and its link fails.
constexpr char kSite[] = R"(
  create remote message type file address 'hub';
  grant connect to east identified by 'x'; grant connect to west identified by 'x';
  grant publish to DBA;
  grant remote to east type file address 'east';
  grant remote to west type file address 'west';
  create table orders(k int primary key, region varchar(10) not null, amount int null,
                      note varchar(200) null);
  create publication sales (table orders (k, region, amount, note) subscribe by region);
  create subscription to sales ('e') for east; commit;
  create subscription to sales ('w') for west; commit;
  start subscription to sales ('e') for east;
  start subscription to sales ('w') for west)";

class SendSide : public SendSite {
 protected:
  a_redo_pos LogSent(const std::string& user) {
    return std::stoull(
        Value("select log_sent from SYS.SYSREMOTEUSERS where user_name = '" + user + "'"));
  }

  // Rows (k, region) in one transaction each, or all in one.
  void Insert(int from, int to, const char* region, bool one_transaction = false) {
    // The note of 60 characters gives a row some weight, so that a few rows fill a message of
    // 1000. The amount is ten times the key, which other tests count on. The commit at the end
    // closes the single transaction; after separate ones it has nothing left to do.
    std::string sql;
    for (int k = from; k <= to; ++k) {
      sql += "insert into orders values (" + std::to_string(k) + ", '" + region + "', " +
             std::to_string(k * 10) + ", '" + std::string(60, 'n') + "');";
      if (!one_transaction) sql += " commit;";
    }
    Run(sql + " commit");
  }

  static std::vector<int> Keys(const std::vector<std::string>& statements) {
    std::vector<int> keys;
    for (const std::string& statement : statements) {
      // stoi starts behind the eight characters of the search text and stops at the comma: "VALUES
      // (3,'w',30" gives 3. Statements without that text, such as a DELETE, are passed over, so an
      // empty list of keys does not prove that nothing was sent.
      const size_t values = statement.find("VALUES (");
      if (values != std::string::npos) keys.push_back(std::stoi(statement.substr(values + 8)));
    }
    return keys;
  }
};

TEST_F(SendSide, EachRemoteUserGetsItsPartitionAndARowThatMovesLeavesOneAndEntersTheOther) {
  Start(kSite, {"east", "west"});
  // Row 3 changes its region in a later transaction than its insert. East therefore gets the
  // insert and then a delete, and west, which has not seen the row, gets an insert of the whole
  // row and not an update. Row 4 is rolled back and may reach nobody.
  Run(R"(insert into orders values (1, 'e', 10, null);
         insert into orders values (2, 'w', 20, null);
         insert into orders values (3, 'e', 30, 'it''s ?'); commit;
         update orders set region = 'w' where k = 3; commit;
         insert into orders values (4, 'e', 40, null); rollback)");
  ASSERT_TRUE(SendRound()) << errors.text();

  const auto east_messages = Received("east");
  const auto east = Statements(east_messages);
  ASSERT_EQ(east.size(), 3u) << testing::PrintToString(east);
  EXPECT_THAT(east[0], AllOf(StartsWith("INSERT"), HasSubstr("(1,'e',10,NULL)")));
  EXPECT_THAT(east[1], AllOf(StartsWith("INSERT"), HasSubstr("(3,'e',30,'it''s ?')")));
  EXPECT_THAT(east[2], AllOf(StartsWith("DELETE"), HasSubstr("k=3")));
  const auto west = Statements(Received("west"));
  ASSERT_EQ(west.size(), 2u) << testing::PrintToString(west);
  EXPECT_THAT(west[0], AllOf(StartsWith("INSERT"), HasSubstr("(2,'w',20,NULL)")));
  EXPECT_THAT(west[1], AllOf(StartsWith("INSERT"), HasSubstr("(3,'w',30,'it''s ?')")));
  EXPECT_THAT(errors.messages(), IsEmpty());

  // Each transaction ends in its commit position, and the catalog holds the last one sent.
  ASSERT_FALSE(east_messages.empty());
  EXPECT_EQ(east_messages.back().header.message_type, MSG_OPERATIONS_WITH_COMMIT);
  EXPECT_EQ(LogSent("east"), east_messages.back().header.last_commit_pos);
  // The letters are the records in order: after U come two statements with their commit (SSRM),
  // then the delete with its own (SRM).
  EXPECT_THAT(Shapes(east_messages), StartsWith("1.0 USSRMSRM"));

  // Further rounds start where the last one ended, and send no operation again.
  for (int round = 0; round < 2; ++round) {
    // The Received calls above took the first round's messages out of the inboxes, so a statement
    // found here would have been sent twice.
    ASSERT_TRUE(SendRound()) << errors.text();
    EXPECT_THAT(Statements(Received("east")), IsEmpty());
    EXPECT_THAT(Statements(Received("west")), IsEmpty());
  }
}

TEST_F(SendSide, AnOpenScanGoesOnWithWhatTheLogGainsBetweenRounds) {
  batch_run = false;
  Start(kSite, {"east", "west"});
  Insert(1, 1, "e");
  int secs = 0;
  bool dirty = false;
  ASSERT_TRUE(DBPutPoll(*put, secs, dirty)) << errors.text();
  EXPECT_EQ(secs, 1);  // the send interval: the scan stays open
  EXPECT_THAT(Keys(Statements(Received("east"))), ElementsAre(1));

  Insert(2, 3, "e");
  Insert(4, 4, "w");
  ASSERT_TRUE(DBPutPoll(*put, secs, dirty)) << errors.text();
  EXPECT_THAT(Keys(Statements(Received("east"))), ElementsAre(2, 3));
  EXPECT_THAT(Keys(Statements(Received("west"))), ElementsAre(4));
  ASSERT_TRUE(DBPutPoll(*put, secs, dirty)) << errors.text();
  EXPECT_THAT(Statements(Received("east")), IsEmpty());

  // One scan, which first waited at the end of the log after the first round.
  int scans = 0;
  int waits = 0;
  for (const std::string& text : messages.messages()) {
    // A comparison adds 0 or 1. Three polls reach the end of the log, yet the scan begins once and
    // the wait is announced once.
    scans += text.starts_with("Scanning the log");
    waits += text.starts_with("Waiting for");
  }
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(waits, 1);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(SendSide, ATransactionLongerThanAMessageTravelsInPiecesThatEndInItsCommit) {
  // 1000 limits the length of a message. Thirty notes of 60 characters make 1800 by themselves, so
  // one message cannot hold the transaction.
  Start(kSite, {"east", "west"}, 1000);
  Insert(1, 30, "e", true);
  ASSERT_TRUE(SendRound()) << errors.text();

  const auto east = Received("east");
  ASSERT_GT(east.size(), 2u);
  // All pieces but the last: they are numbered from 0 and name the same last commit, since none of
  // them completes a transaction.
  for (size_t i = 0; i + 1 < east.size(); ++i) {
    EXPECT_EQ(east[i].header.message_type, MSG_OPERATIONS_WITH_NO_COMMIT) << Shapes(east);
    EXPECT_EQ(east[i].header.serial, i);
    EXPECT_EQ(east[i].header.last_commit_pos, east[0].header.last_commit_pos);
  }
  EXPECT_EQ(east.back().header.message_type, MSG_OPERATIONS_WITH_COMMIT);
  EXPECT_EQ(east.back().header.serial, east.size() - 1);
  std::vector<int> expected;
  for (int k = 1; k <= 30; ++k) expected.push_back(k);
  EXPECT_EQ(Keys(Statements(east)), expected);
}

TEST_F(SendSide, AUserWhoseLinkFailsGetsNothingMoreInTheScanAndEverythingInTheNext) {
  // West has no directory, so its link fails. The limit of 1000 spreads its 20 rows over several
  // messages, and once the first has failed the later ones must be held back too, or west would be
  // left with a gap.
  Start(kSite, {"east"}, 1000);
  // The comma joins two calls into one loop body: odd keys go to east and even ones to west, so
  // both have work all along the log.
  for (int k = 1; k <= 20; ++k) Insert(k * 2 - 1, k * 2 - 1, "e"), Insert(k * 2, k * 2, "w");
  const a_redo_pos west_sent = LogSent("west");
  ASSERT_TRUE(SendRound());
  EXPECT_THAT(errors.text(), HasSubstr("could not be sent"));
  std::vector<int> east_keys;
  std::vector<int> west_keys;
  for (int k = 1; k <= 40; ++k) (k % 2 != 0 ? east_keys : west_keys).push_back(k);
  EXPECT_EQ(Keys(Statements(Received("east"))), east_keys);
  EXPECT_EQ(LogSent("west"), west_sent);  // nothing counts as sent

  // The directory appears: the next scan starts from what the catalog says west has.
  std::filesystem::create_directories(links / "west");
  errors.Clear();
  ASSERT_TRUE(SendRound()) << errors.text();
  EXPECT_EQ(Keys(Statements(Received("west"))), west_keys);
  // To serve west, the scan goes back over work that east already has, and east must not get it a
  // second time.
  EXPECT_THAT(Statements(Received("east")), IsEmpty());
}

TEST_F(SendSide, ARoundWithNoUserLeftToSendToFailsAndStartsAfreshNextTime) {
  // Without any directory the sends fail for both users, and the round fails with them. Once
  // east's directory exists, the next round must bring rows 1 and 2 although west still fails, so
  // the failed round may not have counted them as sent.
  Start(kSite, {});
  Insert(1, 2, "e");
  EXPECT_FALSE(SendRound());
  std::filesystem::create_directories(links / "east");
  ASSERT_TRUE(SendRound()) << errors.text();
  EXPECT_THAT(Keys(Statements(Received("east"))), ElementsAre(1, 2));
}

TEST_F(SendSide, AUserAskedToResendGetsTheRequestFirst) {
  Start(kSite, {"east", "west"});
  ASSERT_EQ(SQL_RemoteRereceive(*main, "east"), SQL_SUCCESS) << errors.text();
  Insert(1, 1, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto east = Received("east");
  ASSERT_FALSE(east.empty());
  // Record 0 is the U record, so index 1 is the first place that a request can take, ahead of the
  // operations.
  ASSERT_GE(east[0].records.size(), 2u);
  EXPECT_EQ(east[0].records[1].opcode, OP_CODE_RESEND);
  const auto request = ResendRequest::Parse(east[0].records[1].text);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->rereceive_count, 1u);
  EXPECT_THAT(Keys(Statements(east)), ElementsAre(1));
  for (const ReadMessage& message : Received("west")) {
    EXPECT_THAT(message.records, Each(testing::Field(&MessageRecord::opcode, Not(OP_CODE_RESEND))));
  }
}

TEST_F(SendSide, WorkThatARemoteUserSentIsNotSentBackToIt) {
  Start(kSite, {"east", "west"});
  {
    // After SQL_RemoteUser the connection works in east's name. Row 1 is in east's partition and
    // would only come back to its sender; row 2 is in west's and must go on to it; row 3 comes
    // from an ordinary connection and does go to east. The block closes the connection before the
    // round.
    const SqlConnectPtr apply = SQL_Connect(*info, CONN_APPLY, "apply_1", nullptr);
    ASSERT_TRUE(apply) << errors.text();
    ASSERT_EQ(SQL_RemoteUser(*apply, "east"), SQL_SUCCESS) << errors.text();
    ASSERT_EQ(SQL_ExecuteImmediate(*apply, "insert into orders values (1, 'e', 10, null)"),
              SQL_SUCCESS);
    ASSERT_EQ(SQL_ExecuteImmediate(*apply, "insert into orders values (2, 'w', 20, null)"),
              SQL_SUCCESS);
    ASSERT_EQ(SQL_Commit(*apply), SQL_SUCCESS);
  }
  Insert(3, 3, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  EXPECT_THAT(Keys(Statements(Received("east"))), ElementsAre(3));
  EXPECT_THAT(Keys(Statements(Received("west"))), ElementsAre(2));
}

TEST_F(SendSide, PassthroughStatementsReachOnlyTheirRemoteUsers) {
  Start(kSite, {"east", "west"});
  // "passthrough only" sends the statement on without running it here, which the count of 0 in
  // SYSTABLE checks. After "passthrough stop" row 1 travels as a normal change, so east has two
  // statements.
  Run(R"(passthrough only for east;
         create table extra(k int primary key);
         passthrough stop)");
  Insert(1, 1, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto east = Statements(Received("east"));
  ASSERT_EQ(east.size(), 2u) << testing::PrintToString(east);
  EXPECT_THAT(east[0], HasSubstr("create table extra("));
  EXPECT_THAT(Keys(Statements(Received("west"))), IsEmpty());
  EXPECT_EQ(Value("select count(*) from SYS.SYSTABLE where table_name = 'extra'"), "0");
}

TEST_F(SendSide, ARowOfSeveralSubscribeByValuesReachesTheSubscribersOfEach) {
  Start(R"(
    create remote message type file address 'hub';
    grant connect to east identified by 'x'; grant connect to west identified by 'x';
    grant publish to DBA;
    grant remote to east type file address 'east';
    grant remote to west type file address 'west';
    create table items(k int primary key, name varchar(20) not null);
    create table tags(k int, tag varchar(10), primary key (k, tag));
    create publication tagged (table items subscribe by (select tag from tags where tags.k = items.k));
    create subscription to tagged ('e') for east; commit;
    create subscription to tagged ('w') for west; commit;
    start subscription to tagged ('e') for east;
    start subscription to tagged ('w') for west)",
        {"east", "west"});
  // The tags are committed before the items are inserted, so the subquery finds them: item 1 gives
  // 'e' and 'w' and goes to both, item 2 gives 'w', and item 3 gives no value and goes to nobody.
  // The tags table is not in the publication, so its own rows do not travel.
  Run(R"(insert into tags values (1, 'e'); insert into tags values (1, 'w');
         insert into tags values (2, 'w'); commit;
         insert into items values (1, 'both'); insert into items values (2, 'west only');
         insert into items values (3, 'nobody'); commit)");
  ASSERT_TRUE(SendRound()) << errors.text();
  EXPECT_THAT(Keys(Statements(Received("east"))), ElementsAre(1));
  EXPECT_THAT(Keys(Statements(Received("west"))), ElementsAre(1, 2));
}

TEST_F(SendSide, ASynchronizedSubscriptionGetsItsRowsAndIsStartedByTheAgent) {
  Start(kSite, {"east", "west", "north"});
  // These rows are older than north's subscription and do not change afterwards, so the
  // synchronization has to bring them.
  Insert(1, 2, "n");
  Run(R"(grant connect to north identified by 'x';
         grant remote to north type file address 'north';
         create subscription to sales ('n') for north; commit;
         synchronize subscription to sales ('n') for north; commit)");
  // The statement alone does not start the subscription: started is still null here and is set
  // after the round.
  ASSERT_EQ(Value("select count(*) from SYS.SYSSUBSCRIPTIONS where user_name = 'north' and "
                  "started is null"),
            "1");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto north = Received("north");
  const std::string shapes = Shapes(north);
  // The old rows go, the publication's rows come as values of an open insert, and it is started.
  EXPECT_THAT(shapes, HasSubstr("SO")) << shapes;
  std::string values;
  for (const ReadMessage& message : north) {
    for (const MessageRecord& record_read : message.records) {
      if (record_read.opcode == OP_CODE_VALUE) values += record_read.text + " ";
    }
  }
  EXPECT_THAT(values, AllOf(HasSubstr("1 n 10"), HasSubstr("2 n 20")));
  EXPECT_EQ(Value("select count(*) from SYS.SYSSUBSCRIPTIONS where user_name = 'north' and "
                  "started is not null"),
            "1");
  EXPECT_THAT(Statements(Received("east")), IsEmpty());

  // From now on its rows go to it as they change.
  Insert(3, 3, "n");
  ASSERT_TRUE(SendRound()) << errors.text();
  EXPECT_THAT(Keys(Statements(Received("north"))), ElementsAre(3));
}

class SendSideTriggers : public SendSide, public testing::WithParamInterface<bool> {};

TEST_P(SendSideTriggers, WhatATriggerDidTravelsOnlyWithTheTriggersOption) {
  const bool triggers = GetParam();
  record.triggers = triggers;
  // The trigger copies an order into audit, which the publication also holds. The one insert below
  // thus makes two changes for east: with the option both travel, orders first; without it just
  // the insert that was run directly.
  Start(std::string(kSite) + R"(;
    create table audit(k int primary key, region varchar(10) not null);
    alter publication sales add table audit subscribe by region;
    create trigger copy after insert on orders referencing new as n for each row
      begin insert into audit values (n.k, n.region); end)",
        {"east", "west"});
  Insert(1, 1, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto east = Statements(Received("east"));
  ASSERT_EQ(east.size(), triggers ? 2u : 1u) << testing::PrintToString(east);
  EXPECT_THAT(east[0], HasSubstr("INSERT INTO DBA.orders"));
  if (triggers) {
    EXPECT_THAT(east[1], HasSubstr("INSERT INTO DBA.audit"));
  }
}

INSTANTIATE_TEST_SUITE_P(, SendSideTriggers, testing::Bool());

TEST_F(SendSide, WithoutCompressionMessagesTakeThePrintableForm) {
  // With -1 the messages are not compressed, and the header's revision names the printable form.
  // The reader must get the same statement out of it.
  Run("set option PUBLIC.Compression = '-1'");
  Start(kSite, {"east", "west"});
  Insert(1, 1, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto east = Received("east");
  ASSERT_FALSE(east.empty());
  EXPECT_EQ(east[0].header.revision, message_revision::kPrintable);
  EXPECT_THAT(Keys(Statements(east)), ElementsAre(1));
}

TEST_F(SendSide, WhatTheDatabaseReceivedFromAUserIsConfirmedToIt) {
  Start(kSite, {"east", "west"});
  {
    const SqlConnectPtr apply = SQL_Connect(*info, CONN_APPLY, "apply_1", nullptr);
    ASSERT_TRUE(apply) << errors.text();
    // Records 123456 as the position received from east. No row changes in this test, so east's
    // message must come without such work, and the position travels in its header. West must not
    // be told the same.
    ASSERT_EQ(SQL_RemoteReceived(*apply, "east", 123'456), SQL_SUCCESS) << errors.text();
    ASSERT_EQ(SQL_Commit(*apply), SQL_SUCCESS);
  }
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto east = Received("east");
  ASSERT_FALSE(east.empty());
  EXPECT_EQ(east.back().header.confirm_receive, 123'456u);
  for (const ReadMessage& message : Received("west")) {
    EXPECT_NE(message.header.confirm_receive, 123'456u);
  }
}

TEST_F(SendSide, AnUpdateThatMetAConflictReturnsToItsSenderAsWell) {
  Start(kSite, {"east", "west"});
  Insert(1, 2, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  // The result is dropped, but the call is needed: it empties the inbox, or the two inserts would
  // be counted with the update below.
  Received("east");
  {
    const SqlConnectPtr apply = SQL_Connect(*info, CONN_APPLY, "apply_1", nullptr);
    ASSERT_TRUE(apply) << errors.text();
    ASSERT_EQ(SQL_RemoteUser(*apply, "east"), SQL_SUCCESS) << errors.text();
    // Row 1 is as east thought; row 2 has changed here since.
    for (const char* update :
         {"update orders set amount = 11 verify (amount) values (10) where k = 1",
          "update orders set amount = 22 verify (amount) values (5) where k = 2"}) {
      // Insert gave row 1 the amount 10 and row 2 the amount 20. The first update verifies 10 and
      // meets no conflict, so nothing goes back to east, its sender. The second verifies 5 against
      // 20, a conflict, and goes back.
      ASSERT_EQ(SQL_ExecuteImmediate(*apply, update), SQL_SUCCESS) << errors.text();
    }
    ASSERT_EQ(SQL_Commit(*apply), SQL_SUCCESS);
  }
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto east = Statements(Received("east"));
  ASSERT_EQ(east.size(), 1u) << testing::PrintToString(east);
  EXPECT_THAT(east[0], AllOf(StartsWith("UPDATE"), HasSubstr("k=2")));
  EXPECT_THAT(Statements(Received("west")), IsEmpty());
}

TEST_F(SendSide, LongValuesTravelWholeInRowsAndInARowTransfer) {
  Start(std::string(kSite) + R"(;
    create table docs(k int primary key, region varchar(10) not null, body long varchar null);
    alter publication sales add table docs subscribe by region)",
        {"east", "west", "north"});
  std::string body;
  for (int i = 0; body.size() < 5000; ++i) body += "line " + std::to_string(i) + " ?\n";
  // Row 1 reaches east as an insert from the log. Rows 2 and 3 exist before north subscribes and
  // reach it as a transfer of rows.
  Run("insert into docs values (1, 'e', '" + body + "'); insert into docs values (2, 'n', '" +
      body + "'); insert into docs values (3, 'n', null); commit");
  Run(R"(grant connect to north identified by 'x';
         grant remote to north type file address 'north';
         create subscription to sales ('n') for north; commit;
         synchronize subscription to sales ('n') for north; commit)");
  ASSERT_TRUE(SendRound()) << errors.text();

  std::string east_text;
  for (const std::string& statement : Statements(Received("east"))) east_text += statement;
  EXPECT_THAT(east_text, HasSubstr("line 0 ?"));
  // This line begins 3190 characters into the value, so a value cut short after its first part
  // would be noticed.
  EXPECT_THAT(east_text, HasSubstr("line 300 ?"));

  std::string pieces;
  std::string kinds;
  for (const ReadMessage& message : Received("north")) {
    for (const MessageRecord& record_read : message.records) {
      if (record_read.opcode == OP_CODE_ESCAPED_PIECE) pieces += record_read.text;
      // Leaves out the other letters, such as U, S, R and M, so that a row's records stand side by
      // side. Row 3 then shows as VVD: its key and its region, with no piece for the null body.
      if (std::string_view("VENPD").find(record_read.opcode) != std::string_view::npos) {
        kinds += record_read.opcode;
      }
    }
  }
  EXPECT_EQ(pieces, body);
  EXPECT_THAT(kinds, HasSubstr("PD")) << kinds;
  // A null long value has no pieces, which leaves the receiver's variable null.
  EXPECT_THAT(kinds, HasSubstr("VVD")) << kinds;
}

TEST_F(SendSide, AResendFromTheRemoteUsersConfirmedPositionSendsItsWorkAgain) {
  Start(kSite, {"east", "west"});
  Insert(1, 2, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto first = Received("east");
  EXPECT_THAT(Keys(Statements(first)), ElementsAre(1, 2));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().header.resend, 0u);

  // East lost them: it asks to be sent everything after what it confirmed.
  ASSERT_EQ(SQL_RemoteResend(*main, "east", 1, 0), SQL_SUCCESS) << errors.text();
  Insert(3, 3, "e");
  ASSERT_TRUE(SendRound()) << errors.text();
  const auto again = Received("east");
  EXPECT_THAT(Keys(Statements(again)), ElementsAre(1, 2, 3));
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front().header.resend, 1u);
  EXPECT_EQ(again.front().header.prev_commit_pos, 0u);  // the stream begins anew
  EXPECT_THAT(Keys(Statements(Received("west"))), IsEmpty());
}

class SendSideFailures : public SendSide, public testing::WithParamInterface<int> {};

// One user whose link works, and so many whose links fail.
TEST_P(SendSideFailures, TooManyUsersWhoseMessagesFailEndTheRound) {
  const int failing = GetParam();
  std::string setup = std::string(kSite) + ";";
  for (int i = 0; i < failing; ++i) {
    // These users have neither a directory nor a subscription: a message is due to them even
    // without work, and its failure counts.
    const std::string name = "lost" + std::to_string(i);
    setup += "grant connect to " + name + " identified by 'x'; grant remote to " + name +
             " type file address '" + name + "';";
  }
  Start(setup, {"east", "west"});
  Insert(1, 1, "e");
  // With 20 failing users the round still succeeds and east gets its row; the twenty-first makes
  // it fail, and what reached east is then left unchecked.
  EXPECT_EQ(SendRound(), failing <= 20) << errors.text();
  if (failing <= 20) {
    EXPECT_THAT(Keys(Statements(Received("east"))), ElementsAre(1));
  }
}

INSTANTIATE_TEST_SUITE_P(, SendSideFailures, testing::Values(20, 21));

}  // namespace
}  // namespace admintool::test
