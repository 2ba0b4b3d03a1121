// What a cursor shows: the rows as they were when it was opened, whatever happens to the tables
// afterwards, whoever changes them, and however the cursor is moved.
#include <cstring>
#include <string>
#include <utility>

#include "dbclient/client_fixture.h"

namespace admintool::test {
namespace {

class CursorSnapshotTest : public ClientTest {
 protected:
  static constexpr int kRows = 3000;  // several blocks

  CursorSnapshotTest() {
    client.Run("create table t(k int primary key, v varchar(20))");
    client.Run("create table empty(k int primary key, v varchar(20))");
    client.Run("create view first_ten as select k, v from t where k <= 10");
    const Descriptor rows({{DT_INT}, {DT_STRING, 20}}, kRows);
    for (int k = 1; k <= kRows; ++k) {
      rows.As<int>(2 * k - 2) = k;
      std::strcpy(rows.Bytes(2 * k - 1), "x");
    }
    const a_sql_statement_number insert = Prepare("insert into t values (?, ?)");
    dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
    client.Check();
    client.Run("commit");
  }

  // Fetches on until the end: "rows n, keys a..b, sum s, v seen", or the code that stopped it.
  std::string Rest(const char* cursor) {
    long rows = 0;
    long sum = 0;
    int first = 0;
    std::string values;
    for (;;) {
      const an_sql_code code = Fetch(cursor, row);
      if (code == SQLC_NOT_FOUND) break;
      if (code != SQLC_OK) return "code " + std::to_string(code) + " after " + std::to_string(rows);
      if (rows++ == 0) first = key;
      sum += key;
      if (values.find(row.Bytes(1)) == std::string::npos) values += std::string(row.Bytes(1)) + ' ';
    }
    return "rows " + std::to_string(rows) + ", keys " + std::to_string(first) + ".." +
           std::to_string(key) + ", sum " + std::to_string(sum) + ", " + values;
  }

  // The code of an open, and the row count that it reports.
  std::string OpenCode(const char* cursor, const std::string& sql) {
    const a_sql_statement_number statement = Prepare(sql);
    dbpp_open(ca, cursor, nullptr, nullptr, &statement, nullptr, 0, 0, 0);
    return std::to_string(ca->sqlcode) + " " + std::to_string(ca->sqlerrd[SQL_ROW_COUNT]);
  }

