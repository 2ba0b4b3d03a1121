// The agent's reads and changes of a database's replication state: its catalog, the REMOTE
// statements, the link settings kept as remote options, and the registration of agents.
#include <gmock/gmock.h>

#include "replication/sql/agent_sql.h"
#include "replication/sql/catalog.h"
#include "replication/sql/remote_commands.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// One site for all the tests, which lean on its details. The users are created in the order hub,
// east, west, o"dd, and their ids follow that order. The http type exists but no user has it. East
// and o"dd send by period, west at a time of day. Each subscription is committed on its own, so
// each gets a later position than the one before. The name o"dd has a quote in it to test how
// identifiers are written.
constexpr char kSite[] = R"(
  create remote message type file address 'hub';
  create remote message type http address 'http://hub';
  grant connect to hub identified by 'x'; grant connect to east identified by 'x';
  grant connect to west identified by 'x'; grant connect to "o""dd" identified by 'x';
  grant publish to DBA;
  grant consolidate to hub type file address 'up';
  grant remote to east type file address 'east' send every '00:00:30';
  grant remote to west type file address 'west' send at '23:15:00';
  grant remote to "o""dd" type file address 'odd' send every '00:05:00';
  create table orders(k int primary key, region varchar(10) not null, amount int null);
  create publication sales (table orders (k, region, amount) where region = 'e' or amount > 100
                            subscribe by region);
  create publication everything (table orders);
  create subscription to sales ('e') for east; commit;
  create subscription to sales ('w') for west; commit;
  create subscription to everything for "o""dd"; commit)";

class ReplicationState : public test::AgentSql {
 protected:
  // The main connection, as an agent that sends and receives opens it.
  void SetUp() override {
    AgentSql::SetUp();
    // The site must be in place before the main connection opens, since opening it reads the
    // consolidated user.
    test::SqlClient(database.parameters()).Run(kSite);
    record.send = record.receive = 1;
    conn = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record);
    ASSERT_TRUE(conn) << errors.text();
  }

  // Opens a new cursor on each call, so the row shows the catalog as it is now. The row is cleared
  // after each user that does not match, so an unknown name does not come back with the data of
  // the last user read.
  a_user_row User(std::string_view name) {
    EXPECT_EQ(SQL_InitUserCursor(*conn), SQL_SUCCESS) << errors.text();
    a_user_row row;
    while (SQL_GetUser(*conn, row) == SQL_SUCCESS && row.user_name != name) row = {};
    SQL_FiniUserCursor(*conn);
    return row;
  }

  // For log positions, which need 64 bits. std::stoull throws on text without a number, so an
  // empty result fails the test instead of passing as 0.
  uint64_t Number(const std::string& sql) { return std::stoull(Value(sql)); }

  a_remote_sql record{};
};

