#include <dlfcn.h>
#include <gmock/gmock.h>

#include <cstring>

#include "base/failure/exit_frame.h"
#include "sql/cursors/properties.h"
#include "sql/cursors/rows.h"
#include "sql/cursors/sqlca_calls.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

// The next two functions stand in front of the client library's, for outcomes that a test cannot
// get from it otherwise.
namespace {
size_t largest_allocation = SIZE_MAX;
an_sql_code fetch_warning = 0;         // in place of the outcome of a fetch that has brought rows
const char* settings_query = nullptr;  // in place of a query that asks for the collation
std::vector<std::string> variables_created;
}  // namespace

void* DBAlloc(size_t size) {
  static const auto real = reinterpret_cast<decltype(&DBAlloc)>(dlsym(RTLD_NEXT, "DBAlloc"));
  return size <= largest_allocation ? real(size) : nullptr;
}

void dbpp_fetch_array(SQLCA* ca, const char* cursor, int orientation, long offset, SQLDA* output,
                      int block, int flags, int rows) {
  static const auto real =
      reinterpret_cast<decltype(&dbpp_fetch_array)>(dlsym(RTLD_NEXT, "dbpp_fetch_array"));
  real(ca, cursor, orientation, offset, output, block, flags, rows);
  if (fetch_warning != 0 && (ca->sqlcode == SQLC_OK || ca->sqlcode == SQLC_TRUNCATED)) {
    ca->sqlcode = fetch_warning;
  }
}

void dbpp_execute_imm(SQLCA* ca, const char* sql, int mode) {
  static const auto real =
      reinterpret_cast<decltype(&dbpp_execute_imm)>(dlsym(RTLD_NEXT, "dbpp_execute_imm"));
  if (std::strncmp(sql, "CREATE VARIABLE", std::strlen("CREATE VARIABLE")) == 0) {
    variables_created.emplace_back(sql);
  }
  real(ca, sql, mode);
}

void dbpp_prepare_exec_drop(SQLCA* ca, const char* sql, const SQLDA* input, SQLDA* output) {
  static const auto real = reinterpret_cast<decltype(&dbpp_prepare_exec_drop)>(
      dlsym(RTLD_NEXT, "dbpp_prepare_exec_drop"));
  const bool replaced = settings_query != nullptr && std::strstr(sql, "'Collation'") != nullptr;
  real(ca, replaced ? settings_query : sql, input, output);
}

namespace admintool {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class CursorLayer : public test::LibraryTest {
 protected:
  ~CursorLayer() override {
    largest_allocation = SIZE_MAX;
    fetch_warning = 0;
    settings_query = nullptr;
  }

  CursorStatePtr Connect(const std::string& parameters, const ConnectRules& rules = {}) {
    return doInitCursorState(errors_.callback(), messages_.callback(), false, parameters, rules);
  }
  // Runs the steps of a test, none of which may be fatal.
  void InFrame(FunctionRef<void(a_cursor_state&)> steps) {
    const CursorStatePtr cs = Connect(database_.parameters(), {.ignore_flagger = true});
    ASSERT_NE(cs, nullptr) << errors_.text();
    EXPECT_EQ(spawn([&] { steps(*cs); }), 0) << errors_.text();
  }

  test::TestDatabase database_{"collation '1252LATIN1' page size 8192 blank padding on"};
  test::MessageRecorder errors_, messages_;
};

TEST_F(CursorLayer, AFailedConnectionIsReportedOrHandedBack) {
  const std::string wrong = database_.parameters() + ";PWD=wrong;Charset=cp1252";
  an_sql_code code = 0;
  CursorStatePtr cs = Connect(wrong, {.report_error = false, .fail = &code});
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(code, SQLC_INVALID_LOGIN);
  EXPECT_EQ(cs->charset, "cp1252");
  EXPECT_EQ(errors_.text(), "");
  EXPECT_EQ(Connect(wrong), nullptr);
  EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("SQL error")));
}

