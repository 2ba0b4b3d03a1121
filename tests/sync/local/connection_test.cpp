// The connections of SyncDB: the main one, the error connection, server-mode logins, changed
// credentials, and the SQL error rule.
#include <atomic>
#include <thread>
#include <vector>

#include "base/text/ascii.h"
#include "config/settings/scrambler.h"
#include "support/temp_dir.h"
#include "sync/local/local_db.h"

namespace admintool::sync::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// The tests drive db, the SyncDB under test, and watch it from several sides. Value, CodeOf and
// ConnectionName speak for the connection that is current at that moment, admin looks on over a
// connection of its own, and errors and messages collect what was reported. Order matters here,
// since a connect, a failed open or a close changes which connection the next statement reaches.
class Connections : public LocalDb {};

TEST_F(Connections, ConnectSetsUpOneMainConnectionAndDisconnectEndsIt) {
  verbosity.min = true;
  ASSERT_TRUE(db.Connect()) << errors.text();
  const std::string number = Value("SELECT connection_property( 'number' )");
  // A second Connect succeeds without opening anything. The server numbers its connections
  // individually, so the unchanged number proves that the first one was kept.
  ASSERT_TRUE(db.Connect());
  EXPECT_EQ(Value("SELECT connection_property( 'number' )"), number);
  EXPECT_EQ(ConnectionName(), "DBTVsync_main");
  EXPECT_EQ(db.GetAppRegStatus(), 3U);
  EXPECT_NE(db.GetDBCharsetInfo(), nullptr);
  EXPECT_TRUE(EqualsIgnoreCase(Value("SELECT connection_property( 'chained' )"), "on"));
  // A count of 0, rather than an SQL error, shows that the table exists and is empty once Connect
  // returns.
  for (const char* table : {"dbsync_pubs", "dbsync_tables", "dbsync_cols"}) {
    EXPECT_EQ(Value(std::string("select count(*) from ") + table), "0") << table;
  }
  // ElementsAre matches the whole list, so this also shows that the second Connect reported
  // nothing.
  EXPECT_THAT(messages.messages(), ElementsAre(StartsWith("(1000) ")));

  ASSERT_TRUE(db.Disconnect());
  EXPECT_FALSE(db.IsConnected());
  EXPECT_EQ(db.GetAppRegStatus(), 0U);
  EXPECT_EQ(CodeOf("select 1"), SQLC_NOT_CONNECTED);
  EXPECT_THAT(messages.messages(), ElementsAre(StartsWith("(1000) "), StartsWith("(1037) ")));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// A connection that fails while it is set up must not stay open: Disconnect would not see it,
// and the next Connect would open a second "DBTVsync_main" beside it.
TEST_F(Connections, AFailedConnectLeavesNoConnectionAndNoStatus) {
  // This user can log in but has no DBA authority, so Connect gets past opening the connection and
  // fails in the setup after it.
  admin->Run("create user plain identified by 'pw'");
  ASSERT_TRUE(db.ChangeConnectParms("plain", "pw"));
  EXPECT_FALSE(db.Connect());  // only a DBA may register the client
  EXPECT_FALSE(db.IsConnected());
  EXPECT_EQ(db.GetAppRegStatus(), 0U);
  EXPECT_EQ(CodeOf("select 1"), SQLC_NOT_CONNECTED);
  // The one connection counted is admin's own; 2 would mean that the failed attempt is still open.
  EXPECT_EQ(admin->Value("select db_property( 'ConnCount' )"), "1");
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1401) SQL statement failed: (-")));
  EXPECT_LT(db.GetLastSqlcode(), 0);

  // The same object must be usable after the failure: with good credentials it connects, and the
  // count becomes 2, admin and the main connection.
  ASSERT_TRUE(db.ChangeConnectParms("DBA", "secret"));
  ASSERT_TRUE(db.Connect()) << errors.text();
  EXPECT_EQ(admin->Value("select db_property( 'ConnCount' )"), "2");
  EXPECT_EQ(db.GetAppRegStatus(), 3U);
}

TEST_F(Connections, AConnectionThatCannotOpenIsReportedTwice) {
  SyncDB elsewhere(&verbosity, SyncError::GetSyncError(), nullptr);
  // The path with ".none" added names a database file that does not exist, so this attempt fails
  // at opening and not during setup.
  ASSERT_TRUE(
      elsewhere.Initialize(("UID=DBA;PWD=secret;DBF=" + database.path() + ".none").c_str()));
  EXPECT_FALSE(elsewhere.Connect());
  // A failed open yields the SQL error and then a second message, whereas a failure during setup
  // yields the SQL error alone.
  EXPECT_THAT(errors.messages(),
              ElementsAre(StartsWith("(1401) SQL statement failed: (-"), StartsWith("(1403) ")));
  EXPECT_LT(elsewhere.GetLastSqlcode(), 0);
  // Disconnect also succeeds on an object that never got a connection, so callers can clean up
  // without asking first.
  EXPECT_TRUE(elsewhere.Disconnect());
}

TEST_F(Connections, TheMainConnectStringNamesTheConnectionAndCarriesAKey) {
  struct Case {
    const char* parameters;
    const char* key;
    const char* expected_key;
  };
  // The key given to the constructor is a default: it is added when the parameters have none,
  // gives way to a DBKEY of their own ("own" wins over "given"), and with a null key no DBKEY
  // appears.
  for (const Case& c : {Case{"UID=DBA;PWD=secret", "given", "DBKEY=given"},
                        Case{"UID=DBA;PWD=secret;DBKEY=own", "given", "DBKEY=own"},
                        Case{"UID=DBA;PWD=secret", nullptr, nullptr}}) {
    SyncDB other(&verbosity, SyncError::GetSyncError(), c.key);
    ASSERT_TRUE(other.Initialize(c.parameters));
    const std::string connect = other.GetConnectString();
    EXPECT_THAT(connect, AllOf(HasSubstr("CON=DBTVsync_main"), HasSubstr("CS=unknown")));
    if (c.expected_key != nullptr) {
      EXPECT_THAT(connect, HasSubstr(c.expected_key)) << c.parameters;
    } else {
      EXPECT_THAT(connect, Not(HasSubstr("DBKEY"))) << c.parameters;
    }
  }
  SyncDB bad(&verbosity, SyncError::GetSyncError(), nullptr);
  // PWD has no "=" and value, so Initialize refuses the string before any connection is tried.
  EXPECT_FALSE(bad.Initialize("UID=DBA;PWD"));
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1163) ")));
}

