// Rows through the client library and the server, against SQLite's own C interface. The row
// under each gives the database server's peak memory in our runs, which the client's does not
// include.

#include <sqlca.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/compare.h"

namespace {

using admintool::bench::AroundOurs;
using admintool::bench::Compare;
using admintool::bench::CompareReady;
using admintool::bench::Keep;
using admintool::bench::ReportMemory;
using admintool::bench::StartClock;

// In a timed run this ends only the child; its exit status then makes the parent stop as well.
void Require(bool condition, const char* message) {
  if (condition) return;
  (void)std::fprintf(stderr, "%s\n", message);
  std::exit(EXIT_FAILURE);
}

constexpr int kBatch = 1000;
// DATABASE_BENCH_ROWS, a multiple of kBatch, sets the rows of each table (1,000,000 by default).
const int kRows = [] {
  const char* setting = std::getenv("DATABASE_BENCH_ROWS");
  // Text that does not start with a number gives 0 and fails the check. Inserts and fetches go in
  // full batches, hence the multiple: 1,500 rows would insert 2,000.
  const int rows =
      setting == nullptr ? 1'000'000 : static_cast<int>(std::strtol(setting, nullptr, 10));
  Require(rows > 0 && rows % kBatch == 0, "DATABASE_BENCH_ROWS must be a multiple of 1000.");
  return rows;
}();
constexpr int kColumns = 3;
constexpr int kNameLength = 30;
constexpr int kPiece = 32'000;
constexpr char kCreate[] = "create table t(k integer primary key, n bigint, name varchar(30))";
constexpr char kInsert[] = "insert into t values (?, ?, ?)";
constexpr char kSelect[] = "select k, n, name from t";

// 1234567 as "1,234,567".
std::string Thousands(int number) {
  std::string digits = std::to_string(number);
  // Goes from right to left, so an insertion does not shift the places still to come. For
  // "1234567", `at` is 4, then 1, then -2, which ends the loop. The signed type is needed: for
  // "50" an unsigned 2 - 3 would wrap around.
  for (auto at = static_cast<ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// Returns the length without the terminator, which InsertDirectly passes on to SQLite. The longest
// int key gives 26 characters, so nothing is cut and the length is true.
int WriteName(char* name, int key) {
  return std::snprintf(name, kNameLength, "customer number %d", key);
}

// One connection with at most one prepared statement at a time. Failures end the program, so
// callers need not look at results once Check has run.
class Client {
 public:
  explicit Client(const std::string& parameters) {
    // The SQLCA must be set up before the first call that uses it; the destructor gives it back.
    db_init(&ca);
    db_string_connect(&ca, parameters.c_str());
    Check();
  }
  ~Client() { db_fini(&ca); }

  // Negative codes are errors. Positive ones are warnings and pass, which is why the scan tests
  // its code more strictly.
  void Check() const { Require(ca.sqlcode >= 0, ca.sqlerrmc); }
  void Run(const std::string& sql) {
    dbpp_execute_imm(&ca, sql.c_str(), 0);
    Check();
  }
  // Overwrites the number of the statement prepared before, so the execute calls use the latest
  // one.
  void Prepare(const char* sql) {
    dbpp_prepare_describe_16(&ca, nullptr, nullptr, &statement, sql, nullptr, nullptr, 0, 0, 0);
    Check();
  }

  SQLCA ca;
  a_sql_statement_number statement = 0;
};

// Describes a full batch in one SQLDA, row after row: 1,000 rows of 3 columns are 3,000 variables,
// and the name in row 2 is variable 2 * 3 + 2 = 8. fill_sqlda allocates buffers by type and
// length, so these are set first. The caller releases it with free_filled_sqlda.
SQLDA* RowDescriptor() {
  SQLDA* rows = alloc_sqlda(kBatch * kColumns);
  const std::span variables(rows->sqlvar, rows->sqln);
  for (size_t i = 0; i < variables.size(); i += kColumns) {
    variables[i].sqltype = DT_INT;
    variables[i + 1].sqltype = DT_BIGINT;
    variables[i + 2].sqltype = DT_STRING;
    variables[i + 2].sqllen = kNameLength;
  }
  return fill_sqlda(rows);
}

// As in the scan, the login is not timed.
void InsertThroughServer(const std::string& login, bool commit_each_batch,
                         const StartClock& start) {
  Client client(login);
  start();
  // Every round works on the same database file, so each has to remove the rows of the one before.
  client.Run("drop table if exists t");
  client.Run(kCreate);
  client.Prepare(kInsert);
  SQLDA* rows = RowDescriptor();
  // There is no step here because the inner loop advances `key` once for each row, by kBatch in
  // all.
  for (int key = 0; key < kRows;) {
    for (SQLDA_VARIABLE* row = rows->sqlvar; row < rows->sqlvar + rows->sqld;
         row += kColumns, ++key) {
      *static_cast<int*>(row[0].sqldata) = key;
      *static_cast<int64_t*>(row[1].sqldata) = int64_t{key} * key;
      WriteName(static_cast<char*>(row[2].sqldata), key);
    }
    // Sends the whole batch in one request; the last argument is the number of rows in the
    // descriptor.
    dbpp_execute_array(&client.ca, nullptr, nullptr, &client.statement, rows, nullptr, kBatch);
    client.Check();
    if (commit_each_batch) client.Run("commit");
  }
  // Commits all rows at once when batches are not committed one by one; otherwise nothing is left
  // for it.
  client.Run("commit");
  free_filled_sqlda(rows);
}

// The login is not timed, as the peer's opening of its file is not.
void ScanThroughServer(const std::string& login, const StartClock& start) {
  Client client(login);
  start();
  client.Prepare(kSelect);
  dbpp_open(&client.ca, "c", nullptr, nullptr, &client.statement, nullptr, 0, 0, 0);
  SQLDA* rows = RowDescriptor();
  for (int count = 0; count < kRows; count += kBatch) {
    // Each call moves on to the next kBatch rows and overwrites the previous ones in the same
    // buffers.
    dbpp_fetch_array(&client.ca, "c", SQL_FETCH_RELATIVE, 1, rows, 0, 0, kBatch);
    // Check would let a warning pass, and running out of rows is one, so the code must be exactly
    // SQLC_OK.
    Require(client.ca.sqlcode == SQLC_OK, "The scan came short.");
  }
  free_filled_sqlda(rows);
}

// The peak memory (VmHWM) of the database servers that run with VQTMP16 set to `directory`, those
// that this program started: their marks are reset before each of our runs and read after it.
class ServerPeak {
 public:
  explicit ServerPeak(const std::filesystem::path& directory)
      : variable_("VQTMP16=" + directory.string()) {}

  // The callbacks hold `this`, so the object must outlive the comparison. They run in the parent,
  // where peak_kib_ lasts from round to round; a change made in a child would be lost with it.
  AroundOurs Around() {
    return {.before = [this] { Reset(); }, .after = [this] { Read(); }};
  }
  // Prints the row of the runs since the last, and starts afresh.
  void Report() {
    // The kernel counts in KiB: 204,800 are shown as 200 MiB.
    ReportMemory("  the database server's peak memory", static_cast<double>(peak_kib_) / 1024,
                 "of the same runs");
    peak_kib_ = 0;
  }

 private:
  std::vector<std::filesystem::path> Servers() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      // Only the entries of /proc with numeric names are processes.
      if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      // A process may have ended or belong to another user. The error code turns that into an
      // empty path, which does not match, instead of an exception.
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path() / "exe", error).filename() != "ruvez16") {
        continue;
      }
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      const std::string variables{std::istreambuf_iterator<char>(environ), {}};
      // The entries of environ each end in a NUL. Matching with the NULs on both sides keeps a
      // directory ending in 42 from matching one ending in 421, and rules out a variable whose
      // name merely ends the same way.
      if (variables.starts_with(variable_ + '\0') ||
          variables.find('\0' + variable_ + '\0') != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
  // Writing 5 sets the mark to the present resident size.
  void Reset() const {
    for (const auto& server : Servers()) std::ofstream(server / "clear_refs") << "5\n";
  }
  void Read() {
    const std::vector<std::filesystem::path> servers = Servers();
    Require(!servers.empty(), "The database server was not found.");
    for (const auto& server : servers) {
      std::ifstream status(server / "status");
      for (std::string line; std::getline(status, line);) {
        // A line reads like "VmHWM:   204800 kB". The 6 skips the label; strtoll passes over the
        // blanks and stops before the unit. The largest figure of all servers and runs is kept.
        if (line.starts_with("VmHWM:")) {
          peak_kib_ = std::max(peak_kib_, std::strtoll(line.c_str() + 6, nullptr, 10));
        }
      }
    }
  }

  std::string variable_;
  long long peak_kib_ = 0;
};

// Both sides of its comparison run this, with 100 and 50 megabytes, so the ratio shows how the
// cost grows: about 2 if it is linear in the size, about 4 if each append copies everything so
// far.
void BuildVariable(const std::string& login, int megabytes) {
  Client client(login);
  client.Run("create variable v long binary");
  client.Prepare("set v = v || ?");
  static DECL_BINARY(kPiece) piece{kPiece};
  const SQLDA input{.sqln = 1, .sqld = 1, .sqlvar = {{DT_BINARY, 0, &piece}}};
  // 100 MB takes 3,125 pieces. 50 MB takes 1,563, the last of which goes past the mark by half a
  // piece.
  for (int size = 0; size < megabytes * 1'000'000; size += kPiece) {
    dbpp_execute_into(&client.ca, nullptr, nullptr, &client.statement, &input, nullptr);
    client.Check();
  }
}

// With the server's durability. `start` is called once the file is open.
template <typename Work>
void WithSqlite(
    const std::string& path, const std::string& setup, const char* sql, Work work,
    const StartClock& start = [] {}) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  // The setup joins the transaction of the work and falls within the timed part, as dropping and
  // creating the table does on the server's side.
  const std::string begin = "begin;" + setup;
  Require(sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "pragma journal_mode=wal; pragma synchronous=full", nullptr, nullptr,
                           nullptr) == SQLITE_OK,
          "SQLite failed.");
  start();
  // The setup has to run before the statement is prepared, since the insert names the table that
  // the setup creates.
  Require(sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK,
          "SQLite failed.");
  work(statement);
  // sqlite3_close refuses to close a connection that still has an unfinalized statement.
  sqlite3_finalize(statement);
  Require(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK, "SQLite failed.");
  sqlite3_close(db);
}