  const Descriptor row{{{DT_INT}, {DT_STRING, 20}}};
  int& key = row.As<int>(0);
  static constexpr char kAll[] = "rows 3000, keys 1..3000, sum 4501500, x ";
};

TEST_F(CursorSnapshotTest, KeepsItsRowsThroughItsOwnConnectionsChanges) {
  for (const char* sql : {"select k, v from t", "select * from t order by k"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ("0 3000", OpenCode("c", sql));
    ASSERT_EQ(SQLC_OK, Fetch("c", row));
    client.Run("delete from t where k > 2000");
    client.Run("update t set v = 'changed' where k = 1500");
    client.Run("insert into t values (5000, 'new')");
    EXPECT_EQ("rows 2999, keys 2..3000, sum 4501499, x ", Rest("c"));
    EXPECT_EQ(SQLC_NOT_FOUND, Fetch("c", row));
    EXPECT_EQ(SQLC_OK, Fetch("c", row, 1500, SQL_FETCH_ABSOLUTE));
    EXPECT_EQ(1500, key);
    EXPECT_STREQ("x", row.Bytes(1));
    EXPECT_EQ(SQLC_OK, Fetch("c", row, -1, SQL_FETCH_ABSOLUTE));
    EXPECT_EQ(kRows, key);
    client.Run("rollback");
    dbpp_close(ca, "c");
    client.Check();
  }
}

TEST_F(CursorSnapshotTest, KeepsItsRowsThroughOtherConnectionsCommits) {
  SqlClient other(database.parameters());
  EXPECT_EQ("0 3000", OpenCode("c", "select k, v from t"));
  other.Run("delete from t where k <= 1000");
  other.Run("update t set v = 'changed'");
  other.Run("commit");
  EXPECT_EQ(kAll, Rest("c"));
  EXPECT_EQ(SQLC_OK, Fetch("c", row, 2, SQL_FETCH_ABSOLUTE));
  EXPECT_EQ(2, key);
  dbpp_close(ca, "c");
  EXPECT_EQ("0 2000", OpenCode("c", "select k, v from t"));
  EXPECT_EQ("rows 2000, keys 1001..3000, sum 4001000, changed ", Rest("c"));
}

// A cursor that is only read while others are left open, and one that was fetched from only
// partly when the transaction ends.
TEST_F(CursorSnapshotTest, KeepsItsRowsBesideOtherCursorsAndCommits) {
  EXPECT_EQ("0 3000", OpenCode("a", "select k, v from t"));
  EXPECT_EQ(SQLC_OK, Fetch("a", row, 10));
  EXPECT_EQ("0 3000", OpenCode("b", "select k, v from t"));
  client.Run("delete from t");
  client.Run("commit");
  EXPECT_EQ("0 0", OpenCode("e", "select k, v from t"));
  EXPECT_EQ(kAll, Rest("b"));
  EXPECT_EQ("rows 2990, keys 11..3000, sum 4501445, x ", Rest("a"));
}

TEST_F(CursorSnapshotTest, ReportsRowsAndErrorsAsEachQueryGivesThem) {
  const struct {
    const char* sql;
    const char* open;
    const char* rows;
  } cases[] = {
      {"select k, v from empty", "0 0", "rows 0, keys 0..0, sum 0, "},
      {"select k, v from first_ten", "0 10", "rows 10, keys 1..10, sum 55, x "},
      {"select a.k, b.v from t a join t b on a.k = b.k where a.k <= 5", "0 5",
       "rows 5, keys 1..5, sum 15, x "},
      {"select k, v from t where k > 2990", "0 10", "rows 10, keys 2991..3000, sum 29955, x "},
      {"select k, 'y' from t", "0 3000", "rows 3000, keys 1..3000, sum 4501500, y "},
      {"select k, v from t", "0 3000", kAll},
  };
  for (const auto& [sql, open, rows] : cases) {
    SCOPED_TRACE(sql);
    key = 0;
    EXPECT_EQ(open, OpenCode("c", sql));
    EXPECT_EQ(rows, Rest("c"));
    EXPECT_EQ(SQLC_NOT_FOUND, Fetch("c", row));
    dbpp_close(ca, "c");
  }
  // An error in row 500 is found when the cursor is opened: a division by zero, a conversion.
  for (const auto& [sql, open] :
       {std::pair{"select k, cast(1 / (k - 500) as varchar(20)) from t", "-628 0"},
        {"select k, cast(cast(if k = 500 then 'x' else '1' endif as int) as varchar(20)) from t",
         "-157 0"}}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(open, OpenCode("c", sql));
    EXPECT_EQ(SQLC_CURSOR_NOT_OPEN, Fetch("c", row));
  }
}

// Changes through the cursor itself show in it, as they do in the table.
TEST_F(CursorSnapshotTest, ShowsWhatItChangedItself) {
  EXPECT_EQ("0 3000", OpenCode("c", "select k, v from t"));
  ASSERT_EQ(SQLC_OK, Fetch("c", row, 2));
  std::strcpy(row.Bytes(1), "two");
  dbpp_update(ca, "c", row.get());
  client.Check();
  ASSERT_EQ(SQLC_OK, Fetch("c", row));
  dbpp_delete(ca, "c", nullptr, nullptr);
  client.Check();
  EXPECT_EQ("rows 2997, keys 4..3000, sum 4501494, x ", Rest("c"));
  EXPECT_EQ(SQLC_OK, Fetch("c", row, 2, SQL_FETCH_ABSOLUTE));
  EXPECT_STREQ("two", row.Bytes(1));
  EXPECT_EQ(SQLC_OK, Fetch("c", row, 3, SQL_FETCH_ABSOLUTE));
  EXPECT_EQ(3, key);
  EXPECT_EQ("2two,4x", client.Value("select list(k || v order by k) from t where k in (2, 3, 4)"));
}

}  // namespace
}  // namespace admintool::test
