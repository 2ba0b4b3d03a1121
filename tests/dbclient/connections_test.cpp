/*
 * Runs a real server and checks what its clients see of each other: locks between connections,
 * cancelled requests, a killed server, databases started and stopped, and messages sent to the
 * client. The fixture's client is the first connection; a test adds others either on the same ca,
 * switching between them by name, or as further SqlClient objects. Which thread uses a connection
 * matters to the server, so some steps run on a thread of their own. The whole set runs once for
 * each path of the frames.
 */
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "config/settings/scrambler.h"
#include "dbclient/client_fixture.h"
#include "dbwire/protocol.h"

namespace admintool::test {
namespace {

// Chooses the path of the frames for the clients that connect while it lasts.
class FramePath {
 protected:
  explicit FramePath(bool on_socket) {
    if (on_socket) setenv(dbwire::kFramesOnSocket, "1", 1);
  }
  // The environment belongs to the whole process, so the variable must not outlive the test, or
  // later tests on shared memory would use the socket too.
  ~FramePath() { unsetenv(dbwire::kFramesOnSocket); }
};

// Each test runs with the frames through the memory that a client shares with its server, and
// again with all of them on the socket.
class ConnectionsTest : public testing::WithParamInterface<bool>, FramePath, public ClientTest {
 protected:
  // FramePath stands before ClientTest among the bases. The variable is therefore set before the
  // fixture's client connects, and removed only after that client is gone.
  ConnectionsTest() : FramePath(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Paths, ConnectionsTest, testing::Values(false, true),
                         [](const auto& path) { return path.param ? "OnSocket" : "Shared"; });

TEST_P(ConnectionsTest, AnErrorHookCommitsBesideItsThreadsOpenTransaction) {
  client.Run("create table work(k int primary key); create table errors(text varchar(50))");
  const std::string main = client.Value("select connection_property('Name')");
  // Stays uncommitted until the rollback near the end. The hook connection nevertheless counts
  // these two rows, as "rows: 2" shows.
  client.Run("insert into work values (1), (2)");

  const std::string hook = database.parameters() + ";CON=hook";
  ASSERT_EQ(SQLC_OK, client.Connect(hook));
  EXPECT_EQ(SQLC_NAME_NOT_UNIQUE, client.Connect(hook));
  client.Run("create table #hook_dict(name varchar(9)); insert into #hook_dict values ('rows: ')");
  client.Run("insert into errors select name || (select count(*) from work) from #hook_dict");
  // Reading and inserting beside the open transaction are allowed, but deleting the rows it has
  // written is refused.
  EXPECT_EQ(SQLC_LOCKED, client.Try("delete from work"));
  dbpp_commit(ca, 0);

  // The server's own name for a connection without one leads back to it.
  dbpp_setconnect(ca, main.c_str());
  client.Check();
  ASSERT_TRUE(db_string_disconnect(ca, hook.c_str()));
  EXPECT_EQ("2", client.Value("select count(*) from work"));
  // Takes back the two rows of work but not the row in errors, which the hook's own commit has
  // already made permanent.
  dbpp_rollback(ca, 0);
  EXPECT_EQ("0", client.Value("select count(*) from work"));
  EXPECT_EQ("rows: 2", client.Value("select text from errors"));
}

// A recording of commits must not begin while changes that it cannot see may still be committed;
// the thread's own open transaction would be waited for in vain.
TEST_P(ConnectionsTest, CommitsAreNotRecordedBesideItsThreadsOpenTransaction) {
  client.Run("create table work(k int primary key)");
  const std::string main = client.Value("select connection_property('Name')");
  client.Run("insert into work values (1)");

  ASSERT_EQ(SQLC_OK, client.Connect(database.parameters() + ";CON=sync"));
  client.Run("create variable log_offset varchar(128)");
  const std::string start = "call qd_start_recording_commits( log_offset )";
  // The insert on the main connection is still open, and only this thread could end it. The call
  // is therefore refused at once rather than left waiting.
  EXPECT_EQ(SQLC_LOCKED, client.Try(start));
  client.Run("insert into work values (2); commit");  // writing beside it is still lent

  // Back to the first connection to commit what stood in the way. The same call then succeeds on
  // "sync".
  dbpp_setconnect(ca, main.c_str());
  dbpp_commit(ca, 0);
  client.Check();
  dbpp_setconnect(ca, "sync");
  EXPECT_EQ(SQLC_OK, client.Try(start));
  client.Run("call qd_stop_recording_commits()");
  EXPECT_EQ("1,2", client.Value("select list(k order by k) from work"));
}

// The server tells by the thread that a request is for which of its connections wait for each
// other. Log pages that a scan reads ahead on its own are asked for the thread that reads them.
TEST_P(ConnectionsTest, PagesAskedForAheadAreForTheThreadThatReads) {
  client.Run("create table work(k int primary key, filler long varchar)");
  // The long value fills the log with far more than 27 pages of 4096 bytes, so there is something
  // to read up to page 26.
  client.Run("insert into work values (1, repeat('-', 400000)); commit");
  // Left uncommitted on purpose: its lock on the row is what the second connection runs into
  // below.
  client.Run("update work set filler = 'a' where k = 1");
  const std::string main = client.Value("select connection_property('Name')");
  const auto read = [&](a_sql_uint32 page) {
    const Descriptor row({{DT_LONGBINARY | DT_NULLS_ALLOWED, 4096}});
    db_backup(ca, BACKUP_OP_SCAN_READ, -2, page, row.get());
    return ca->sqlcode;
  };
  db_backup(ca, BACKUP_OP_SCAN_START, 0, 0, nullptr);
  client.Check();
  EXPECT_EQ(SQLC_OK, read(0));
  EXPECT_EQ(SQLC_OK, read(1));  // which has the next pages asked for
  // From here on another thread uses the connection, and the pages 2 to 26 are read for it. The
  // join comes at once, so the two threads never use ca at the same time.
  std::thread([&] {
    for (a_sql_uint32 page = 2; page <= 26; ++page) EXPECT_EQ(SQLC_OK, read(page)) << page;
  }).join();

  // This thread waits for that one's lock as for any other's, rather than for its own.
  ASSERT_EQ(SQLC_OK, client.Connect(database.parameters() + ";CON=other"));
  // Lets the wait below end by itself, since the lock is not released before the rollback.
  client.Run("set temporary option blocking_timeout = 50");
  EXPECT_EQ(SQLC_LOCKED, client.Try("update work set filler = 'b' where k = 1"));
  // The code alone proves too little, as a lock held by the same thread gives SQLC_LOCKED as well.
  // Only the message tells that there was a wait.
  EXPECT_NE(nullptr, std::strstr(ca->sqlerrmc, "the wait has timed out")) << ca->sqlerrmc;
  dbpp_setconnect(ca, main.c_str());
  dbpp_rollback(ca, 0);
  client.Check();
}

TEST_P(ConnectionsTest, AShareLockStopsOnlyWritesToItsTable) {
  client.Run("create table locked(k int); create table free(k int)");
  // With hold, the lock outlasts the commit that follows and ends with the connection.
  client.Run("lock table locked with hold in share mode; commit");
  SqlClient second(database.parameters());
  second.Run("insert into free select count(*) from locked; commit");
  EXPECT_EQ(SQLC_LOCKED, second.Try("insert into locked values (1)"));

  // Finds the holder of the lock by its table and ends that connection, which frees the table for
  // the insert that was refused before. The client learns of it at its next request.
  second.Run("drop connection " + second.Value("select conn_id from qd_locks(0, 'DBA', 'locked')"));
  second.Run("insert into locked values (1)");
  EXPECT_EQ(SQLC_CONNECTION_LOST, client.Try("commit"));
  EXPECT_EQ(SQLC_CONNECTION_NOT_FOUND, second.Try("drop connection 999"));
}

TEST_P(ConnectionsTest, ACancelEndsTheStatementAndSparesTheTransaction) {
  client.Run("create table t(k int); create table held(k int)");
  // These 100 rows are never committed, so the count at the end shows whether a cancel took the
  // transaction back. They also make the join of six copies of t run over 100^6 combinations, far
  // too many to finish.
  client.Run(
      "begin declare i int = 0; while i < 100 loop insert into t values (i); set i = i + 1; end "
      "loop; end");
  SqlClient holder(database.parameters());
  // The lock is taken on another thread so that the select on held waits for it. Between
  // connections of one thread it would be refused instead. The get() makes sure that the lock is
  // there before the loop starts.
  std::async(std::launch::async, [&] { holder.Run("lock table held in exclusive mode"); }).get();

  for (const char* endless :
       {"begin while 1 = 1 loop set temporary option blocking = 'on'; end loop; end",
        "select count(*) from t a, t b, t c, t d, t e, t f", "select * from held"}) {
    std::atomic<bool> finished = false;
    // A cancel returns false while no request is running, as the check after the loop shows, so it
    // is tried until it hits one. The flag ends the attempts if the statement stops for another
    // reason; otherwise the future would wait forever at the end of the round.
    auto canceller = std::async(std::launch::async, [&] {
      while (!finished && !db_cancel_request(ca)) std::this_thread::yield();
    });
    EXPECT_EQ(SQLC_INTERRUPTED, client.Try(endless)) << endless;
    finished = true;
  }
  EXPECT_FALSE(db_cancel_request(ca));
  EXPECT_EQ("100", client.Value("select count(*) from t"));
}

TEST_P(ConnectionsTest, AServersDeathIsAnErrorAndItsSuccessorHasWhatWasCommitted) {
  client.Run("create table t(k int); insert into t values (1); commit; insert into t values (2)");
  kill(std::stoi(client.Value("select property('ProcessID')")), SIGKILL);
  // The signal may take effect a little later, so requests can still succeed for a moment.
  while (client.Try("set temporary option blocking = 'on'") == SQLC_OK) {
  }
  EXPECT_EQ(SQLC_CONNECTION_LOST, client.code());
  EXPECT_TRUE(db_string_disconnect(ca, ""));
  EXPECT_EQ(SQLC_NOT_CONNECTED, client.Try("commit"));

  // The dying process closes its descriptors one by one.
  while (client.Connect(database.parameters()) == SQLC_FILE_IN_USE) {
  }
  // Row 2 was inserted after the commit and is gone with the server that held it.
  EXPECT_EQ("1", client.Value("select list(k) from t"));

  // In the middle of a request, whether the client waits awake or asleep.
  for (const auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
    // Asked anew in each round, because the reconnect at the end of the round leads to a new
    // process. It must also come before the endless request, which keeps the client busy.
    const pid_t server = std::stoi(client.Value("select property('ProcessID')"));
    auto killer = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(delay);
      kill(server, SIGKILL);
    });
    EXPECT_EQ(SQLC_CONNECTION_LOST,
              client.Try("begin while 1 = 1 loop set temporary option blocking = 'on'; end loop; "
                         "end"));
    killer.get();
    EXPECT_TRUE(db_string_disconnect(ca, ""));
    while (client.Connect(database.parameters()) == SQLC_FILE_IN_USE) {
    }
  }
}

TEST_P(ConnectionsTest, DatabasesAndServersStartAndStopOnRequest) {
  client.Run("create database '" + database.directory() / "other.db" + "' dba password 'secret'");
  // The login names the server but no database, which is enough to stop the server later. Settings
  // added behind it override earlier ones, as with ENG=rival and PWD=wrong below.
  const std::string login = "UID=DBA;PWD=secret;ENG=" + client.Value("select property('Name')");
  const std::string other = login + ";DBN=second";
  const std::string file = ";DBF=" + database.directory() / "other.db";

  SqlClient admin;
  EXPECT_EQ(SQLC_DATABASE_NOT_FOUND, admin.Connect(other));
  // AutoStop=no keeps the database running when the short-lived client two lines on disconnects as
  // its last user.
  ASSERT_TRUE(db_start_database(admin.ca(), (other + file + ";AutoStop=no").c_str()));
  EXPECT_EQ(SQLC_FILE_IN_USE, admin.Connect(other + file + ";ENG=rival"));
  EXPECT_EQ("second", SqlClient(other).Value("select db_property('Name')"));

  SqlClient user(other);
  EXPECT_FALSE(db_stop_database(admin.ca(), (other + ";UNC=yes;PWD=wrong").c_str()));
  EXPECT_EQ(SQLC_INVALID_LOGIN, admin.code());
  // Refused because user is still connected. UNC=yes below stops the database in spite of that,
  // and user finds its connection lost.
  EXPECT_FALSE(db_stop_database(admin.ca(), other.c_str()));
  EXPECT_EQ(SQLC_STILL_IN_USE, admin.code());
  EXPECT_TRUE(db_stop_database(admin.ca(), (other + ";UNC=yes").c_str()));
  EXPECT_EQ(SQLC_CONNECTION_LOST, user.Try("commit"));
  EXPECT_FALSE(std::filesystem::exists(database.directory() / "other.db-wal"));

  // The fixture's own client is still connected to this server, so it too stops only with UNC=yes.
  EXPECT_FALSE(db_stop_engine(admin.ca(), login.c_str()));
  EXPECT_TRUE(db_stop_engine(admin.ca(), (login + ";UNC=yes").c_str()));
  EXPECT_EQ(SQLC_SERVER_NOT_FOUND, admin.Connect(login));
}

TEST_P(ConnectionsTest, ADataSourceAndAnEncryptedPasswordLeadToTheDatabase) {
  const ScopedEnv data_sources("ODBCINI", database.directory() / "odbc.ini");
  WriteFile(
      database.directory() / "odbc.ini",
      "[stock]\nDBF=" + database.path() + "\nUID=DBA\nENP=" + IniEncryptBlock("secret") + "\n");
  // Counts the fixture's client and this one, which proves that the data source led to the
  // database already running.
  EXPECT_EQ("2", SqlClient("DSN=stock").Value("select db_property('ConnCount')"));
  EXPECT_EQ(SQLC_BAD_CONNECTION_STRING, SqlClient().Connect("DSN=other"));

  // The name comes as an argument of its own, so its quote and semicolon must arrive as they are
  // and not split a connection string.
  dbpp_connect_40(ca, "DBA", "secret", nullptr, "it's;named", "test");
  EXPECT_EQ("it's;named", client.Value("select connection_property('Name')"));
  dbpp_disconnect(ca, "ALL");
  EXPECT_EQ(SQLC_SERVER_NOT_FOUND, client.Connect("UID=DBA;PWD=secret"));
}

TEST_P(ConnectionsTest, MessagesOptionsAndDeferredChecksReachTheClient) {
  // Static because the callback captures nothing and so cannot reach a local. It is cleared first,
  // since the test runs twice in one process.
  static std::string messages;
  messages.clear();
  db_register_a_callback(ca, DB_CALLBACK_SERVER_MESSAGE,
                         [](SQLCA*, unsigned char, an_sql_code, unsigned short length, char* text) {
                           // The text comes with its length, so it is not read as a terminated
                           // string. The bar shows where one message ends.
                           messages.append(text, length) += '|';
                         });
  client.Run("message 'one' to client; message 'two' to client");
  EXPECT_EQ("one|two|", messages);
  // Around a request too long for the memory that the two share.
  messages.clear();
  client.Run("create variable v long varchar; message 'three' to client; set v = '" +
             std::string(300000, 'x') + "'; message 'four' to client");
  EXPECT_EQ("three|four|", messages);
  EXPECT_EQ("300000", client.Value("select length(v)"));

  const Descriptor value({{DT_STRING, 10}});
  std::strcpy(value.Bytes(0), "On");
  // Has to come before the insert into c below, which refers to a key that p does not have. With
  // the option on, the insert passes and the error -194 appears only when the commit is prepared.
  dbpp_setoption(ca, 1, nullptr, "wait_for_commit", value.get());
  dbpp_getoption(ca, 0, "PUBLIC", "wait_for_commit", value.get());
  EXPECT_STRCASEEQ("off", value.Bytes(0));
  dbpp_getoption(ca, 0, nullptr, "no_such_option", value.get());
  EXPECT_EQ(SQLC_NOT_FOUND, client.code());

  client.Run(
      "create table p(k int primary key); create table c(k int references p); insert into c values "
      "(1)");
  dbpp_commit(ca, SQL_PREPARE_TO_COMMIT);
  EXPECT_EQ(-194, client.code());
}

}  // namespace
}  // namespace admintool::test