TEST_F(ReplicationState, TheCatalogIsReadAsTheSendSideNeedsIt) {
  std::string publisher;
  ASSERT_EQ(SQL_GetPublisher(*conn, publisher), SQL_SUCCESS) << errors.text();
  EXPECT_EQ(publisher, "DBA");

  std::vector<a_link_init> links;
  ASSERT_EQ(SQL_GetLinks(*conn, links), SQL_SUCCESS);
  ASSERT_EQ(links.size(), 1u);  // only the types that remote users use
  EXPECT_EQ(links[0].type, "file");
  EXPECT_EQ(links[0].address, "hub");

  bool always = false;
  uint32_t interval = 0;
  ASSERT_EQ(SQL_GetRemoteUserInfo(*conn, always, interval), SQL_SUCCESS);
  EXPECT_TRUE(always);  // the consolidated user is sent to always
  // The shorter of the two periods in the site: 30 seconds for east against 300 for o"dd. West
  // sends at a fixed time and does not lower it.
  EXPECT_EQ(interval, 30u);

  ASSERT_EQ(SQL_InitUserCursor(*conn), SQL_SUCCESS) << errors.text();
  std::vector<a_user_row> users;
  for (a_user_row row; SQL_GetUser(*conn, row) == SQL_SUCCESS;) users.push_back(row);
  SQL_FiniUserCursor(*conn);
  ASSERT_EQ(users.size(), 4u) << errors.text();
  // Sorted by id, so that the checks below do not depend on the order in which the cursor returns
  // the users.
  std::ranges::sort(users, {}, &a_user_row::user_id);
  EXPECT_EQ(users[0].user_name, "hub");
  EXPECT_TRUE(users[0].consolidated && users[0].time_to_send && users[0].resend_timeout == 1);
  EXPECT_EQ(users[1].user_name, "east");
  EXPECT_EQ(users[1].address, "east");
  EXPECT_EQ(users[1].address_type, "file");
  EXPECT_EQ(users[1].resend_timeout, 15u);  // half its period
  EXPECT_TRUE(users[1].time_to_send);       // never sent to
  // A user with a time of day counts as having a period of one day: half of 86400 seconds is
  // 43200.
  EXPECT_EQ(users[2].resend_timeout, 43200u);
  EXPECT_EQ(users[3].user_name, "o\"dd");
  for (const a_user_row& user : users) {
    // Before the first send both positions are the same, and above zero, so there is already a
    // place in the log to start from.
    EXPECT_EQ(user.log_sent, user.confirm_sent) << user.user_name;
    EXPECT_GT(user.log_sent, 0u);
    EXPECT_EQ(user.send_count, 0u);
  }

  a_user_offsets offsets;
  ASSERT_EQ(SQL_GetUserLogOffsets(*conn, "east", offsets), SQL_SUCCESS);
  EXPECT_EQ(offsets.sent, users[1].log_sent);
  EXPECT_EQ(offsets.received, 0u);
  // An unknown user is not an error: the result is SQL_NO_DATA and nothing is reported.
  EXPECT_EQ(SQL_GetUserLogOffsets(*conn, "nobody", offsets), SQL_NO_DATA);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(ReplicationState, SendTimesAndMessageTypesHaveTheirLimits) {
  test::SqlClient admin(database.parameters());
  for (const auto& [period, interval] :
       {std::pair{"00:00:00", 1u}, std::pair{"00:01:01", 60u}, std::pair{"00:00:59", 59u}}) {
    // Both users who send by period are changed together, because the other one's shorter period
    // could otherwise decide the result. The interval is kept between 1 and 60 seconds: 0 becomes
    // 1, 61 becomes 60 and 59 stays.
    admin.Run(std::string("grant remote to east type file address 'east' send every '") + period +
              "'; grant remote to \"o\"\"dd\" type file address 'odd' send every '" + period +
              "'; commit");
    bool always = false;
    uint32_t got = 0;
    ASSERT_EQ(SQL_GetRemoteUserInfo(*conn, always, got), SQL_SUCCESS);
    EXPECT_EQ(got, interval) << period;
  }

  // Only the first ten message types in use are loaded.
  for (int i = 0; i < 11; ++i) {
    const std::string n = std::to_string(i);
    // Each type gets a user of its own, since a type without users is not loaded. With "file" that
    // makes twelve types in use.
    admin.Run("create remote message type t" + n + " address 'a" + n + "'; grant connect to u" + n +
              " identified by 'x'; grant remote to u" + n + " type t" + n + " address 'b'");
  }
  admin.Run("commit");
  std::vector<a_link_init> links;
  ASSERT_EQ(SQL_GetLinks(*conn, links), SQL_SUCCESS);
  ASSERT_EQ(links.size(), kMaxLinks);
  EXPECT_EQ(links[0].type, "file");
  // "file" takes the first of the ten places and t0 to t8 the other nine; t9 and t10 are left out
  // without a report.
  EXPECT_EQ(links[9].type, "t8");
  EXPECT_EQ(links[9].address, "a8");
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(ReplicationState, WorkLoggedAfterTheLastSendMakesAUserDue) {
  ASSERT_EQ(SQL_RemoteSent(*conn, "east", 10, kNoRedoPos), SQL_SUCCESS);
  a_user_row east = User("east");
  EXPECT_FALSE(east.time_to_send);  // sent just now, and its period is 30 seconds
  ASSERT_EQ(SQL_ExecuteImmediate(*conn, "REMOTE SEND \"east\""), SQL_SUCCESS);
  ASSERT_EQ(SQL_Commit(*conn), SQL_SUCCESS);
  east = User("east");
  // Hardly any of the 30 seconds has passed since the send, so it is the REMOTE SEND that makes
  // east due, and `send_tickler` shows it.
  EXPECT_TRUE(east.time_to_send && east.send_tickler);
}

TEST_F(ReplicationState, SubscriptionsStartTogetherAndSetTheScan) {
  ASSERT_EQ(SQL_InitSubscriptionCursor(*conn), SQL_SUCCESS) << errors.text();
  std::vector<a_sub_row> subscriptions;
  for (a_sub_row row; SQL_GetSubscription(*conn, row) == SQL_SUCCESS;) subscriptions.push_back(row);
  SQL_FiniSubscriptionCursor(*conn);
  ASSERT_EQ(subscriptions.size(), 3u);
  // The order is the reverse of the site's: o"dd's subscription to everything, which has no value,
  // then west's and east's to sales.
  EXPECT_EQ(subscriptions[0].subscribe, "");  // newest first
  EXPECT_EQ(subscriptions[1].subscribe, "w");
  EXPECT_EQ(subscriptions[2].subscribe, "e");
  EXPECT_GT(subscriptions[0].created, subscriptions[1].created);
  // kNoRedoPos marks a subscription that has not been started.
  for (const a_sub_row& row : subscriptions) EXPECT_EQ(row.started, kNoRedoPos);

  ASSERT_EQ(SQL_InitWhereUserCursor(*conn), SQL_SUCCESS);
  std::vector<a_user_id> where_users;
  a_user_id user = 0;
  while (SQL_GetWhereUser(*conn, user) == SQL_SUCCESS) where_users.push_back(user);
  SQL_FiniWhereUserCursor(*conn);
  std::ranges::sort(where_users);
  // East and west subscribe to sales, which has a where clause. O"dd subscribes to everything,
  // which has none, and is not listed.
  EXPECT_THAT(where_users, ElementsAre(subscriptions[2].user_id, subscriptions[1].user_id));

  // Before any start the scan begins at the lowest position of all users.
  a_redo_pos start = 0;
  ASSERT_EQ(SQL_GetScanStartPos(*conn, start), SQL_SUCCESS);
  EXPECT_EQ(start, Number("select min(log_sent) from SYS.SYSREMOTEUSER"));
  EXPECT_EQ(SQL_GetLogConfirmed(*conn), kNoRedoPos);  // nobody has been sent anything

  ASSERT_EQ(SQL_StartSubscription(*conn, subscriptions[0].pub_id, {"o\"dd"}, ""), SQL_SUCCESS)
      << errors.text();
  // One user who does not fit fails the call for the whole list. East is then started alone, and
  // the count of 2 below stands for o"dd and east.
  ASSERT_EQ(SQL_StartSubscription(*conn, subscriptions[1].pub_id, {"east", "west"}, "e"),
            SQL_FAILURE);  // west does not subscribe with 'e'
  ASSERT_EQ(SQL_StartSubscription(*conn, subscriptions[1].pub_id, {"east"}, "e"), SQL_SUCCESS);
  EXPECT_EQ(Value("select count(*) from SYS.SYSSUBSCRIPTION where started is not null"), "2");

  // The publication's names are written as identifiers, whatever they hold.
  test::SqlClient admin(database.parameters());
  // The publication is named it's "odd" and the subscription value is e'x, so both kinds of quote
  // have to survive in the statement that starts it.
  admin.Run(
      "create publication \"it's \"\"odd\"\"\" (table orders (k, region) subscribe by "
      "region); create subscription to \"it's \"\"odd\"\"\" ('e''x') for east; commit");
  const std::string odd_id =
      Value("select publication_id from SYS.SYSPUBLICATION where publication_name like 'it%'");
  ASSERT_EQ(SQL_StartSubscription(*conn, std::stoul(odd_id), {"east"}, "e'x"), SQL_SUCCESS)
      << errors.text();
  EXPECT_EQ(Value("select count(*) from SYS.SYSSUBSCRIPTION where started is not null"), "3");

  // Moves east back to 900, below the position of o"dd, the other user with a started
  // subscription, so the scan has to begin there.
  ASSERT_EQ(SQL_RemoteSent(*conn, "east", 900, 0), SQL_SUCCESS);
  ASSERT_EQ(SQL_GetScanStartPos(*conn, start), SQL_SUCCESS);
  EXPECT_EQ(start, 900u);  // the lowest of the users whose subscriptions have started
  a_redo_pos trunc = 0;
  ASSERT_EQ(SQL_GetTruncation(*conn, trunc), SQL_SUCCESS);
  // Truncation goes by what users have confirmed, not by what was sent to them: log that a user
  // has not confirmed may be needed for a resend.
  EXPECT_EQ(trunc, Number("select min(confirm_sent) from SYS.SYSREMOTEUSER r, "
                          "SYS.SYSSUBSCRIPTION s where r.user_id = s.user_id and started is not "
                          "null"));
  // East is the only user who has been sent anything so far, so its confirmed position replaces
  // the kNoRedoPos seen earlier.
  EXPECT_EQ(SQL_GetLogConfirmed(*conn),
            Number("select confirm_sent from SYS.SYSREMOTEUSERS where user_name = 'east'"));
}

TEST_F(ReplicationState, RemoteCommandsKeepEachUsersPositions) {
  // On success the name is also kept in the connection, where it marks the work that follows as
  // done for that user.
  ASSERT_EQ(SQL_RemoteUser(*conn, "east"), SQL_SUCCESS);
  EXPECT_EQ(conn->user_name, "east");
  ASSERT_EQ(SQL_RemoteReceived(*conn, "east", 4000), SQL_SUCCESS);
  ASSERT_EQ(SQL_RemoteConfirm(*conn, "east", kNoRedoPos), SQL_SUCCESS);
  ASSERT_EQ(SQL_Commit(*conn), SQL_SUCCESS);
  a_user_row east = User("east");
  EXPECT_EQ(east.log_received, 4000u);

  ASSERT_EQ(SQL_RemoteSent(*conn, "east", 5000, kNoRedoPos), SQL_SUCCESS);
  east = User("east");
  EXPECT_EQ(east.log_sent, 5000u);
  EXPECT_EQ(east.send_count, 1u);
  // The kNoRedoPos passed as the last argument of SQL_RemoteSent comes back here as the confirmed
  // position.
  EXPECT_EQ(east.confirm_received, kNoRedoPos);

  // The message asked for the second resend: the catalog has counted none, so two are made.
  ASSERT_EQ(SQL_RemoteResend(*conn, "east", 2, 4500), SQL_SUCCESS) << errors.text();
  EXPECT_EQ(User("east").resend_count, 2u);
  // The same request again: the catalog has already counted two resends, so none is made and 4600
  // is not taken. A request that arrives twice therefore does not move the position a second time.
  ASSERT_EQ(SQL_RemoteResend(*conn, "east", 2, 4600), SQL_SUCCESS);
  east = User("east");
  EXPECT_EQ(east.resend_count, 2u);
  EXPECT_EQ(east.log_sent, 4500u);  // nothing more was asked

  // Sets the confirmed position to 300 first. It was kNoRedoPos before, and without this the check
  // below could not show that SQL_RemoteRereceive resets it.
  ASSERT_EQ(SQL_RemoteSent(*conn, "east", 6000, 300), SQL_SUCCESS);
  ASSERT_EQ(SQL_RemoteRereceive(*conn, "east"), SQL_SUCCESS);
  east = User("east");
  EXPECT_EQ(east.rereceive_count, 1u);
  EXPECT_EQ(east.confirm_received, kNoRedoPos);

  // An unknown user fails and leaves the connection with the name it had, so later work is still
  // counted for east.
  EXPECT_EQ(SQL_RemoteUser(*conn, "nobody"), SQL_FAILURE);
  EXPECT_EQ(conn->user_name, "east");
}

TEST_F(ReplicationState, RemoteOptionsPreferThePublishersOwn) {
  EXPECT_EQ(SQL_NoRemoteOptionsSet(*conn), 1);
  std::string value = "stale";
  // An option that is not set is a success with an empty value, and the old content of the string
  // must not remain.
  ASSERT_EQ(SQL_GetRemoteOption(*conn, "FILE", "directory", value), SQL_SUCCESS);
  EXPECT_EQ(value, "");

  // Two groups of the publisher: the one with the smaller id wins until the publisher has one.
  test::SqlClient admin(database.parameters());
  // second_group is created first and so has the smaller id; the names run against the ids to show
  // that the id decides.
  admin.Run("create role second_group; create role first_group; grant role second_group to DBA");
  admin.Run("grant role first_group to DBA");
  admin.Run("set remote file option second_group.directory = '/second'");
  // East is neither the publisher nor one of its groups, so its option must not be found.
  admin.Run("set remote file option east.directory = '/east'");
  ASSERT_EQ(SQL_GetRemoteOption(*conn, "file", "Directory", value), SQL_SUCCESS);
  EXPECT_EQ(value, "/second");
  admin.Run("set remote file option first_group.directory = '/first'");
  ASSERT_EQ(SQL_GetRemoteOption(*conn, "file", "Directory", value), SQL_SUCCESS);
  EXPECT_EQ(value, "/second");

  const std::string path = "C:\\it's\\" + std::string(200, 'x');
  // From here the publisher has a value of its own, which wins over both groups. The path has a
  // backslash, a quote and more than 200 characters, and must come back unchanged.
  ASSERT_EQ(SQL_SetRemoteOption(*conn, "file", "Directory", path), SQL_SUCCESS) << errors.text();
  ASSERT_EQ(SQL_GetRemoteOption(*conn, "file", "directory", value), SQL_SUCCESS);
  EXPECT_EQ(value, path);
  // The last argument limits the length of the value: five characters of the path are C:\it.
  ASSERT_EQ(SQL_GetRemoteOption(*conn, "file", "directory", value, 5), SQL_SUCCESS);
  EXPECT_EQ(value, "C:\\it");
  EXPECT_EQ(SQL_NoRemoteOptionsSet(*conn), 0);

  // There is no message type of this name; the failure is reported with the name in it.
  EXPECT_EQ(SQL_SetRemoteOption(*conn, "nothing", "directory", "/x"), SQL_FAILURE);
  EXPECT_THAT(errors.text(), HasSubstr("nothing"));
}

TEST_F(ReplicationState, MainConnectionKnowsTheDatabaseAndKeepsOtherAgentsOff) {
  EXPECT_EQ(SQL_GetConsolidateId(*info), "hub");
  EXPECT_EQ(SQL_GetConsolidateLinkType(*info), "file");
  EXPECT_STREQ(SQL_GetConsolidateAddr(*info), "up");
  EXPECT_STREQ(SQL_GetDatabaseName(*info), "test");
  // Without a mirror the result is null rather than an empty name, so callers have to check for
  // it.
  EXPECT_EQ(SQL_GetMirrorDirectoryName(*info), nullptr);
  EXPECT_FALSE(info->case_sensitive);
  // Only the first two characters are compared, and the database ignores case, so "AB" equals
  // "ab"; the third characters would differ.
  EXPECT_EQ(SQL_StringCompare(*conn, "ABC", "abd", 2), 0);

  // While this agent sends and receives, no other may run, of any kind.
  for (const auto& [send, receive] : {std::pair{1u, 1u}, std::pair{1u, 0u}, std::pair{0u, 1u}}) {
    a_remote_sql other{};
    other.send = send;
    other.receive = receive;
    EXPECT_FALSE(SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &other)) << send << receive;
  }
  // The agent has to be disconnected before the next one connects. In the assignment below the new
  // connection is opened before the old one is released, so the old agent would still be
  // registered and the sender would be refused.
  SQL_Disconnect(conn);
  a_remote_sql sender{};
  sender.send = 1;
  conn = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &sender);
  ASSERT_TRUE(conn) << errors.text();
  a_remote_sql receiver{};
  receiver.receive = 1;
  // One sender and one receiver may run side by side, but a second sender is refused. `second` is
  // kept in a variable so that the receiver stays connected meanwhile.
  SqlConnectPtr second = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &receiver);
  EXPECT_TRUE(second) << errors.text();
  EXPECT_FALSE(SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &sender));
}

