// Answers that our own server never gives. This file stands in front of the client library's calls
// that take SQL, and changes a statement or its outcome.
#include <admintool/backup.h>
#include <admintool/collate.h>
#include <admintool/info.h>
#include <admintool/validate.h>
#include <dlfcn.h>
#include <gmock/gmock.h>

#include "../substitutes.h"
#include "sql/option_values.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

namespace {

using admintool::test::substitutes;

template <typename Send>
void SendSubstituted(SQLCA* ca, const char* sql, Send send) {
  for (const auto& [fragment, statement, code] : substitutes) {
    if (std::string_view(sql).find(fragment) == std::string_view::npos) continue;
    send(statement);
    if (code != 0) ca->sqlcode = code;
    return;
  }
  send(sql);
}

#define REAL(function) reinterpret_cast<decltype(&(function))>(dlsym(RTLD_NEXT, #function))

}  // namespace

void dbpp_prepare_exec_drop(SQLCA* ca, const char* sql, const SQLDA* input, SQLDA* output) {
  SendSubstituted(ca, sql, [&](const char* text) {
    REAL(dbpp_prepare_exec_drop)(ca, text, input, output);
  });
}

void dbpp_execute_imm(SQLCA* ca, const char* sql, int mode) {
  SendSubstituted(ca, sql, [&](const char* text) { REAL(dbpp_execute_imm)(ca, text, mode); });
}

void dbpp_prepare_describe_16(SQLCA* ca, const char* owner, const char* program, void* statement,
                              const char* sql, const SQLDA* input, SQLDA* described, int kinds,
                              int name_flags, int cursor_flags) {
  SendSubstituted(ca, sql, [&](const char* text) {
    const auto prepare = REAL(dbpp_prepare_describe_16);
    prepare(ca, owner, program, statement, text, input, described, kinds, name_flags, cursor_flags);
  });
}

namespace admintool {
namespace {

using testing::HasSubstr;
using testing::Not;

class OtherServers : public test::LibraryTest {
 protected:
  ~OtherServers() override { substitutes.clear(); }

  template <typename Record>
  Record NewRecord() {
    reports_.Clear();
    Record record{};
    record.version = ADMINTOOL_VERSION;
    record.errorrtn = record.msgrtn = reports_.callback();
    record.connectparms = parameters_.c_str();
    return record;
  }

  test::TestDatabase database_;
  std::string parameters_ = database_.parameters();
  test::MessageRecorder reports_;
};

TEST_F(OtherServers, ARemoteTableCountsOnlyWhenAskedFor) {
  test::SqlClient(parameters_).Run("create table proxy(k int)");
  substitutes = {{"proxy", "commit", SQLC_REMOTE_TABLE_ERROR}};
  auto request = NewRecord<a_validate_db>();
  EXPECT_EQ(DBValidate(&request), 0);
  EXPECT_THAT(reports_.text(), Not(HasSubstr("Remote")));

  request.tables = ParseNameList("proxy", nullptr);
  EXPECT_EQ(DBValidate(&request), 2);
  EXPECT_THAT(reports_.text(), testing::EndsWith("validated: 1.\nOne error was found.\n"));
  EXPECT_THAT(reports_.text(), Not(HasSubstr("-720")));
  FreeNameList(request.tables);
}

TEST_F(OtherServers, AnOldServerHasNoExpressCheck) {
  substitutes = {{"@@version", "select 9"}};
  auto request = NewRecord<a_validate_db>();
  request.type = VALIDATE_EXPRESS;
  EXPECT_EQ(DBValidate(&request), 0);
  EXPECT_THAT(reports_.text(), AllOf(HasSubstr("VALIDATE TABLE"), Not(HasSubstr("EXPRESS"))));
}

// With no file selected, only the parallel way complains.
TEST_F(OtherServers, TheVersionChoosesTheWayOfReading) {
  const std::tuple<const char*, const char*, bool> kCases[] = {{"select 'No'", "select 9", false},
                                                               {"select null", "select 10", true},
                                                               {"select 'YES'", "select 14", false},
                                                               {"select 'Yes'", "select 15", true}};
  const test::TempDir output;
  for (const auto& [is_vq, version, parallel] : kCases) {
    substitutes = {{"IsVQ", is_vq}, {"@@version", version}};
    auto request = NewRecord<a_backup_db>();
    request.output_dir = output.path().c_str();
    EXPECT_EQ(DAZerevi(&request), parallel ? 1 : 0) << version;
    EXPECT_THAT(reports_.text(), HasSubstr(parallel ? "No file" : "complete"));
  }
}

TEST_F(OtherServers, PageUsageThatIsHugeOrMissing) {
  substitutes = {{"page_usage", "select 1, 2000000, 100, 1000000, 50, 0, 'huge  '"}};
  auto info = NewRecord<a_db_info>();
  info.page_usage = true;
  ASSERT_EQ(DBInfo(&info), 0);
  ASSERT_NE(info.totals, nullptr);
  EXPECT_STREQ(info.totals->table_name, "huge");
  EXPECT_EQ(info.totals->table_used, UINT32_MAX);
  EXPECT_EQ(info.totals->index_used, info.sysinfo.page_size * 500'000U);
  DBInfoFree(&info);

  substitutes = {{"page_usage", "call dbo.no_such_procedure()"}};
  EXPECT_EQ(DBInfo(&info), 0);
  EXPECT_THAT(reports_.messages(),
              testing::ElementsAre(HasSubstr("no_such_procedure"), HasSubstr("upgraded")));
  EXPECT_EQ(info.free_pages, ADMINTOOL_UNKNOWN_PAGES);
}

TEST_F(OtherServers, ACustomCollationIsDescribedFromTheCatalog) {
  const std::string path = database_.directory() / "custom.col";
  const auto collate = [&](const char* stored) {
    substitutes = {{"MAPPINGS", "select 'cs', 'case', null, ?"}, {"SYSCOLLATION", stored}};
    auto request = NewRecord<a_db_collation>();
    request.filename = path.c_str();
    request.replace = true;
    return DBCollate(&request);
  };
  EXPECT_EQ(collate("select 'OWN', 'Ours', cast(repeat('A', 256) as long binary)"), 0);
  const std::string written = test::ReadFile(path);
  EXPECT_THAT(written, testing::StartsWith("Collation OWN (Ours) (cs) (case) () (OWN)\n"));
  EXPECT_THAT(written, HasSubstr("=\n\\d065: \\x00, \\x01,"));

  EXPECT_EQ(collate("select 'OWN', 'Ours', 0x0102"), 1);
  EXPECT_THAT(reports_.text(), HasSubstr("2 bytes"));
  EXPECT_EQ(collate("select 1, 2, 3 from dummy where 1 = 0"), 1);
  EXPECT_THAT(reports_.text(), HasSubstr("does not store"));
  EXPECT_EQ(test::ReadFile(path), written);
}

}  // namespace
}  // namespace admintool
