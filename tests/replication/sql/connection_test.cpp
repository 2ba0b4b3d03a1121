/*
 * Runs connection set-up against a real test database and checks what it leaves in the info and
 * connection objects. SQL_Init turns a parameter string into an info, SQL_Connect opens
 * connections from that info, and ReadDatabaseOptions fills the info's option fields through an
 * open connection. Failures reach the recorder through the callback given to SQL_Init, so a test
 * that expects an exact list of messages clears the recorder after provoking earlier ones. The
 * mirror test builds its own database, which needs a special creation clause, and the catalog test
 * works on plain strings.
 */
#include "replication/sql/connection.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "base/text/ascii.h"
#include "replication/sql/agent_sql.h"
#include "replication/sql/main_setup.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class SqlConnections : public test::AgentSql {
 protected:
  // Uses EXPECT because googletest's ASSERT macros return void and cannot stand in a function that
  // returns a string. A failed read is marked with the option's name and the test goes on.
  std::string Option(const char* name) {
    std::string value;
    EXPECT_TRUE(conn->db.GetOption(nullptr, name, value)) << name;
    return value;
  }
};

TEST_F(SqlConnections, AgentConnectionsCommitAndQuoteAsTheAgentNeeds) {
  EXPECT_EQ(info->uid, "DBA");
  // The info's string serves more than one connection, so the name of a single connection must not
  // be in it; the server is asked for that name instead.
  EXPECT_THAT(info->conn_str, Not(HasSubstr("apply_1")));
  EXPECT_EQ(Value("select connection_property('Name')"), "apply_1");
  for (const char* on : {"wait_for_commit", "quoted_identifier", "chained", "delayed_commits"}) {
    EXPECT_TRUE(EqualsIgnoreCase(Option(on), "on")) << on;
  }
  EXPECT_EQ(Option("delayed_commit_timeout"), "500");
}

TEST_F(SqlConnections, RefusesWhatCannotBeAConnection) {
  // "PWD" comes without a value, and the string is refused even though there is no callback to
  // report to.
  EXPECT_FALSE(SQL_Init(nullptr, nullptr, nullptr, nullptr, "UID=DBA;PWD"));
  EXPECT_FALSE(SQL_Connect(*info, static_cast<a_connect_type>(6), "x", nullptr));
  // A main connection is refused without an a_remote_sql record.
  EXPECT_FALSE(SQL_Connect(*info, CONN_MAIN, "duzoderu_main", nullptr));

  // SQL_Init accepts a database file that does not exist; only SQL_Connect fails. Clearing in
  // between leaves exactly the report of the connect.
  const auto elsewhere = SQL_Init(errors.callback(), nullptr, nullptr, nullptr,
                                  "UID=DBA;PWD=secret;DBF=" + database.path() + ".missing");
  ASSERT_TRUE(elsewhere);
  errors.Clear();
  EXPECT_FALSE(SQL_Connect(*elsewhere, CONN_APPLY, "apply_2", nullptr));
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("SQL statement failed (")));
}

TEST_F(SqlConnections, ErrorRuleReportsAndClassifies) {
  EXPECT_EQ(SQL_ExecuteImmediate(*conn, "select 1"), SQL_SUCCESS);
  EXPECT_THAT(errors.messages(), IsEmpty());

  EXPECT_EQ(SQL_ExecuteImmediate(*conn, "select * from nowhere"), SQL_FAILURE);
  EXPECT_FALSE(SQL_Deadlock(*conn));
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("SQL statement failed (-141): "),
                                             EndsWith("'nowhere'. (-141)")));

  errors.Clear();
  // Closing the connection beneath the SQL_ functions leaves `conn` in place, so the next
  // statement meets a dead connection and must return SQL_CONN_DEAD, not SQL_FAILURE.
  ASSERT_TRUE(conn->db.Disconnect());
  EXPECT_EQ(SQL_ExecuteImmediate(*conn, "select 1"), SQL_CONN_DEAD);
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("SQL statement failed (-101): ")));
}

// A lock conflict rolls back. Work that was rolled back for a remote user must be tried again, so
// that result stays SQL_RETRY even when the error procedures cannot be reached.
TEST_F(SqlConnections, LockConflictRollsBackAndAsksForRetryOnlyForARemoteUser) {
  Run("create table locked(k int primary key)");
  Run("create table done(k int)");
  Run("insert into locked values (1)");
  Run("commit");
  // This update is not committed, so `holder` keeps its lock on the row through both rounds of the
  // loop.
  test::SqlClient holder(database.parameters());
  holder.Run("update locked set k = 2 where k = 1");
  // Without this the update below would wait for the lock instead of failing at once with -210.
  Run("set temporary option blocking = 'off'");

  for (const char* user : {"", "branch"}) {
    SCOPED_TRACE(user);
    errors.Clear();
    conn->user_name = user;
    // Uncommitted work from before the conflict: a count of 0 afterwards shows that the whole
    // transaction was rolled back, not just the failed update.
    Run("insert into done values (1)");
    EXPECT_EQ(SQL_ExecuteImmediate(*conn, "update locked set k = 3"),
              *user == '\0' ? SQL_FAILURE : SQL_RETRY);
    EXPECT_TRUE(SQL_Deadlock(*conn));
    EXPECT_EQ(Value("select count(*) from done"), "0");
    ASSERT_GE(errors.messages().size(), 2u);
    EXPECT_THAT(errors.messages()[0], StartsWith("SQL statement failed (-210): "));
    EXPECT_THAT(errors.messages()[1], HasSubstr("tried again"));
  }
}