template <bool kCommitEachBatch>
void InsertDirectly(sqlite3_stmt* insert) {
  char name[kNameLength];
  for (int key = 0; key < kRows; ++key) {
    sqlite3_bind_int(insert, 1, key);
    sqlite3_bind_int64(insert, 2, int64_t{key} * key);
    // SQLITE_STATIC means that SQLite does not copy the text, so `name` must stay unchanged until
    // the step is done. The next row overwrites it only after the reset.
    sqlite3_bind_text(insert, kColumns, name, WriteName(name, key), SQLITE_STATIC);
    Require(sqlite3_step(insert) == SQLITE_DONE, "SQLite failed.");
    sqlite3_reset(insert);
    // The first commit follows key 999, the thousandth row. A new transaction is begun at once, so
    // the commit in WithSqlite always has one to end.
    if (kCommitEachBatch && (key + 1) % kBatch == 0) {
      Require(sqlite3_exec(sqlite3_db_handle(insert), "commit; begin", nullptr, nullptr, nullptr) ==
                  SQLITE_OK,
              "SQLite failed.");
    }
  }
}

// Reading each column makes SQLite deliver the values, as the server's fetch does into its
// buffers.
void ScanDirectly(sqlite3_stmt* select) {
  while (sqlite3_step(select) == SQLITE_ROW) {
    Keep(sqlite3_column_int(select, 0));
    Keep(sqlite3_column_int64(select, 1));
    Keep(sqlite3_column_text(select, 2));
  }
}

}  // namespace