TEST_F(ReplicationState, AnHttpLinkNeedsADatabaseWithoutRemoteUsers) {
  test::SqlClient(database.parameters()).Run("grant remote to west type http address 'w'");
  // The check is made when a main connection opens, so the one from SetUp, opened before west had
  // the http type, has to make way for a new one.
  SQL_Disconnect(conn);
  errors.Clear();
  EXPECT_FALSE(SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record));
  EXPECT_THAT(errors.messages(), ElementsAre(HasSubstr("HTTP")));
}

// The user's error procedures learn of what failed while the agent worked for a remote user, even
// when a deadlock has rolled that work back.
TEST_F(ReplicationState, ErrorProceduresHearOfTheRemoteUsersFailures) {
  test::SqlClient admin(database.parameters());
  // The prefixes show which procedure was called, and the autoincrement key keeps the order of the
  // calls.
  admin.Run(R"(create table heard(n int default autoincrement primary key, t long varchar);
    create procedure dbo.whine(in t long varchar) begin insert into DBA.heard(t) values ('1:' || t); end;
    create procedure dbo.more(in t long varchar) begin insert into DBA.heard(t) values ('2:' || t); end;
    set option PUBLIC.Replication_error = 'dbo.whine';
    set option PUBLIC.Replication_error_piece = 'dbo.more';
    create table locked(k int primary key); insert into locked values (1); commit)");
  // SetUp opened the main connection before these options were set; a new one is needed to have
  // them read.
  SQL_Disconnect(conn);
  conn = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record);
  ASSERT_TRUE(conn) << errors.text();
  SqlConnectPtr apply = SQL_Connect(*info, CONN_APPLY, "apply_1", nullptr);
  ASSERT_TRUE(apply);
  // Names the remote user for whom the apply connection works, as in this test the procedures are
  // to hear of that user's failures.
  ASSERT_EQ(SQL_RemoteUser(*apply, "east"), SQL_SUCCESS);

  // A statement of 600 characters reaches them in pieces of 255.
  const std::string statement = "select * from nowhere where k = '" + std::string(566, 'x') + "'";
  ASSERT_EQ(statement.size(), 600u);
  EXPECT_EQ(SQL_ExecuteImmediate(*apply, statement), SQL_FAILURE) << errors.text();
  std::vector<std::string> heard;
  // Each fetch goes into a newly added element, so the one added for the fetch that finds no row
  // is left over and is removed after the loop.
  for (sql::Cursor rows = conn->db.Query("select t from heard order by n");
       rows.Next(heard.emplace_back());) {
  }
  heard.pop_back();
  ASSERT_EQ(heard.size(), 4u);
  // The server's message comes first, then the statement. The Replication_error procedure gets the
  // message and the first piece, and the Replication_error_piece procedure gets the rest.
  EXPECT_EQ(heard[0], "1:There is no table or view 'nowhere'. (-141)");
  EXPECT_EQ(heard[1], "1:" + statement.substr(0, 255));
  EXPECT_EQ(heard[2], "2:" + statement.substr(255, 255));
  EXPECT_EQ(heard[3], "2:" + statement.substr(510));
  EXPECT_THAT(errors.text(), HasSubstr("The statement that failed:\n" + statement));

  // Left uncommitted, so that admin holds the lock the apply connection runs into. Blocking is
  // turned off on that connection itself, because a temporary option applies to one connection
  // only.
  admin.Run("update locked set k = 2");
  ASSERT_EQ(SQL_ExecuteImmediate(*apply, "set temporary option blocking = 'off'"), SQL_SUCCESS);
  EXPECT_EQ(SQL_ExecuteImmediate(*apply, "update locked set k = 3"), SQL_RETRY);
  // Two more than before: the message and the statement, which fits in one piece. Both stay
  // although the work itself was rolled back.
  EXPECT_EQ(Value("select count(*) from heard"), "6");

  // An error procedure that fails itself stops the work; after a deadlock as well, since the work
  // that was rolled back must never count as done.
  admin.Run("rollback; drop procedure dbo.whine");
  // The option still names the dropped procedure, so calling it fails and SQL_STOP takes the place
  // of SQL_FAILURE.
  EXPECT_EQ(SQL_ExecuteImmediate(*apply, "select * from nowhere"), SQL_STOP);
  // The rollback above gave up the lock, so it has to be taken again for a second conflict. This
  // time SQL_STOP takes the place of SQL_RETRY, while SQL_Deadlock still tells what the cause was.
  admin.Run("update locked set k = 2");
  EXPECT_EQ(SQL_ExecuteImmediate(*apply, "update locked set k = 3"), SQL_STOP);
  EXPECT_TRUE(SQL_Deadlock(*apply));
}

}  // namespace
}  // namespace admintool