TEST_F(Connections, AnOffChainedOptionIsSwitchedOnForTheConnectionOnly) {
  // Set before Connect, so that db starts out with the option off and has to switch it on itself.
  admin->Run("set option public.chained = 'Off'");
  ASSERT_TRUE(db.Connect()) << errors.text();
  EXPECT_TRUE(EqualsIgnoreCase(Value("SELECT connection_property( 'chained' )"), "on"));
  // admin still reads "off", so the switch did not reach beyond db's own connection.
  EXPECT_TRUE(EqualsIgnoreCase(admin->Value("SELECT connection_property( 'chained' )"), "off"));
}

// ---- The SQL error rule ----

TEST_F(Connections, TheFirstFailingCodeIsKeptAndEveryFailureReported) {
  ASSERT_TRUE(db.Connect());
  EXPECT_FALSE(db.ExecImmediateNoSuicide("select * from nowhere"));
  EXPECT_FALSE(db.ExecImmediateNoSuicide("select nothing from"));
  EXPECT_TRUE(db.ExecImmediateNoSuicide("select 1"));
  // -141 comes from the first statement. Neither the second failure nor the success after it
  // replaces the code, so a caller can run several statements and still learn what went wrong
  // first.
  EXPECT_EQ(db.GetLastSqlcode(), -141);
  const auto reports = errors.messages();
  ASSERT_EQ(reports.size(), 2U);
  EXPECT_THAT(reports[0],
              AllOf(StartsWith("(1401) SQL statement failed: (-141) "), HasSubstr("nowhere")));
  EXPECT_THAT(reports[1], StartsWith("(1401) SQL statement failed: (-"));
  db.InitLastSqlcode();
  EXPECT_EQ(db.GetLastSqlcode(), 0);
  // Unlike a failing statement, SetLastSqlcode overwrites a code that is already there: -193 gives
  // way to -196.
  db.SetLastSqlcode(-193);
  db.SetLastSqlcode(-196);
  EXPECT_EQ(db.GetLastSqlcode(), -196);  // set by callers who reported it themselves
  EXPECT_FALSE(db.BackgroundConnRolledBack());
}

