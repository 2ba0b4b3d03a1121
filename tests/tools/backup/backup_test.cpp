/*
 * Runs backups and log truncations on a live database and checks the result codes, the messages
 * and the files left on both sides. The Backup fixture owns the database, a client, an output
 * directory and a filled request, which a test alters before it calls DAZerevi, DBTruncateLog or,
 * through ImageBackup, CopyImage. To act in the middle of an operation, tests install Notify as a
 * callback; it passes the text to on_message, which interrupts, commits or drops a connection.
 * Rows of 30000 characters show by file size alone whether a log still holds them.
 */
#include <admintool/backup.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <future>
#include <set>

#include "messages/backup.h"
#include "support/database.h"
#include "support/faults.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "tools/backup/forms.h"

namespace admintool {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;

// Matches the name of a renamed log, for example 123456AB.log.
constexpr char kDatedLog[] = "[0-9]{6}[A-Z]{2}\\.log";

// Lets a test act at the moment when a message is sent.
std::function<void(std::string_view text)> on_message;

// A string_view cannot be made from a null pointer, so a call without text is not passed on.
// on_message must be set first, since calling an empty std::function throws, and it must be set
// anew in each test because it captures that test's locals.
short Notify(const char* text) {
  if (text != nullptr) on_message(text);
  return 0;
}

// The default empty extension matches every name. The set is sorted, so ElementsAre takes the
// names in order and begin() is the smallest.
std::set<std::string> FilesIn(const std::string& directory, std::string_view extension = {}) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().string().ends_with(extension)) names.insert(entry.path().filename());
  }
  return names;
}

class Backup : public test::LibraryTest {
 protected:
  // Every test starts with row 1 committed. The record holds bare pointers into parameters_ and
  // output_; a test that puts in another string must keep it alive through the call.
  Backup() {
    client_.Run("create table t(k int primary key, s long varchar)");
    Commit(1);
    parms_.version = ADMINTOOL_VERSION;
    parms_.errorrtn = errors_.callback();
    parms_.msgrtn = messages_.callback();
    parms_.connectparms = parameters_.c_str();
    parms_.output_dir = output_.path().c_str();
    parms_.backup_database = parms_.backup_logfile = true;
  }

  // Leaves the transaction open, which is what holds up a truncation or a rename. Commit adds the
  // commit.
  void Insert(int key) {
    client_.Run("insert into t values (" + std::to_string(key) + ", repeat('x', 30000))");
  }
  void Commit(int key) {
    Insert(key);
    client_.Run("commit");
  }
  // Opens the copy as a database of its own and adds up its keys, so the sum tells which rows
  // arrived: 1 for the first row alone, 3 for rows 1 and 2.
  std::string KeysInCopy() const {
    fs::remove(output_ / "test.mlg");  // of an earlier copy that was started
    return test::SqlClient("DBF=" + output_ / "test.db" + ";DBN=copy;UID=DBA;PWD=secret")
        .Value("select sum(k) from t");
  }
  std::set<std::string> ServerLogs(std::string_view extension = ".log") const {
    return FilesIn(database_.directory().path(), extension);
  }
  // Takes the connection string from parms_ at the time of the call, so a test that wants another
  // one sets it there first.
  a_truncate_log Truncation() const {
    return {ADMINTOOL_VERSION, parms_.errorrtn, parms_.msgrtn, parms_.connectparms, 0, 0, 0};
  }

  // The order of these members matters: parameters_ comes from the database and client_ connects
  // with it. Destruction runs backwards, so the client goes before the database.
  test::TestDatabase database_{"log on 'test.log' mirror 'test.mlg' page size 4096"};
  std::string parameters_ = database_.parameters();
  test::SqlClient client_{parameters_};
  test::TempDir output_;
  test::MessageRecorder errors_, messages_;
  a_backup_db parms_{};
};