int main() {
  const auto directory =
      std::filesystem::temp_directory_path() / ("database_bench_" + std::to_string(getpid()));
  std::filesystem::create_directory(directory);
  // The servers that the bench starts are found there alone, apart from any other on the machine.
  Require(setenv("VQTMP16", directory.c_str(), 1) == 0, "The environment could not be set.");
  const std::string ours = directory / "ours.db";
  const std::string peer = directory / "peer.db";
  const std::string login = "UID=DBA;PWD=bench;DBF=" + ours;
  // The temporary client starts the server, creates the database and is gone at the end of the
  // statement.
  Client("DBN=utility_db;UID=DBA;PWD=bench;START=ruvez16 -su bench")
      .Run("create database '" + ours + "' log off dba password 'bench'");

  const std::string start_afresh = std::string("drop table if exists t;") + kCreate;

  // Holds a connection in the parent through all rounds, so that no run has to start the server.
  // Being optional, it can be moved to another database and dropped before the files are removed.
  std::optional<Client> keeps_server_running(login);
  ServerPeak server(directory);
  const std::string rows = Thousands(kRows) + " rows";
  CompareReady(
      "array inserts, " + rows,
      [&](const StartClock& start) { InsertThroughServer(login, false, start); },
      "SQLite's C interface",
      [&](const StartClock& start) {
        WithSqlite(peer, start_afresh, kInsert, InsertDirectly<false>, start);
      },
      server.Around());
  server.Report();
  // Reads the tables that the insert comparison left in both files, so it has to come after it.
  CompareReady(
      "full scan, " + rows, [&](const StartClock& start) { ScanThroughServer(login, start); },
      "SQLite's C interface",
      [&](const StartClock& start) { WithSqlite(peer, "", kSelect, ScanDirectly, start); },
      server.Around());
  server.Report();
  Compare(
      "a 100 MB variable from pieces", [&] { BuildVariable(login, 100); }, "a 50 MB one",
      [&] { BuildVariable(login, 50); }, server.Around());
  server.Report();

  const std::string logged = directory / "logged.db";
  const std::string logged_login = "UID=DBA;PWD=bench;DBF=" + logged;
  // Created without "log off", so commits have to reach a transaction log, which is what the last
  // comparison measures. The present connection does this before it is replaced.
  keeps_server_running->Run("create database '" + logged + "' dba password 'bench'");
  // emplace ends the old connection before it makes the new one.
  keeps_server_running.emplace(logged_login);
  CompareReady(
      "logged inserts, " + Thousands(kRows / kBatch) + " commits of 1,000 rows",
      [&](const StartClock& start) { InsertThroughServer(logged_login, true, start); },
      "SQLite's C interface",
      [&](const StartClock& start) {
        WithSqlite(peer, start_afresh, kInsert, InsertDirectly<true>, start);
      },
      server.Around());
  server.Report();
  // Disconnects before the directory that holds the databases is deleted.
  keeps_server_running.reset();
  std::filesystem::remove_all(directory);
}
