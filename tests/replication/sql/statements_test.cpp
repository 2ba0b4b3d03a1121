#include "replication/sql/statements.h"

#include <gmock/gmock.h>

#include "replication/sql/agent_sql.h"

namespace admintool {
namespace {

using testing::HasSubstr;

class SqlStatements : public test::AgentSql {
 protected:
  std::string Text(size_t column) {
    a_value value;
    EXPECT_EQ(SQL_GetValue(*conn, column, value), SQL_SUCCESS);
    return value.null ? "NULL" : std::string(value.bytes());
  }
  // The whole long value, read piece by piece, or "NULL".
  std::string Pieces(size_t column, size_t* count = nullptr) {
    std::string whole;
    a_value piece;
    size_t pieces = 0;
    an_sql_result result;
    while ((result = SQL_GetPiece(*conn, column, whole.size(), piece)) == SQL_SUCCESS &&
           piece.len > 0) {
      EXPECT_LE(piece.len, kPieceSize);
      whole.append(piece.bytes());
      ++pieces;
    }
    if (count != nullptr) *count = pieces;
    if (result == SQL_NO_DATA) return "NULL";
    EXPECT_EQ(result, SQL_SUCCESS);
    return whole;
  }
};

TEST_F(SqlStatements, RowsOfAnyShapeArriveWhole) {
  const std::string wide(250, 'w');
  const std::string text = std::string(4500, 't') + "end";
  const std::string bytes = std::string(3000, '\xFE') + std::string(1, '\0') + "x";
  Run("create table t(k int primary key, w varchar(300) null, l long varchar null, "
      "b long binary null, d decimal(10, 2) null)");
  Run("insert into t values (1, '" + wide + "', '" + text + "', null, 12.5)");
  Run("insert into t values (2, null, '', 0x" + std::string(6000, 'F') + "E0, null)");
  Run("commit");
  Run("update t set b = cast(repeat(char(254), 3000) as long binary) || 0x0078 where k = 1");

  size_t columns = 0;
  ASSERT_EQ(
      SQL_Open(*conn, "SYNCH", "select k, w, l, b, d from t order by k", columns, true, false),
      SQL_SUCCESS)
      << errors.text();
  ASSERT_EQ(columns, 5u);
  ASSERT_EQ(SQL_Fetch(*conn), SQL_SUCCESS) << errors.text();
  EXPECT_EQ(Text(0), "1");
  EXPECT_EQ(Text(1), wide);  // longer than the first buffer: fetched again
  EXPECT_EQ(Text(4), "12.50");
  a_value untouched{.len = 7};
  EXPECT_EQ(SQL_GetValue(*conn, 2, untouched), SQL_BLOB_VALUE);
  EXPECT_EQ(untouched.len, 7u);
  size_t pieces = 0;
  EXPECT_EQ(Pieces(2, &pieces), text);
  EXPECT_EQ(pieces, 3u);
  EXPECT_EQ(Pieces(3), bytes);

  ASSERT_EQ(SQL_Fetch(*conn), SQL_SUCCESS);
  EXPECT_EQ(Text(1), "NULL");
  EXPECT_EQ(Text(4), "NULL");
  EXPECT_EQ(Pieces(2), "");
  EXPECT_EQ(Pieces(3).size(), 3001u);
  EXPECT_EQ(SQL_Fetch(*conn), SQL_NO_DATA);

  a_value value;
  EXPECT_EQ(SQL_GetValue(*conn, 5, value), SQL_FAILURE);
  EXPECT_EQ(SQL_Close(*conn), SQL_SUCCESS);
  EXPECT_EQ(SQL_Fetch(*conn), SQL_FAILURE);
  EXPECT_EQ(SQL_Close(*conn), SQL_SUCCESS);
}

TEST_F(SqlStatements, RowsAreInsertedWithLongValuesInPieces) {
  Run("create table t(k int primary key, s varchar(10) null, l long varchar null, "
      "b long binary null)");
  Run("create table other(k int)");
  size_t columns = 0;
  ASSERT_EQ(SQL_Open(*conn, "o\"dd branch", "select * from t", columns, true, true), SQL_SUCCESS)
      << errors.text();
  ASSERT_EQ(columns, 4u);
  EXPECT_EQ(Value("select V3 is null"), "1");  // each long column has its variable

  const std::string text(4999, 'q');
  const std::string bytes = "\x01\x02" + std::string(2500, '\0') + "\xFF";
  const auto set = [&](size_t column, std::string_view data, bool null = false) {
    const a_value value{
        .null = null, .len = static_cast<uint32_t>(data.size()), .data = data.data()};
    return column < 2 ? SQL_SetValue(*conn, column, value) : SQL_SetPiece(*conn, column, value);
  };
  EXPECT_EQ(set(0, "1"), SQL_SUCCESS);
  EXPECT_EQ(set(1, "short"), SQL_SUCCESS);
  EXPECT_EQ(set(2, text.substr(0, 1000)), SQL_SUCCESS);
  EXPECT_EQ(set(2, text.substr(1000)), SQL_SUCCESS);  // more than one piece at once
  EXPECT_EQ(set(3, bytes), SQL_SUCCESS);
  ASSERT_EQ(SQL_Insert(*conn), SQL_SUCCESS) << errors.text();
  EXPECT_EQ(Value("select V3 is null"), "1");  // emptied for the next row

  EXPECT_EQ(set(0, "2"), SQL_SUCCESS);
  EXPECT_EQ(set(1, "", true), SQL_SUCCESS);
  EXPECT_EQ(set(3, "z"), SQL_SUCCESS);
  ASSERT_EQ(SQL_Insert(*conn), SQL_SUCCESS) << errors.text();

  const std::string too_long(kMaxShortValue + 1, 'x');
  EXPECT_EQ(set(1, too_long), SQL_FAILURE);
  EXPECT_THAT(errors.text(), HasSubstr("32766 bytes"));
  EXPECT_EQ(set(2, "x", false), SQL_SUCCESS);
  EXPECT_EQ(SQL_SetValue(*conn, 2, {}), SQL_FAILURE);  // a long column takes pieces only

  EXPECT_EQ(SQL_Close(*conn), SQL_SUCCESS) << errors.text();
  EXPECT_FALSE(conn->db.Execute("select V2"));
  Run("commit");
  test::SqlClient check(database.parameters());
  EXPECT_EQ(check.Value("select s || ':' || length(l) || ':' || length(b) from t where k = 1"),
            "short:4999:2503");
  EXPECT_EQ(check.Value("select b = 0x0102" + std::string(5000, '0') + "FF from t where k = 1"),
            "1");
  EXPECT_EQ(check.Value("select isnull(s, 'none') || ':' || isnull(l, 'none') || ':' || "
                        "cast(b as varchar(5)) from t where k = 2"),
            "none:none:z");
}

TEST_F(SqlStatements, ReceivedStatementsMayCreateTheirVariablesAgain) {
  EXPECT_EQ(SQL_ExecuteOp(*conn, "create variable Mixed varchar(10) = 'MiXeD'"), SQL_SUCCESS);
  EXPECT_EQ(Value("select Mixed"), "MiXeD");  // run as it came, not in upper case
  EXPECT_EQ(SQL_ExecuteOp(*conn, "CREATE VARIABLE mixed\tint"), SQL_SUCCESS);  // skipped
  EXPECT_EQ(SQL_ExecuteOp(*conn, "drop variable MIXED"), SQL_SUCCESS);
  EXPECT_EQ(SQL_ExecuteOp(*conn, "Create Variable mixed int"), SQL_SUCCESS);
  EXPECT_EQ(Value("select mixed is null"), "1");
  EXPECT_THAT(conn->variables, testing::ElementsAre("mixed"));

  // A create that fails leaves nothing recorded, so the next one runs.
  EXPECT_EQ(SQL_ExecuteOp(*conn, "create variable other no_such_type"), SQL_FAILURE);
  EXPECT_EQ(SQL_ExecuteOp(*conn, "create variable other int"), SQL_SUCCESS);
  EXPECT_EQ(Value("select other is null"), "1");

  conn->deadlock = true;
  EXPECT_EQ(SQL_ExecuteOp(*conn, "select 1"), SQL_SUCCESS);
  EXPECT_FALSE(SQL_Deadlock(*conn));
}

}  // namespace
}  // namespace admintool