TEST_F(Backup, ChecksItsRecordAndItsDirectoryFirst) {
  const std::string file = output_ / "file", missing = output_ / "new", deep = missing + "/a/b";
  test::WriteFile(file, "");
  // Nothing can be reached with these parameters. A 3 therefore shows a refusal before connecting,
  // and a 9 that the directory was accepted and the connection was tried.
  parms_.connectparms = "DBF=/nowhere;UID=DBA;PWD=x";
  const auto into = [&](const std::string& directory) {
    parms_.output_dir = directory.c_str();
    return DAZerevi(&parms_);
  };
  EXPECT_EQ(into(file), 3);
  EXPECT_EQ(into(missing), 3);
  EXPECT_FALSE(fs::exists(missing));
  parms_.no_confirm = true;
  // Consent lets the last directory of a path be created, but not missing parents above it, so
  // "new/a/b" still fails while "new" is made.
  EXPECT_EQ(into(deep), 3);
  EXPECT_EQ(into(missing), 9);
  EXPECT_TRUE(fs::is_directory(missing));
  parms_.rename_log = parms_.truncate_log = true;
  EXPECT_EQ(into(missing), 255);
  EXPECT_EQ(errors_.messages().size(), 4U);
}

TEST_F(Backup, IsRecordedWhereTheDatabaseIsAudited) {
  client_.Run("set option public.auditing = 'on'");
  parms_.truncate_log = true;
  ASSERT_EQ(DAZerevi(&parms_), 0) << errors_.text();
  // The use is recorded before the log is copied, so the copy contains it. The note about the
  // truncation comes afterwards and is found in the server's new log.
  EXPECT_THAT(test::ReadFile(output_ / "test.log"), HasSubstr("DAZEREVI"));
  EXPECT_THAT(test::ReadFile(database_.directory() / "test.log"), HasSubstr("truncated the"));

  client_.Run("grant connect to guest identified by pw");
  const std::string guest = parameters_ + ";UID=guest;PWD=pw";
  parms_.connectparms = guest.c_str();
  EXPECT_EQ(DAZerevi(&parms_), 3);
  // Only client_ is left, so the refused backup has closed its own connection.
  EXPECT_EQ(client_.Value("select db_property('ConnCount')"), "1");
}

TEST_F(Backup, TruncationWaitsForOpenTransactionsAndKeepsTheOldMirror) {
  Insert(2);
  a_truncate_log request = Truncation();
  request.msgrtn = Notify;
  // The uncommitted row 2 makes the truncation wait, and the report of that wait raises the
  // interrupt. With |= the flag stays set when other messages follow.
  on_message = [&](auto text) { request.truncate_interrupted |= text.starts_with("Waiting"); };
  EXPECT_EQ(DBTruncateLog(&request), 5);
  EXPECT_THAT(ServerLogs(".mlg"), ElementsAre("test.mlg"));

  request.truncate_interrupted = 0;
  // Committing inside the callback ends the very wait that was just reported, with no second
  // thread.
  on_message = [&](auto text) {
    if (text.starts_with("Waiting")) client_.Run("commit");
  };
  EXPECT_EQ(DBTruncateLog(&request), 0) << errors_.text();
  EXPECT_THAT(ServerLogs(), ElementsAre("test.log"));
  // The old log is deleted but its mirror stays, so there are two mirrors and one log.
  EXPECT_EQ(ServerLogs(".mlg").size(), 2U);
  EXPECT_LT(fs::file_size(database_.directory() / "test.log"), 30000U);

  // Brings the log above 30000 bytes again, so the last size check cannot pass merely because of
  // the first truncation.
  Commit(4);
  request.server_backup = true;
  EXPECT_EQ(DBTruncateLog(&request), 0) << errors_.text();
  EXPECT_LT(fs::file_size(database_.directory() / "test.log"), 30000U);
}

TEST_F(Backup, ADatabaseWithoutALogHasNoneToTruncate) {
  const test::TestDatabase without("log off");
  const std::string parameters = without.parameters();
  a_truncate_log request = Truncation();
  request.connectparms = parameters.c_str();
  // Quiet silences the messages but not the error.
  request.quiet = true;
  EXPECT_EQ(DBTruncateLog(&request), 1);
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("no transaction log")));
  EXPECT_EQ(messages_.text(), "");
}