TEST_F(CursorLayer, ErrorsAreFatalAndEverythingShownIsTranslated) {
  InFrame([&](a_cursor_state& cs) {
    ASSERT_TRUE(ChangeCharset(cs, "cp1252"));
    EXPECT_TRUE(ExecImmediate(cs, "create table t(k int)"));
    EXPECT_FALSE(ExecImmediate(cs, "delete from t"));
    EXPECT_FALSE(ExecImmediateNoSuicide(cs, "drop table nowhere", false));
    EXPECT_EQ(errors_.text(), "");
    EXPECT_EQ(spawn([&] { ExecImmediate(cs, "drop table \"caf\xE9\""); }), 1);
    EXPECT_EQ(spawn([&] { OpenCursor(cs, C_TEMP, "select \"na\xEFve\" from t"); }), 1);
    EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("café"), HasSubstr("naïve")));

    SetCursorQuiet(cs);
    ExecImmediate(cs, "message 'unheard' to client");
    ResetCursorQuiet(cs);
    ExecImmediate(cs, "message '\xE9' to client");
    cs.debug = true;
    ExecImmediateNoSuicide(cs, "set @encryption_key = 'k'", false);
    EXPECT_THAT(messages_.messages(), ElementsAre("é", "set @encryption_key = '********'"));
  });
}

