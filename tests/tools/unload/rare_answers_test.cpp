// Whole runs in which the server answers as ours never does by itself, or the caller steps in.
#include <admintool/files.h>
#include <admintool/unload.h>
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "../substitutes.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/process_state.h"
#include "support/started_library.h"

namespace admintool {
namespace {

using test::substitutes;
using testing::HasSubstr;

an_unload_db request;
std::string_view stop_at;  // a piece of the message at which the caller asks to stop

short StopAtMessage(const char* text) {
  if (std::string_view(text).find(stop_at) != std::string::npos) request.unload_interrupted = 1;
  return 0;
}

class UnloadRun : public test::LibraryTest {
 protected:
  UnloadRun() {
    test::SqlClient("DBN=utility_db;UID=DBA;PWD=utility;START=vqunlspt -su utility")
        .Run("create database 'old.db' dba password 'secret'");
    test::SqlClient(parameters_ + ";START=vqunlspt")
        .Run("create table t(k int); create table u(k int); insert into t values (1); commit");
    request = {};
    request.version = ADMINTOOL_VERSION;
    request.errorrtn = request.msgrtn = reports_.callback();
    request.connectparms = parameters_.c_str();
    request.temp_dir = ".";
    request.reload_filename = "reload.sql";
    request.no_confirm = true;
  }
  ~UnloadRun() override {
    substitutes.clear();
    std::free(const_cast<char*>(request.remote_dir));
  }

  int Run() {
    reports_.Clear();
    return ZARezava(&request);
  }

  static std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      files[entry.path().filename()] = test::ReadFile(entry.path());
    }
    return files;
  }

  test::TestDatabase current_;
  test::ScopedDirectory here_{current_.directory().path()};
  std::string parameters_ = "DBF=old.db;UID=DBA;PWD=secret";
  test::MessageRecorder reports_;
};

TEST_F(UnloadRun, TheKeyIsReleasedUnlessTheRecordIsOfAnotherVersion) {
  request.encryption_key = strdup("key");
  request.version = 1;
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(request.encryption_key, nullptr);

  request.version = ADMINTOOL_VERSION;
  parameters_ += ";APP=mine;LINKS=shmem";
  request.connectparms = parameters_.c_str();
  EXPECT_EQ(Run(), 0) << reports_.text();
  EXPECT_EQ(reports_.text(),
            "Connection parameter APP is ignored.\nConnection parameter LINKS is ignored.\n");
  EXPECT_EQ(request.encryption_key, nullptr);
  EXPECT_TRUE(request.sysinfo.valid_data);
}

TEST_F(UnloadRun, AnswersThatEndIt) {
  const std::pair<test::Substitute, const char*> kCases[] = {
      {{"select @vq_script_version_patch", "select 1"}, "version 16.0.1"},
      {{"varexists", "select 1 where 1 = 0"}, "version 15.0.0"},
      {{"unloadold.sql", "call qd_exec_script('other')"}, "scripts are missing"},
      {{"SYSHISTORY WHERE", "select 1 where 1 = 0"}, "lacks what an unload needs"},
      {{"select ServerType", "select 'Q'"}, "query node"},
      {{"select ServerType", "select 'W'"}, "needs a name for the new main store"},
      {{"segment_type = 'Msg'", "select null"}, "records no message file"},
      {{"from vq_unload_output_msgs", "select 1, 18212, 'x', 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 1"},
       "store, \"x\", already exists.\nFile \"vqunload_output.txt\""},
  };
  for (const auto& [substitute, text] : kCases) {
    substitutes = {substitute};
    EXPECT_EQ(Run(), 1);
    EXPECT_THAT(reports_.text(), HasSubstr(text));
  }

  substitutes = {{"dbaauth", "select 1 where 1 = 0"}, {"sp_displayroles", "select 1 where 1 = 0"}};
  EXPECT_EQ(Run(), 1);
  EXPECT_THAT(reports_.text(), HasSubstr("SQL error: Permission denied"));
  EXPECT_FALSE(Files().contains("reload.sql"));
}

TEST_F(UnloadRun, AnswersThatDoNot) {
  substitutes = {{"dbaauth", "select 1 where 1 = 0"},  // the roles will do
                 {"from vq_unload_output_msgs",
                  "select 1, null, 'mind this', 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0"},
                 {"table_used_java", "select 'ann', 'beans'"}};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(reports_.text(),
            "File \"vqunload_output.txt\" has the details.\n"
            "Table \"ann\".\"beans\" uses Java and was not unloaded.\n");
  EXPECT_EQ(Files()["vqunload_output.txt"], "mind this\n");
}