TEST_F(Backup, ALiveBackupFailsOnErrorsAndSparesTheLiveLog) {
  // Only the last part of this name counts: the log appears as test.log in the output directory.
  parms_.hotlog_filename = "elsewhere/test.log";
  parms_.no_confirm = true;
  {
    // Makes the third write fail; the block ends the fault before the next backup.
    const test::WriteFault fault(3);
    EXPECT_EQ(DAZerevi(&parms_), 1);
  }
  parms_.statusrtn = Notify;
  // A live backup goes on until something stops it, so the test interrupts it as soon as it
  // reports itself.
  on_message = [&](auto text) { parms_.backup_interrupted |= text.starts_with("The live backup"); };
  EXPECT_EQ(DAZerevi(&parms_), 5);
  EXPECT_GT(fs::file_size(output_ / "test.log"), 30000U);

  parms_.backup_interrupted = 0;
  client_.Run("grant connect to clerk identified by pw; grant dba to clerk");
  const std::string clerk = parameters_ + ";UID=clerk;PWD=pw";
  parms_.connectparms = clerk.c_str();
  on_message = [&](auto text) {
    // Taking the authority away in mid-backup must end it as an error, 1, and not as an interrupt,
    // 5.
    if (text.starts_with("The live backup")) client_.Run("revoke dba from clerk");
  };
  EXPECT_EQ(DAZerevi(&parms_), 1);

  parms_.connectparms = parameters_.c_str();
  // Now the target is the live log itself. no_confirm is still set, and even that must not allow
  // it to be replaced.
  parms_.output_dir = database_.directory().path().c_str();
  EXPECT_EQ(DAZerevi(&parms_), 1);
  EXPECT_THAT(errors_.messages().back(), HasSubstr("Cannot create"));
}

class ImageBackup : public Backup, public testing::WithParamInterface<Reading> {
 protected:
  // Calls CopyImage directly, so that the test parameter fixes the way of reading. Errors are
  // cleared for each run, while messages_ keeps growing.
  int Run() {
    errors_.Clear();
    a_backup_info run(parms_, parms_.backup_interrupted);
    return static_cast<int>(
        run.Run([](a_backup_info& info) { return CopyImage(info, GetParam()); },
                {msg::kBackupInterrupted, msg::kBackupFailed, msg::kBackupCompleted}));
  }
};

INSTANTIATE_TEST_SUITE_P(EachWayOfReading, ImageBackup,
                         testing::Values(Reading::kParallel, Reading::kPageByPage));

TEST_P(ImageBackup, CopiesEveryFileAndReplacesOnlyByConsent) {
  // Dropping a leaves a gap before b, which the copy has to pass over.
  client_.Run("create dbspace a as 'a.dbs'; create dbspace b as 'b.dbs'; drop dbspace a");
  // The recorder yes answers 1, which serves as consent once it becomes confirmrtn.
  const test::MessageRecorder progress, yes(1);
  parms_.statusrtn = progress.callback();
  ASSERT_EQ(Run(), 0) << errors_.text();
  EXPECT_THAT(FilesIn(output_.path()), ElementsAre("b.dbs", "test.db", "test.log"));
  EXPECT_EQ(fs::status(output_ / "test.db").permissions(), fs::perms(0600));
  // Cuts file times to whole seconds, since the copy need not keep the fraction.
  const auto seconds = [](const std::string& path) {
    return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path));
  };
  EXPECT_EQ(seconds(output_ / "b.dbs"), seconds(database_.directory() / "b.dbs"));
  EXPECT_EQ(progress.messages().back(), "(null)");
  EXPECT_THAT(messages_.messages(), Contains(HasSubstr("(100%)")));

  Commit(2);
  // The copies exist and nobody can be asked, so the run fails and the first copy, with key 1
  // alone, survives. With consent the sum becomes 1 + 2 = 3.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(KeysInCopy(), "1");
  parms_.confirmrtn = yes.callback();
  parms_.page_blocksize = UINT32_MAX;  // halved until it can be allocated
  EXPECT_EQ(Run(), 0) << errors_.text();
  EXPECT_EQ(KeysInCopy(), "3");
}