TEST_F(CursorLayer, ColumnsGrowToFitExceptForTableData) {
  InFrame([&](a_cursor_state& cs) {
    ExecImmediate(cs, "create table t(k int, s long varchar null, u uniqueidentifier null)");
    const std::vector<size_t> lengths = {600, 510, 1, 511, 32767, 40000};
    for (size_t k = 0; k < lengths.size(); ++k) {
      Require(cs, cs.connection.Execute("insert into t values (?, ?, null)", k,
                                        std::string(lengths[k], 'x')));
    }
    OpenCursor(cs, C_TEMP, "select s, u from t order by k");
    EXPECT_EQ(NBRows(cs, C_TEMP), lengths.size());
    EXPECT_TRUE(IsBinField(cs, C_TEMP, 1));
    for (const size_t length : lengths) {
      ASSERT_TRUE(NextRow(cs, C_TEMP));
      EXPECT_EQ(strlen(Field(cs, C_TEMP, 0)), std::min<size_t>(length, 32767));
      EXPECT_EQ(IsTruncField(cs, C_TEMP, 0), length > 32767);
      EXPECT_EQ(NullField(cs, C_TEMP, 1), nullptr);
    }
    EXPECT_FALSE(NextRow(cs, C_TEMP));
    CloseCursor(cs, C_TEMP);

    ExecImmediate(cs, "update t set u = '01234567-89ab-cdef-0123-456789abcdef'");
    OpenCursor(cs, C_TABLEDATA, "select s, u from t order by k");
    ASSERT_TRUE(NextRow(cs, C_TABLEDATA));
    EXPECT_EQ(VCField(cs, C_TABLEDATA, 1), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(VCField(cs, C_TABLEDATA, 0).size(), 510U);
    EXPECT_EQ(GetData(cs, C_TABLEDATA, 1, 510, 1000).size(), 90U);
    EXPECT_EQ(GetData(cs, C_TABLEDATA, 1, 600, 1000), "");
    EXPECT_EQ(errors_.text(), "");
  });
}

TEST_F(CursorLayer, RowsWithLongValuesAreCopiedWhole) {
  InFrame([&](a_cursor_state& from) {
    const std::string columns =
        "(k int primary key, d numeric(120,110) null, day date null, s long varchar null, "
        "b long binary null, n long nvarchar null)";
    ExecImmediate(from, "create table source" + columns);
    ExecImmediate(from, "create table target" + columns);
    for (int k = 0; k < 9; ++k) {
      const size_t length = k == 4 || k == 6 ? 60'001 : k;
      std::string national = "x";
      while (national.size() < length) national += "日本";
      Require(from,
              from.connection.Execute("insert into source values (?, '1.5', '2024-02-29', ?, ?, ?)",
                                      k, std::string(length, 's'), std::vector<uint8_t>(length),
                                      sql::NText{national}));
    }
    DoCommit(from);

    const CursorStatePtr to = Connect(database_.parameters());
    OpenCursor(from, C_TABLEDATA, "select * from source order by k");
    OpenCursor(*to, C_TABLEDATA, "select * from target", /*for_update=*/true);
    std::vector<int> fetches;
    for (int size = 3; const int rows = WideFetch(from, C_TABLEDATA, fetches.empty(), size);) {
      fetches.push_back(rows);
      if (WidePut(*to, from, C_TABLEDATA, rows)) continue;
      Refetch(from, C_TABLEDATA, rows);
      size = 1;
    }
    DoCommit(*to);
    EXPECT_THAT(fetches, ElementsAre(3, -3, 1, -1, 1, -1, 1, 1));
    // A national value would lose what the database's own character set cannot hold.
    const char* const one_row[] = {"CREATE VARIABLE V__3 LONG VARCHAR",
                                   "CREATE VARIABLE B__4 LONG BINARY",
                                   "CREATE VARIABLE N__5 LONG NVARCHAR"};
    EXPECT_THAT(variables_created, ElementsAre(one_row[0], one_row[1], one_row[2], one_row[0],
                                               one_row[1], one_row[2]));
    int equal = 0;
    Require(from, from.connection.Select(
                      {equal},
                      "select count(*) from source a, target z where a.k = z.k and a.d = z.d and "
                      "a.day = z.day and a.s = z.s and a.b = z.b and a.n = z.n"));
    EXPECT_EQ(equal, 9);
  });
}

TEST_F(CursorLayer, NeitherAWarningNorALackOfMemoryPassesForTheEndOfTheRows) {
  InFrame([&](a_cursor_state& cs) {
    ExecImmediate(cs,
                  "create table t(k int, s long varchar); insert into t values (1, 'a');"
                  "insert into t values (2, 'b'); insert into t values (3, repeat('c', 30000))");
    OpenCursor(cs, C_TABLEDATA, "select s from t order by k");
    fetch_warning = SQLC_OPTION_UNCHANGED;
    EXPECT_EQ(WideFetch(cs, C_TABLEDATA, true, 2), 2);
    EXPECT_EQ(WideFetch(cs, C_TABLEDATA, false, 2), -1);
    EXPECT_EQ(WideFetch(cs, C_TABLEDATA, false, 2), 0);
    EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("warning"), HasSubstr("warning")));
    fetch_warning = 0;

    errors_.Clear();
    OpenCursor(cs, C_TEMP, "select s from t where k = 3");
    largest_allocation = 1000;
    EXPECT_EQ(spawn([&] { NextRow(cs, C_TEMP); }), 1);
    EXPECT_THAT(errors_.messages(), ElementsAre(HasSubstr("30000")));
  });
}