// The server rolls back a background connection that blocks another; the run then ends with
// exit code 19, and only the first such failure is reported.
TEST_F(Connections, ABackgroundRollbackIsReportedOnce) {
  admin->Run("create table t(k int primary key, v int)");
  admin->Run("insert into t values (1, 0)");
  admin->Run("commit");
  ASSERT_TRUE(db.Connect());
  ASSERT_TRUE(db.SetBackgroundConn(true));
  // This update stays uncommitted and keeps the row locked, which makes db's background connection
  // the one that blocks the other thread.
  Run("update t set v = 1 where k = 1");

  // The blocking update needs a thread and a client of its own, because it does not return until
  // db's lock on the row is gone.
  std::thread other([&] {
    SqlClient waiting(database.parameters());
    waiting.Run("update t set v = 2 where k = 1");
    waiting.Run("commit");
  });
  an_sql_code code = SQLC_OK;
  // The updates succeed until the other thread is really waiting, so the rollback shows up at an
  // unknown try. The bound of 2000 tries with 5 ms pauses gives it at least 10 seconds.
  for (int tries = 0; tries < 2000 && code != SQLC_BLOCKED_OTHERS; ++tries) {
    code =
        db.ExecImmediateNoSuicide("update t set v = 3 where k = 1") ? SQLC_OK : db.GetLastSqlcode();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Join comes before the assertion: a failed ASSERT leaves the test, and destroying a thread that
  // is still joinable ends the whole program. It also ensures that the other update is committed
  // before v is read.
  other.join();
  ASSERT_EQ(code, SQLC_BLOCKED_OTHERS) << errors.text();
  EXPECT_TRUE(db.BackgroundConnRolledBack());
  errors.Clear();
  EXPECT_FALSE(db.ExecImmediateNoSuicide("select * from nowhere"));
  db.SetLastSqlcode(SQLC_BLOCKED_OTHERS);
  // Other failures are still reported after the rollback; the repeated SQLC_BLOCKED_OTHERS adds
  // nothing to the list.
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1401) SQL statement failed: (-141)")));
  // The value is the other client's 2, since db's uncommitted 1 and 3 went with the rollback.
  EXPECT_EQ(admin->Value("select v from t"), "2");
}

TEST_F(Connections, SetLastSqlcodeMarksABackgroundRollbackOnce) {
  // No connection is needed for this: the mark and the single report come from the code passed in.
  db.SetLastSqlcode(SQLC_BLOCKED_OTHERS);
  db.SetLastSqlcode(SQLC_BLOCKED_OTHERS);
  EXPECT_TRUE(db.BackgroundConnRolledBack());
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1227) ")));
}

// ---- The error connection ----

