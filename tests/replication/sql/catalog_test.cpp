// The catalog reads where they must fail safe, REMOTE texts, hooks and send frequencies. What the
// reads give on a database with remote users is in replication_state_test.cpp.
#include "replication/sql/catalog.h"

#include <gmock/gmock.h>

#include "replication/sql/agent_sql.h"
#include "replication/sql/hooks.h"
#include "replication/sql/remote_commands.h"
#include "replication/sql/send_frequency.h"

namespace admintool {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

using SqlCatalog = test::AgentSql;

// Disconnecting first makes the calls that need the database meet a dead connection.
// SQL_GetLogConfirmed returns a bare position with no status, so its failure shows only in the
// value 0 and in the reported error.
TEST_F(SqlCatalog, ReadsThatFailNeverPassForAnAnswer) {
  ASSERT_TRUE(conn->db.Disconnect());
  EXPECT_EQ(SQL_GetLogConfirmed(*conn), 0u);  // so that no log counts as confirmed
  EXPECT_THAT(errors.text(), StartsWith("SQL statement failed (-101)"));

  EXPECT_EQ(SQL_InitWhereUserCursor(*conn), SQL_CONN_DEAD);
  // 77 is a marker: a failed fetch must leave the caller's variable untouched.
  a_user_id user = 77;
  EXPECT_EQ(SQL_GetWhereUser(*conn, user), SQL_CONN_DEAD);  // never a user, never the end
  EXPECT_EQ(user, 77u);
  // Closing has to cope with a cursor whose opening failed.
  SQL_FiniWhereUserCursor(*conn);

  EXPECT_EQ(SQL_StartSubscription(*conn, 3, {"branch"}, ""), SQL_CONN_DEAD);
  // With an empty user list the result is success even on the dead connection, so callers need not
  // check for an empty list first.
  EXPECT_EQ(SQL_StartSubscription(*conn, 3, {}, ""), SQL_SUCCESS);  // nobody to start
}

// A new database has no publisher. Reading it gives SQL_NO_DATA, distinct from a failure, and
// keeps the old string, so callers must look at the status before they use the name. Setting a
// remote option in the same state is a real failure with a reported error.
TEST_F(SqlCatalog, PublisherAndRemoteOptionsNeedAPublisher) {
  std::string publisher = "stale";
  EXPECT_EQ(SQL_GetPublisher(*conn, publisher), SQL_NO_DATA);
  EXPECT_EQ(publisher, "stale");
  EXPECT_EQ(SQL_SetRemoteOption(*conn, "file", "directory", "/tmp"), SQL_FAILURE);
  EXPECT_THAT(errors.text(), HasSubstr("no publisher"));
}

// The variable belongs to one connection, so it must be created through the fixture's Run, which
// uses the same connection as the calls under test, and before the time is marked.
TEST_F(SqlCatalog, ResendTimeIsKeptInTheConnection) {
  Run("create variable ResendRequestedTime timestamp");
  ASSERT_EQ(SQL_MarkResendTime(*conn), SQL_SUCCESS);
  EXPECT_FALSE(SQL_IsResendTime(*conn, 3600));
  // Moving the mark back ten seconds replaces a wait. Five seconds have then passed and sixty have
  // not, and the wide gap to sixty keeps a slow run from changing the answer.
  Run("set ResendRequestedTime = dateadd(second, -10, current timestamp)");
  EXPECT_TRUE(SQL_IsResendTime(*conn, 5));
  EXPECT_FALSE(SQL_IsResendTime(*conn, 60));
}

// Needs no database. Quotes in a name are doubled, so 300 of them become 600 plus the enclosing
// pair, which would show any cut at a fixed length. The position 12345 is padded to ten digits,
// while 0xFFFFFFFFFFFF, fifteen digits in decimal, is written with one leading zero. A null
// position leaves out its part of the text.
TEST(RemoteCommands, AreWrittenWhole) {
  const a_redo_pos small = 12345;
  const a_redo_pos large = 0xFFFFFFFFFFFFull;
  const std::string long_name(300, '"');
  const std::string quoted = '"' + std::string(600, '"') + '"';
  EXPECT_EQ(RemoteCommand("RECEIVED", "branch", nullptr, nullptr), "REMOTE RECEIVED \"branch\"");
  EXPECT_EQ(RemoteCommand("RECEIVED", "br\"x", &small, nullptr),
            "REMOTE RECEIVED \"br\"\"x\" 0000012345");
  EXPECT_EQ(RemoteCommand("SENT", long_name, &large, &small),
            "REMOTE SENT " + quoted + " 0281474976710655 CONFIRM 0000012345");
}

// Inputs and outputs travel as name and value rows of #hook_dict. The procedure changes the
// shutdown row only if the send row holds 'TRUE', so the first call leaves the flag false and the
// second sets it. The 'True' that it writes must be read back as true despite its mixed case.
TEST_F(SqlCatalog, HooksAreCalledWithTheirEntries) {
  Run(R"(create procedure sp_hook_duzoderu_shutdown() begin
           update #hook_dict set value = 'True' where name = 'shutdown'
             and (select value from #hook_dict where name = 'send') = 'TRUE';
         end)");
  a_remote_sql record{};
  record.errorrtn = errors.callback();
  record.msgrtn = messages.callback();
  const auto hooks = InitDuzoderuHookList(*conn, record);
  ASSERT_TRUE(hooks) << errors.text();

  bool shutdown = false;
  CallDuzoderuHook(*conn, *hooks, "sp_hook_duzoderu_shutdown",
                   {{"send", "FALSE"}, {"receive", "TRUE"}}, {{"shutdown", &shutdown}});
  EXPECT_FALSE(shutdown);
  CallDuzoderuHook(*conn, *hooks, "sp_hook_duzoderu_shutdown",
                   {{"send", "TRUE"}, {"receive", "TRUE"}}, {{"shutdown", &shutdown}});
  EXPECT_TRUE(shutdown);
  // One that the database lacks runs nothing, and the output keeps its value.
  CallDuzoderuHook(*conn, *hooks, "sp_hook_duzoderu_begin", {}, {{"shutdown", &shutdown}});
  // The flag is still true from the call before, so a reset to false by the missing hook would be
  // noticed.
  EXPECT_TRUE(shutdown);
  EXPECT_EQ(errors.text(), "");
  // No table named like hook_dict may stay in the catalog after the calls.
  EXPECT_EQ(Value("select count(*) from sys.systable where table_name like '%hook_dict%'"), "0");
}

// One row of the table below: the letter picks the calculation, and `what` labels a failed check.
struct ScheduleCase {
  const char* what;
  char frequency;
  a_send_times times;
  a_send_schedule expected;
};

TEST(SendFrequency, DecidesWhenAUserIsDue) {
  constexpr int32_t kDay = 86400;
  // The timeout is half the interval: 300 for 600, 1800 for 3600, and 43200, half a day, for the
  // daily cases. A daily send time of 28800 is eight in the morning. After two days' silence,
  // 30000 is 1200 seconds past it and still due, while 33000 is 4200 past, more than an hour, and
  // is not. A sending at 1000 today does not count for today's send time, but one at 28900 does.
  // The never-sent cases rely on the defaults of the fields they leave out.
  const ScheduleCase cases[] = {
      {"always", 'A', {}, {1, true, true}},
      {"periodic, never sent", 'P', {.send_time_secs = 600}, {300, true, true}},
      {"periodic, sent recently",
       'P',
       {.send_time_secs = 600, .since_sent_secs = 100},
       {300, false, false}},
      {"periodic, quiet user backs off",
       'P',
       {.send_count = 30, .send_time_secs = 3600, .since_sent_secs = 50000},
       {1800, false, true}},
      {"periodic, slow answers",
       'P',
       {.send_time_secs = 600, .received_to_sent_secs = 900, .since_sent_secs = 700},
       {300, false, true}},
      {"daily, never sent",
       'D',
       {.send_time_secs = 28800, .current_time_secs = 100},
       {43200, true, true}},
      {"daily, two days ago, within the hour",
       'D',
       {.send_time_secs = 28800,
        .time_sent_secs_today = 30000,
        .current_time_secs = 30000,
        .since_sent_secs = 2 * kDay,
        .since_sent_days = 2},
       {43200, true, true}},
      {"daily, two days ago, past the hour",
       'D',
       {.send_time_secs = 28800,
        .time_sent_secs_today = 30000,
        .current_time_secs = 33000,
        .since_sent_secs = 2 * kDay,
        .since_sent_days = 2},
       {43200, true, false}},
      {"daily, sent today before the send time",
       'D',
       {.send_time_secs = 28800,
        .time_sent_secs_today = 1000,
        .current_time_secs = 29000,
        .since_sent_secs = 28000,
        .since_sent_days = 0},
       {43200, false, true}},
      {"daily, already sent today",
       'D',
       {.send_time_secs = 28800,
        .time_sent_secs_today = 28900,
        .current_time_secs = 29000,
        .since_sent_secs = 100,
        .since_sent_days = 0},
       {43200, false, false}},
      {"daily, yesterday after the send time, now past it",
       'D',
       {.send_time_secs = 28800,
        .time_sent_secs_today = 29000,
        .current_time_secs = 28900,
        .since_sent_secs = kDay - 100,
        .since_sent_days = 1},
       {43200, false, true}},
      {"daily, yesterday after the send time, not yet",
       'D',
       {.send_time_secs = 28800,
        .time_sent_secs_today = 29000,
        .current_time_secs = 20000,
        .since_sent_secs = 77000,
        .since_sent_days = 1},
       {43200, false, false}},
  };
  for (const ScheduleCase& c : cases) {
    // The always calculation takes no times, and a letter other than A or P falls through to the
    // daily one.
    const a_send_schedule got = c.frequency == 'A'   ? SendLogic::calcAlwaysLogic()
                                : c.frequency == 'P' ? SendLogic::calcPeriodicLogic(c.times)
                                                     : SendLogic::calcDailySendLogic(c.times);
    EXPECT_EQ(got.resend_timeout, c.expected.resend_timeout) << c.what;
    EXPECT_EQ(got.send_tickler, c.expected.send_tickler) << c.what;
    EXPECT_EQ(got.time_to_send, c.expected.time_to_send) << c.what;
  }
}

}  // namespace
}  // namespace admintool
