#include "sql/client/connection.h"

#include <gmock/gmock.h>

#include "locale/charset/ut_locale.h"
#include "sql/database_collation.h"
#include "sql/hooks/run_hook.h"
#include "sql/quoting.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"

namespace admintool {
namespace {

#define ASSERT_SQL(call)                       \
  do {                                         \
    const sql::Status outcome = (call);        \
    ASSERT_TRUE(outcome) << outcome.message(); \
  } while (false)

class SqlConnection : public test::LibraryTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Init());
    ASSERT_SQL(db_.Connect(database_.parameters()));
  }

  test::TestDatabase database_;
  sql::Connection db_;
};

TEST_F(SqlConnection, ValuesOfEveryTypeAndLengthComeBack) {
  ASSERT_SQL(db_.Execute(
      "create table t(k int primary key, u unsigned bigint null, d double null, "
      "s long varchar null, b long binary null, n long nvarchar null, at timestamp null)"));
  const std::string text = std::string(100'000, 'x') + '\0' + "end";
  const std::vector<uint8_t> bytes(70'000, 0xFE);
  const SQLDATETIME moment{.year = 2024, .month = 1, .day = 29, .microsecond = 5};
  sql::Statement insert = db_.Prepare("insert into t values (?, ?, ?, ?, ?, ?, ?)");
  ASSERT_SQL(insert.Execute(1, std::nullopt, std::optional<double>(), static_cast<char*>(nullptr),
                            std::nullopt, std::nullopt, std::nullopt));
  ASSERT_SQL(insert.Execute(2, UINT64_MAX, 0.25, text, bytes, sql::NText{"é"}, moment));

  std::optional<uint64_t> u = 1;
  double d = 1;
  std::string s = "stale";
  std::vector<uint8_t> b;
  sql::NText n;
  SQLDATETIME at{};
  sql::Cursor rows = db_.Query("select u, d, s, b, n, at from t where k > ? order by k", 0);
  ASSERT_TRUE(rows.Next(u, d, s, b, n, at)) << rows.status().message();
  EXPECT_TRUE(!u && d == 0 && s.empty());
  ASSERT_TRUE(rows.Next(u, d, s, b, n, at));
  EXPECT_TRUE(u == UINT64_MAX && d == 0.25 && s == text && b == bytes && n.text == "é");
  EXPECT_TRUE(at.day == 29 && at.microsecond == 5);

  std::string pieces;
  ASSERT_SQL(rows.ReadPieces(2, DT_VARCHAR, 4, 2000, [&](auto piece) { pieces += piece; }));
  EXPECT_TRUE(pieces == text.substr(4));
  EXPECT_FALSE(rows.Next(u));
  EXPECT_TRUE(rows.status().not_found());

  s.clear();
  ASSERT_SQL(db_.Select({s}, "select s from t where k = :k", 2));
  EXPECT_TRUE(s == text);
  EXPECT_TRUE(db_.Select({d}, "select d from t where k = 3").not_found());
  EXPECT_EQ(d, 0.25);
}

TEST_F(SqlConnection, ArraysOfRowsAndWideResults) {
  ASSERT_SQL(db_.Execute("create table t(k int primary key, s varchar(9))"));
  sql::Statement insert = db_.Prepare("insert into t values (?, ?)");
  EXPECT_EQ(insert.ExecuteWith(sql::Bind({1, "a", 2, "b", 3, "c"}), 3).rows(), 3);

  std::string query = "select k";
  for (int i = 1; i < 40; ++i) query += ", s as c" + std::to_string(i);
  sql::Cursor rows = db_.Query(query + " from t order by k");
  sql::Descriptor columns;
  ASSERT_SQL(rows.Describe(columns));
  ASSERT_EQ(columns.size(), 40U);
  EXPECT_EQ(columns[39].name(), "c39");
  columns.Fill();
  ASSERT_SQL(rows.Fetch(columns, 2));
  EXPECT_STREQ(columns[39].c_str(), "b");
}

TEST_F(SqlConnection, AnErrorSurvivesTheTidyingUp) {
  sql::Cursor broken = db_.Query("select nothing from nowhere");
  const an_sql_code code = broken.status().code();
  EXPECT_LT(code, 0);
  EXPECT_FALSE(broken.Next());
  EXPECT_EQ(broken.status().code(), code);
  {
    const sql::Cursor open = db_.Query("select 1");
    EXPECT_FALSE(db_.Execute("drop table nowhere"));
  }
  EXPECT_THAT(db_.status().message(), testing::HasSubstr("nowhere"));
}

TEST_F(SqlConnection, QuotedTextReachesTheServerUnchanged) {
  const std::string text = "'\\n\\x41\\\\\n\t\" é\\";
  std::string echoed;
  ASSERT_SQL(db_.Select({echoed}, "select " + QuoteLiteral(text)));
  EXPECT_EQ(echoed, text);
}

TEST_F(SqlConnection, HooksAreFoundAndCalled) {
  ASSERT_SQL(db_.Execute(R"(
      create procedure sp_hook_duzoderu_shutdown() begin
        if (select value from #hook_dict where name = 'send') = 'fail' then drop table nowhere end if;
        update #hook_dict set value = (select value from #hook_dict where name = 'send') || '!'
          where name = 'shutdown';
      end)"));
  ASSERT_SQL(db_.Execute("grant connect to stranger identified by pw"));
  ASSERT_SQL(db_.Execute("create procedure stranger.sp_hook_duzoderu_begin() begin end"));
  const test::MessageRecorder reports;
  ToolHookList hooks(reports.callback(), reports.callback(), false, "duzoderu");
  ASSERT_SQL(ProbeHooks(db_, hooks));
  EXPECT_FALSE(hooks.hookExists("sp_hook_duzoderu_begin"));
  const auto call = hooks.initHookCall("sp_hook_duzoderu_shutdown");
  ASSERT_NE(call, nullptr);

  call->setInputDictEntry("send", "fail");
  EXPECT_THAT(RunHook(db_, *call).message(), testing::HasSubstr("nowhere"));
  EXPECT_LT(db_.code(), 0);
  call->setInputDictEntry("send", "C:\\new\\it's");
  ASSERT_SQL(RunHook(db_, *call));
  EXPECT_STREQ(call->getResultDictEntry("shutdown"), "C:\\new\\it's!");
  EXPECT_EQ(reports.text(), "");
}

using DatabaseCollation = test::LibraryTest;

TEST_F(DatabaseCollation, ComparesAsTheServerDoes) {
  for (const char* clauses :
       {"collation '1252LATIN1' case respect", "collation '1252LATIN1'",
        "collation 'UTF8BIN' case respect", "collation 'UCA' encoding 'UTF-8'"}) {
    SCOPED_TRACE(clauses);
    const test::TestDatabase database(clauses);
    test::SqlClient client(database.parameters());
    bool respects_case = false;
    const auto collation = ut_load_collation(&Locale, *client.ca(), &respects_case);
    ASSERT_NE(collation, nullptr);
    EXPECT_EQ(collation->collinfo()->orv_collation_label(),
              client.Value("select db_property('Collation')"));
    EXPECT_EQ(collation->charset()->orv_label(), client.Value("select db_property('Charset')"));
    EXPECT_EQ(respects_case ? "1" : "0", client.Value("select if 'a' <> 'A' then 1 else 0 endif"));
    EXPECT_EQ(collation->trancmp("a", "B") < 0 ? "1" : "0",
              client.Value("select if 'a' < 'B' then 1 else 0 endif"));
  }
}

}  // namespace
}  // namespace admintool