TEST_F(Connections, TheErrorConnectionIsCountedAndTheLastCloseMakesTheMainOneCurrent) {
  verbosity.min = true;
  ASSERT_TRUE(db.Connect());
  // Drops the message from Connect, so that the list at the end holds just the opening and closing
  // of the error connection.
  messages.Clear();
  ASSERT_TRUE(db.OpenErrorConnect(false)) << errors.text();
  // The second open raises the count to 2 and opens no further connection, as the single (1016)
  // message below shows. The closes take the count from 2 to 1, which keeps the error connection
  // current, and then to 0.
  ASSERT_TRUE(db.OpenErrorConnect(true));
  EXPECT_EQ(ConnectionName(), "DBTVsync_error");
  ASSERT_TRUE(db.SetHookDictEntry("on the error connection", "1")) << errors.text();
  EXPECT_EQ(Value("select count(*) from #hook_dict"), "1");

  ASSERT_TRUE(db.CloseErrorConnect());
  EXPECT_EQ(ConnectionName(), "DBTVsync_error");
  ASSERT_TRUE(db.CloseErrorConnect()) << errors.text();
  EXPECT_EQ(ConnectionName(), "DBTVsync_main");
  EXPECT_EQ(db.ErrorConnectCount(), 0U);
  // The main connection has its own dictionary insert back, which needs its own table.
  Run("create table #hook_dict( name varchar(128) not null unique, value varchar(10240) not "
      "null )");
  ASSERT_TRUE(db.SetHookDictEntry("on the main connection", "2")) << errors.text();
  // A # table belongs to one connection, so the entry written on the error connection must not
  // appear here.
  EXPECT_EQ(Value("select list(name) from #hook_dict"), "on the main connection");
  EXPECT_THAT(messages.messages(), ElementsAre(StartsWith("(1016) "), StartsWith("(1017) ")));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// A failure while the error connection opens must not leave it current: the download's commit
// or rollback would go to it.
TEST_F(Connections, AFailedErrorConnectionLeavesTheMainOneCurrent) {
  ASSERT_TRUE(db.Connect());
  Run("create table #hook_dict( name varchar(128) not null unique, value varchar(10240) not "
      "null )");
  // The main connection is already open and keeps working; the wrong password takes effect at the
  // next login, the one OpenErrorConnect makes.
  ASSERT_TRUE(db.ChangeConnectParms("DBA", "not the password"));
  EXPECT_FALSE(db.OpenErrorConnect(true));
  EXPECT_EQ(db.ErrorConnectCount(), 0U);
  EXPECT_EQ(ConnectionName(), "DBTVsync_main");
  // admin and the main connection make 2, so the failed attempt left nothing open.
  EXPECT_EQ(admin->Value("select db_property( 'ConnCount' )"), "2");
  // The table was created on the main connection, so this insert shows where dictionary entries go
  // after the failure.
  ASSERT_TRUE(db.SetHookDictEntry("still the main connection's", "1")) << errors.text();
  EXPECT_EQ(Value("select count(*) from #hook_dict"), "1");
}

// ---- Server-mode logins ----

TEST_F(Connections, ALoginNeedsTheRightUserAndItsOwnPassword) {
  admin->Run("create user plain identified by 'pw'");
  admin->Run("create user helper identified by 'pw'");
  admin->Run("grant dba to helper");
  struct Case {
    const char* uid;
    const char* pwd;
    bool may_control;
  };
  // A correct password is not enough: plain is refused for lack of DBA authority, while helper
  // passes through its grant although db is configured with another user. Empty and null values
  // are refused and not filled in from elsewhere.
  for (const Case& c :
       {Case{"DBA", "secret", true}, Case{"dba", "secret", true}, Case{"helper", "pw", true},
        Case{"plain", "pw", false}, Case{"DBA", "wrong", false}, Case{"DBA", "", false},
        Case{"", "secret", false}, Case{nullptr, nullptr, false}}) {
    EXPECT_EQ(db.AuthenticateUser(c.uid, c.pwd), c.may_control)
        << (c.uid ? c.uid : "null") << " " << (c.pwd ? c.pwd : "null");
  }
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// The client's own credentials, in whatever form it was given them, never log anybody in.
TEST_F(Connections, ALoginNeverFallsBackOnConfiguredCredentials) {
  // The client library takes missing connection parameters from this variable, which makes it one
  // more source a login could fall back on.
  const admintool::test::ScopedEnv sqlconnect("SQLCONNECT", "UID=DBA;PWD=secret");
  // The first string carries the password in encrypted form; the second has no credentials at all
  // and leaves just the environment.
  for (const std::string& parameters :
       {"UID=DBA;ENP=" + IniEncryptBlock("secret") + ";DBF=" + database.path(),
        "DBF=" + database.path()}) {
    SyncDB configured(&verbosity, SyncError::GetSyncError(), nullptr);
    ASSERT_TRUE(configured.Initialize(parameters.c_str()));
    EXPECT_TRUE(configured.AuthenticateUser("DBA", "secret")) << parameters;
    EXPECT_FALSE(configured.AuthenticateUser("DBA", "")) << parameters;
  }
}

TEST_F(Connections, LoginsAndCredentialChangesRunBesideTheWorker) {
  admin->Run("create user helper identified by 'pw'");
  admin->Run("grant dba to helper");
  std::atomic<int> granted = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        if (db.AuthenticateUser("DBA", "secret")) ++granted;
        // Readers 0 and 2 switch to helper and reader 1 to DBA. Both users have DBA authority, so
        // Connect in the main thread must succeed with either pair; a name mixed with the other's
        // password would fail.
        ASSERT_TRUE(i % 2 == 0 ? db.ChangeConnectParms("helper", "pw")
                               : db.ChangeConnectParms("DBA", "secret"));
      }
    });
  }
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(db.Connect()) << errors.text();
    ASSERT_TRUE(db.Disconnect());
  }
  for (std::thread& reader : readers) reader.join();
  // Three readers with five rounds each make 15 logins, so none failed during the changes.
  EXPECT_EQ(granted, 15);

  // Done after the joins, so that no reader can change the credentials again before Connect uses
  // them.
  ASSERT_TRUE(db.ChangeConnectParms("helper", "pw"));
  ASSERT_TRUE(db.Connect()) << errors.text();
  EXPECT_EQ(Value("select current user"), "helper");
}

// User names never depend on case, also in a database whose texts do.
TEST_F(Connections, ALoginComparesUserNamesWithoutCase) {
  const TestDatabase respecting("case respect");
  SqlClient(respecting.parameters()).Run("create user joe identified by 'pw'");
  // The user is created as joe, so JOE makes the configured name differ in case from the stored
  // one as well as from the login's.
  for (const char* configured : {"joe", "JOE"}) {
    SCOPED_TRACE(configured);
    SyncDB login(&verbosity, SyncError::GetSyncError(), nullptr);
    const std::string parameters = "DBF=" + respecting.path() + ";UID=" + configured + ";PWD=pw";
    ASSERT_TRUE(login.Initialize(parameters.c_str()));
    EXPECT_TRUE(login.AuthenticateUser("joe", "pw"));
    EXPECT_TRUE(login.AuthenticateUser("Joe", "pw"));
    EXPECT_FALSE(login.AuthenticateUser("Joe", "wrong"));
  }
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
}  // namespace admintool::sync::test
