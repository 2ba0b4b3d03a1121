// What the caller of an array execute sees when one of its rows fails: that row's error, and none
// of the rows before it in the table.

#include "dbclient/client_fixture.h"

namespace admintool::test {
namespace {

using ArrayExecuteTest = ClientTest;

TEST_F(ArrayExecuteTest, ARowThatFailsTakesTheRowsBeforeItBack) {
  constexpr int kRows = 10;
  client.Run("create table t(k int primary key, v varchar(10)); insert into t values (3, 'c')");
  const Descriptor rows({{DT_INT}, {DT_STRING, 10}}, kRows);
  const auto execute = [&](const std::string& sql, int seventh) {
    for (int row = 0; row < kRows; ++row) {
      rows.As<int>(2 * row) = row == 6 ? seventh : 100 + row;
      std::snprintf(rows.Bytes(2 * row + 1), 10, "v%d", row);
    }
    const a_sql_statement_number statement = Prepare(sql);
    dbpp_execute_array(ca, nullptr, nullptr, &statement, rows.get(), nullptr, kRows);
    return std::to_string(ca->sqlcode) + ' ' + std::to_string(ca->sqlerrd[SQL_ROW_COUNT]) + ' ' +
           ca->sqlerrmc;
  };

  EXPECT_EQ(execute("insert into t values (?, ?)", 3),
            "-193 0 Table 't' already has a row with the primary key 3.");
  EXPECT_EQ(execute("insert into t values (?, ?)", 101),
            "-193 0 Table 't' already has a row with the primary key 101.");
  EXPECT_EQ("3", client.Value("select list(k) from t"));
  EXPECT_EQ(execute("insert into t on existing update values (?, ?)", 3), "0 10 ");
  EXPECT_EQ("3v6,100v0,101v1,102v2,103v3,104v4,105v5,107v7,108v8,109v9",
            client.Value("select list(k || v order by k) from t"));
}

}  // namespace
}  // namespace admintool::test