TEST_F(UnloadRun, TheNewFileGetsRoomForItsRowsInAdvance) {
  substitutes = {{"c.column_name = 'table_page_count'", "select 1"},
                 {"sum(table_page_count)", "select 4000"}};
  request.reload_db_filename = "new.db";
  request.reload_page_size = 8192;
  ASSERT_EQ(Run(), 0) << reports_.text();
  EXPECT_EQ(std::filesystem::file_size("new.db"), 4000 * request.sysinfo.page_size);
}

TEST_F(UnloadRun, AFailingUnloadDoesNotLeaveTheLoadWaiting) {
  const auto before = Files();
  request.replace_db = true;
  substitutes = {{"UNLOAD TABLE", "raiserror 17001 'no rows today'"}};
  EXPECT_EQ(Run(), 1);
  EXPECT_THAT(reports_.text(), HasSubstr("no rows today"));
  EXPECT_EQ(Files(), before);
}

TEST_F(UnloadRun, AStopRequestIsHeededEvenAtTheLastMoment) {
  const auto before = Files();
  request.debug = true;
  request.verbose = UNLOAD_MESSAGES;
  request.msgrtn = StopAtMessage;

  request.replace_db = true;
  for (const char* moment : {"Loading \"DBA\".\"u\"", "rename_vq_sys_msg_dbspace"}) {
    stop_at = moment;
    request.unload_interrupted = 0;
    EXPECT_EQ(Run(), 5) << reports_.text();
    EXPECT_EQ(Files(), before);
  }

  request.replace_db = false;
  stop_at = "Unloading \"DBA\".\"t\"";
  request.unload_interrupted = 0;
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(Files().size(), before.size() + 1);
}

TEST_F(UnloadRun, ALogThatOthersDependOnIsKeptAndContinued) {
  const std::string end = test::SqlClient(parameters_ + ";START=vqunlspt")
                              .Value("select db_property('CurrentRedoPos')");
  const std::string log = Files()["old.log"];
  test::WriteFile("./old.olg", "an earlier one");
  substitutes = {{"tname = 'SYSSYNC'", "select 1"}, {"from SYS.SYSSYNC", "select 1"}};
  request.replace_db = true;
  ASSERT_EQ(Run(), 0) << reports_.text();
  EXPECT_EQ(request.remote_dir, current_.directory().path());
  EXPECT_EQ(Files()["old.olg"], "an earlier one");
  EXPECT_EQ(Files()["old.olh"], log);

  test::SqlClient(parameters_).Run("insert into t values (2); commit");
  a_offset_info offsets{};
  ASSERT_TRUE(GetDBOffsetInfo("old.log", &offsets, nullptr));
  EXPECT_EQ(offsets.redo_begin, std::stoull(end));
}

TEST_F(UnloadRun, AnEncryptedLogIsKeptTooAndComesBackAfterAFailure) {
  test::SqlClient("DBN=utility_db;UID=DBA;PWD=utility;START=vqunlspt -su utility")
      .Run("create database 'locked.db' dba password 'secret' encrypted on key 'sesame'");
  parameters_ = "DBF=locked.db;UID=DBA;PWD=secret;DBKEY=sesame";
  test::SqlClient(parameters_ + ";START=vqunlspt")
      .Run("create table t(k int); insert into t values (7); commit");
  auto before = Files();
  substitutes = {{"tname = 'SYSSYNC'", "select 1"}, {"from SYS.SYSSYNC", "select 1"}};
  request.connectparms = parameters_.c_str();
  request.replace_db = request.debug = true;
  request.msgrtn = StopAtMessage;

  stop_at = "rename_vq_sys_msg_dbspace";
  EXPECT_EQ(Run(), 5) << reports_.text();
  EXPECT_EQ(Files(), before);

  request.unload_interrupted = request.debug = false;
  ASSERT_EQ(Run(), 0) << reports_.text();
  EXPECT_EQ(Files()["locked.olg"], before["locked.log"]);
  EXPECT_EQ(test::SqlClient(parameters_).Value("select k from t"), "7");
}

}  // namespace
}  // namespace admintool