TEST_P(ImageBackup, NeverOverwritesTheDatabaseOrItsOwnCopies) {
  parms_.no_confirm = true;
  const std::string link = output_ / "link";
  // Through the link the output path differs from the database's although the files are the same,
  // so comparing names would not notice.
  fs::create_directory_symlink(database_.directory().path(), link);
  parms_.output_dir = link.c_str();
  EXPECT_EQ(Run(), 1);
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("Cannot create")));

  fs::create_directory(database_.directory() / "other");
  // This dbspace has the same file name as the log, so both would be copied to test.log. The clash
  // must be found before the earlier test.db is touched.
  client_.Run("create dbspace twin as 'other/test.log'");
  test::WriteFile(output_ / "test.db", "an earlier backup");
  parms_.output_dir = output_.path().c_str();
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(test::ReadFile(output_ / "test.db"), "an earlier backup");
  // The database must still accept a commit after both refusals.
  Commit(2);
}

TEST_P(ImageBackup, NoFailedWriteCostsTheLog) {
  parms_.truncate_log = parms_.rename_local_log = true;
  parms_.page_blocksize = 32;
  // Fails the first write, then the second, and so on, until a run needs fewer than nth writes;
  // that run must succeed and ends the loop.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Counted anew each round, because a failed run may leave a renamed log behind on the server.
    const size_t logs_before = ServerLogs().size();
    const test::WriteFault fault(nth);
    const int result = Run();
    if (!fault.fired()) {
      EXPECT_EQ(result, 0) << errors_.text();
      // A good run renames the log and deletes the renamed one, so the number stays the same.
      EXPECT_EQ(ServerLogs().size(), logs_before);
      break;
    }
    ASSERT_EQ(result, 1);
    ASSERT_THAT(errors_.messages(), ElementsAre(HasSubstr("Cannot write")));
    ASSERT_THAT(FilesIn(output_.path()), IsEmpty());
    // The log with the row in it is now either the current one or, renamed, the oldest.
    ASSERT_GT(fs::file_size(database_.directory() / *ServerLogs().begin()), 30000U);
  }
  EXPECT_THAT(FilesIn(output_.path()), ElementsAre(MatchesRegex(kDatedLog), "test.db"));
  EXPECT_EQ(KeysInCopy(), "1");
}

TEST_P(ImageBackup, AnInterruptLeavesTheCopiesAndTheLog) {
  parms_.truncate_log = true;
  // With one page per block, progress is reported finely enough to stop at exactly 16 pages, that
  // is 16 * 4096 = 65536 bytes.
  parms_.page_blocksize = 1;
  parms_.statusrtn = Notify;
  on_message = [&](auto text) {
    if (text.starts_with("16 of"))
      __atomic_store_n(&parms_.backup_interrupted, 1, __ATOMIC_RELAXED);
  };
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(fs::file_size(output_ / "test.db"), 16U * 4096);
  EXPECT_GT(fs::file_size(database_.directory() / "test.log"), 30000U);
}