TEST_F(CursorLayer, PropertiesAndCharacterSets) {
  InFrame([&](a_cursor_state& cs) {
    a_sysinfo info{};
    ASSERT_TRUE(GetDBInfo(cs, info));
    EXPECT_TRUE(info.valid_data && info.blank_padding && !info.case_sensitivity &&
                !info.encryption);
    EXPECT_EQ(info.page_size, 8192);
    EXPECT_STREQ(info.default_collation, "1252LATIN1");
    // A label too long for the record is not cut to another.
    settings_query = "SELECT 2048, 'Y', 'N', 'N', 'ELEVENCHARS'";
    EXPECT_FALSE(GetDBInfo(cs, info));
    EXPECT_STREQ(info.default_collation, "1252LATIN1");
    settings_query = "SELECT 2048, 'Y', 'N', 'N', 'TENCHARS10'";
    EXPECT_TRUE(GetDBInfo(cs, info));
    EXPECT_STREQ(info.default_collation, "TENCHARS10");
    EXPECT_TRUE(info.encryption && info.page_size == 2048);
    settings_query = nullptr;
    EXPECT_EQ(GetEngineVersion(cs), 16);
    EXPECT_EQ(GetDBProperty(cs, PROPERTY_CONNECTION, "CharSet", "cp1252"), "windows-1252");
    EXPECT_EQ(GetConnCharset(cs), "UTF-8");
    EXPECT_EQ(GetDBProperty(cs, PROPERTY_ENGINE, "NoSuchProperty"), std::nullopt);
    EXPECT_EQ(CharSetConvert(cs, "\xE9", "UTF-8", "cp1252"), "é");
    EXPECT_EQ(CharSetConvert(cs, "\xE9", "no such set", "cp1252"), "\xE9");

    ExecImmediate(cs, "create table narrow(s varchar(5))");
    ExecImmediate(cs, "create table \"wi\"\"de\"(s nvarchar(5)); insert into narrow values ('')");
    EXPECT_EQ(GetTableCharset(cs, "DBA", "narrow", nullptr), "windows-1252");
    EXPECT_EQ(GetTableCharset(cs, "DBA", "narrow", "hbx"), "cp1252");
    EXPECT_EQ(GetTableCharset(cs, "DBA", "wi\"de", nullptr), "UTF-8");
    EXPECT_TRUE(IsTableEmpty(cs, "DBA", "wi\"de"));
    EXPECT_FALSE(IsTableEmpty(cs, "DBA", "narrow"));
    ReportPermissionError(cs);
    EXPECT_EQ(errors_.text(), "");

    ExecImmediate(cs, "grant connect to guest identified by pw");
    ASSERT_TRUE(ChangeConnection(cs, database_.parameters() + ";UID=guest;PWD=pw", true));
    ReportPermissionError(cs);
    EXPECT_THAT(errors_.text(), HasSubstr("ermission"));

    ASSERT_TRUE(cs.connection.Disconnect());
    EXPECT_FALSE(GetDBInfo(cs, info));
    EXPECT_FALSE(info.valid_data);
  });
}

TEST_F(CursorLayer, CallsOnABareArea) {
  test::SqlClient client(database_.parameters());
  SQLCA& ca = *client.ca();
  client.Run("create table t(k int)");
  a_sql_statement_number insert = 0, select = 0;
  ASSERT_TRUE(prepareStatement(ca, "insert into t values (?)", insert, false));
  EXPECT_TRUE(executeStatement(ca, insert, sql::Bind({1, 2}).get(), 2));
  ASSERT_TRUE(prepareStatement(ca, "select k from t", select, true));
  SQLDA* described = describeStatement(ca, select);
  EXPECT_EQ(described->sqld, 1);
  dropDescriptor(ca, described);
  EXPECT_TRUE(openCursor(ca, "c", select, nullptr) && fetchNextNoData(ca, "c") &&
              updateCursor(ca, "c", sql::Bind({10}).get()) &&
              putCursor(ca, "c", sql::Bind({100}).get(), 1) && closeCursor(ca, "c") &&
              dropStatement(ca, select) && commitWork(ca));
  EXPECT_TRUE(executeImmediate(ca, "delete from t") && rollbackWork(ca));
  EXPECT_EQ(client.Value("select sum(k) from t"), "112");
  EXPECT_TRUE(setOption(ca, nullptr, "isolation_level", "3", true));
  EXPECT_EQ(client.Value("select connection_property('isolation_level')"), "3");

  test::SqlClient other(database_.parameters());
  dropConnection(ca, std::stol(other.Value("select connection_property('Number')")));
  EXPECT_LT(other.Try("commit"), 0);
}

}  // namespace
}  // namespace admintool