TEST_F(SqlConnections, DatabaseOptionsAreRead) {
  ASSERT_TRUE(ReadDatabaseOptions(*conn)) << errors.text();
  EXPECT_EQ(info->compression, 6);  // what a new database has
  EXPECT_TRUE(info->bouncing_deletes && info->qualify_owners && info->save_remote_passwords);
  EXPECT_FALSE(info->all_columns || info->send_5002 || info->bouncing_updates);
  EXPECT_FALSE(info->external_remote_options);
  EXPECT_FALSE(info->rep_error_call_str || info->time_format);
  EXPECT_THAT(errors.messages(), IsEmpty());

  Run("set option PUBLIC.Compression = 'abc'");
  Run("set option PUBLIC.Bouncing_deletes = 'Off'");
  Run("set option PUBLIC.Verify_all_columns = 'On'");
  Run("set option PUBLIC.Replication_error = 'dbo.whine'");
  // Trailing blanks are cut from a format, and one that holds nothing but blanks counts as not
  // set.
  Run("set option PUBLIC.CO_date_format = 'DD.MM.YYYY  '");
  Run("set option PUBLIC.CO_time_format = '   '");
  ASSERT_TRUE(ReadDatabaseOptions(*conn)) << errors.text();
  EXPECT_EQ(info->compression, -1);
  EXPECT_THAT(errors.messages(),
              ElementsAre("For user DBA the option Compression has the value \"abc\", which is "
                          "not valid; -1 is used."));
  EXPECT_FALSE(info->bouncing_deletes);
  EXPECT_TRUE(info->all_columns);
  EXPECT_EQ(info->rep_error_call_str, "CALL dbo.whine ( ? )");
  EXPECT_FALSE(info->rep_error_piece_call_str);
  EXPECT_EQ(info->date_format, "DD.MM.YYYY");
  EXPECT_FALSE(info->time_format);

  // -3 comes out as -1, while 12 is kept as it is.
  for (const auto& [setting, compression] :
       {std::pair{"0", 0}, std::pair{"-1", -1}, std::pair{"12", 12}, std::pair{"-3", -1}}) {
    Run(std::string("set option PUBLIC.Compression = '") + setting + "'");
    ASSERT_TRUE(ReadDatabaseOptions(*conn));
    EXPECT_EQ(info->compression, compression) << setting;
  }
}

// Old logs are deleted in that directory, so it must be read whole however long it is.
TEST(MainConnection, NamesTheWholeMirrorDirectory) {
  test::StartedLibrary library;
  test::TempDir mirrors;
  const std::string directory = mirrors / std::string(200, 'm');
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  test::TestDatabase database("mirror '" + directory + "/test.mlg'");
  test::MessageRecorder errors;
  const auto info = SQL_Init(errors.callback(), nullptr, nullptr, nullptr, database.parameters());
  ASSERT_TRUE(info);
  a_remote_sql record{};
  record.send = record.receive = 1;
  const SqlConnectPtr conn = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record);
  ASSERT_TRUE(conn) << errors.text();
  ASSERT_NE(SQL_GetMirrorDirectoryName(*info), nullptr);
  EXPECT_EQ(SQL_GetMirrorDirectoryName(*info), directory + "/");
  EXPECT_FALSE(SQL_HasConsolidate(*info));
}

// The text is read as hex digits, two to a byte. "04" and the 20 digits of `tail` make 11 bytes,
// so 04 is the one that decides; `tail` alone has no eleventh byte. In the "x0" case only 20
// digits are read before the "x", again one byte too few.
TEST(CatalogGeneration, ComesFromTheEleventhByteFromTheEnd) {
  const std::string tail(20, '0');  // ten bytes that follow it
  EXPECT_TRUE(IsNewCatalog("04" + tail));
  EXPECT_TRUE(IsNewCatalog("FF04" + tail + "   "));
  EXPECT_TRUE(IsNewCatalog("4" + tail));  // an odd count: the first digit is a byte alone
  EXPECT_FALSE(IsNewCatalog("0B" + tail));
  EXPECT_FALSE(IsNewCatalog(tail));
  EXPECT_FALSE(IsNewCatalog("04" + tail.substr(2) + "x0"));  // reading stops at the "x"
  EXPECT_FALSE(IsNewCatalog("00000000000000C10001000200000000"));
}

}  // namespace
}  // namespace admintool