TEST_P(ImageBackup, ALostServerLeavesNoCopy) {
  parms_.page_blocksize = 1;
  // Connection numbers are expected to rise by one, so the backup, which connects next, gets the
  // client's number plus one.
  const std::string next =
      std::to_string(std::stol(client_.Value("select connection_property('Number')")) + 1);
  parms_.statusrtn = Notify;
  on_message = [&](auto text) {
    if (text.starts_with("16 of")) client_.Run("drop connection " + next);
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(errors_.text(), "");
  // Unlike an interrupt, which keeps the partial copy, a lost connection removes it.
  EXPECT_THAT(FilesIn(output_.path()), IsEmpty());
}

TEST_P(ImageBackup, TruncationDeletesOnlyALogThatWasCopied) {
  parms_.truncate_log = parms_.rename_local_log = parms_.no_confirm = true;
  // The log is not copied, so truncate_log must leave it alone although the run succeeds.
  parms_.backup_logfile = false;
  EXPECT_EQ(Run(), 0) << errors_.text();
  EXPECT_GT(fs::file_size(database_.directory() / "test.log"), 30000U);

  parms_.backup_logfile = true;
  // The second round finds the first one's dated log in the output directory and must choose
  // another name, so both stay.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(Run(), 0) << errors_.text();
  EXPECT_THAT(FilesIn(output_.path(), ".log"),
              ElementsAre(MatchesRegex(kDatedLog), MatchesRegex(kDatedLog)));
  EXPECT_THAT(ServerLogs(), ElementsAre("test.log"));
  // Here the old mirror goes too, whereas DBTruncateLog keeps it.
  EXPECT_THAT(ServerLogs(".mlg"), ElementsAre("test.mlg"));
}

TEST_P(ImageBackup, APathTooLongForTheServersAnswerIsUsedWhole) {
  // Grows by 201 characters a turn until the path is longer than SQL_MAX_MESSAGE_LENGTH, so it
  // cannot fit into one server message.
  std::string deep = database_.directory().path();
  while (deep.size() <= SQL_MAX_MESSAGE_LENGTH) deep += '/' + std::string(200, 'd');
  fs::create_directories(deep);
  const test::TestDatabase far("log on '" + deep + "/far.log'");
  const std::string parameters = far.parameters();
  parms_.connectparms = parameters.c_str();
  parms_.truncate_log = true;
  EXPECT_EQ(Run(), 0) << errors_.text();
  EXPECT_THAT(FilesIn(output_.path()), ElementsAre("far.log", "test.db"));
  EXPECT_THAT(messages_.text(), HasSubstr("has been deleted"));

  const a_truncate_log request = Truncation();
  EXPECT_EQ(DBTruncateLog(&request), 0) << errors_.text();
  EXPECT_THAT(FilesIn(deep), ElementsAre("far.log"));
}

TEST_P(ImageBackup, ARenameWaitsForOpenTransactionsAndSparesEarlierCopies) {
  parms_.rename_log = parms_.rename_local_log = true;
  parms_.backup_database = false;
  Insert(2);
  // The rename blocks on the open row 2, so it runs on its own thread while this one watches and
  // later commits.
  auto backup = std::async(std::launch::async, [&] { return Run(); });
  const bool says_so = GetParam() == Reading::kPageByPage;
  const auto has_said_so = [&] { return messages_.text().find("Waiting") != std::string::npos; };
  // The backup must still be running after every 300 ms. Only page-by-page reading reports the
  // wait, so that case loops until the message comes; for the parallel one a single timeout has to
  // do.
  do {
    ASSERT_EQ(backup.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  } while (says_so && !has_said_so());
  client_.Run("commit");
  ASSERT_EQ(backup.get(), 0) << errors_.text();
  EXPECT_EQ(has_said_so(), says_so);
  // Digits sort before letters, so the first name is the renamed log and not test.log. The local
  // copy has the same name and holds both rows, hence more than 60000 bytes.
  const std::string name = *ServerLogs().begin(), copy = test::ReadFile(output_ / name);
  EXPECT_THAT(messages_.text(), HasSubstr(name));
  EXPECT_GT(copy.size(), 60000U);

  // The server uses the name again once its own old log is gone.
  for (const char* extension : {".log", ".mlg"}) {
    fs::remove(fs::path(database_.directory() / name).replace_extension(extension));
  }
  const int result = Run();
  EXPECT_EQ(result, *ServerLogs().begin() == name ? 1 : 0);  // unless midnight has passed
  // Compared as a bool, so a failure does not print two whole logs.
  EXPECT_TRUE(test::ReadFile(output_ / name) == copy);
}

}  // namespace
}  // namespace admintool
