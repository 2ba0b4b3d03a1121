/*
 * Exercises cursors through the dbpp_ calls, mostly on a table t that the fixture fills with 3000
 * rows before each test. A test opens a cursor by name, fetches into descriptors whose variables
 * lie row after row, and reads the outcome from the shared ca: its code, and the row count in
 * sqlerrd. Position carries over from call to call, because relative fetches, changes at the
 * current row and array fetches start where the last call left the cursor. Spooling, long values
 * and puts are tested on tables of their own.
 */
#include <climits>

#include "dbclient/client_fixture.h"

namespace admintool::test {
namespace {

// Fills t with a single array insert in the constructor; row and key then serve the tests as the
// target of single-row fetches.
class CursorsTest : public ClientTest {
 protected:
  static constexpr int kRows = 3000;  // several blocks

  CursorsTest() {
    client.Run("create table t(k int primary key, v varchar(200))");
    // Variables run row by row, two to a row, so row k has its key at index 2k - 2 and its text at
    // 2k - 1: row 3 uses 4 and 5. The 100 x's take up the whole length, with no terminator among
    // them.
    const Descriptor rows({{DT_INT}, {DT_STRING, 100}}, kRows);
    for (int k = 1; k <= kRows; ++k) {
      rows.As<int>(2 * k - 2) = k;
      std::memset(rows.Bytes(2 * k - 1), 'x', 100);
    }
    const a_sql_statement_number insert = Prepare("insert into t values (?, ?)");
    dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
    client.Check();
    EXPECT_EQ(kRows, ca->sqlerrd[SQL_ROW_COUNT]);
  }

  const Descriptor row{{{DT_INT}, {DT_STRING, 100}}};
  // Refers into row's data area, so a fetch into row changes key as well. It must be declared
  // after row, since members are initialised in the order of their declaration.
  int& key = row.As<int>(0);
};

TEST_F(CursorsTest, ScrollsAcrossBlocksAndCommits) {
  Open("c", "select * from t order by k");
  EXPECT_EQ(kRows, ca->sqlerrd[SQL_ROW_COUNT]);
  for (int k = 1; k <= kRows; ++k) {
    // The cursor was opened as "c"; the other case must find the same one.
    ASSERT_EQ(SQLC_OK, Fetch("C", row));
    ASSERT_EQ(k, key);
    // Commits while the scan is under way: row 3 and those after it must still come from this
    // cursor.
    if (k == 2) dbpp_commit(ca, 0);
  }
  // The scan above ends on row 3000. Two steps forward find nothing, yet one step back is on 3000
  // again, so the position goes no further than just behind the last row. LONG_MIN likewise stops
  // just before row 1, from where a step of 1 gives row 1. A negative absolute offset counts from
  // the end: -2 is row 2999.
  const struct {
    int orientation;
    long offset;
    int key;  // 0: no row
  } moves[] = {{SQL_FETCH_RELATIVE, 1, 0},      {SQL_FETCH_RELATIVE, 1, 0},
               {SQL_FETCH_RELATIVE, -1, kRows}, {SQL_FETCH_ABSOLUTE, 5, 5},
               {SQL_FETCH_RELATIVE, 1, 6},      {SQL_FETCH_RELATIVE, 0, 6},
               {SQL_FETCH_RELATIVE, 2, 8},      {SQL_FETCH_RELATIVE, LONG_MIN, 0},
               {SQL_FETCH_RELATIVE, 1, 1},      {SQL_FETCH_ABSOLUTE, -2, kRows - 1},
               {SQL_FETCH_ABSOLUTE, 0, 0}};
  for (const auto& move : moves) {
    // Clears the key of the move before, so that a stale value cannot pass for a fetched one;
    // where no row is found it must stay 0.
    key = 0;
    EXPECT_EQ(move.key == 0 ? SQLC_NOT_FOUND : SQLC_OK,
              Fetch("c", row, move.offset, move.orientation));
    EXPECT_EQ(move.key, key);
  }
  const Descriptor plan({{DT_STRING, 200}});
  dbpp_explain(ca, "c", 0, plan.get());
  EXPECT_TRUE(std::string(plan.Bytes(0)).starts_with("SCAN")) << ca->sqlerrmc;
  dbpp_close(ca, "c");
  EXPECT_EQ(SQLC_CURSOR_NOT_OPEN, Fetch("c", row));
}

TEST_F(CursorsTest, RowsSentAheadNeitherMoveTheCursorNorFailEarly) {
  Open("c", "select k, v from t order by k");
  Fetch("c", row);
  Fetch("c", row);
  // The client may already hold later rows, but the delete must hit row 2, the one fetched last.
  // The update below likewise hits row 3, and dbpp_update row 4, which is why the list shows
  // 3three and 4four and no row 2.
  dbpp_delete(ca, "c", nullptr, nullptr);
  Fetch("c", row);
  client.Run("update t set v = 'three' where current of c");
  Fetch("c", row);
  std::strcpy(row.Bytes(1), "four");
  dbpp_update(ca, "c", row.get());
  client.Check();
  EXPECT_EQ("3three,4four",
            client.Value("select list(k || v order by k) from t where k in (2, 3, 4)"));

  // Keys 254 and 255 fit a tinyint and 256 does not. The error has to wait until 256 itself is
  // fetched, even if that row was sent along with the first.
  Open("narrow", "select k from t where k >= 254 order by k");
  const Descriptor byte({{DT_TINYINT}});
  EXPECT_EQ(SQLC_OK, Fetch("narrow", byte));
  EXPECT_EQ(SQLC_OK, Fetch("narrow", byte));
  EXPECT_EQ(-158, Fetch("narrow", byte));
  // Offset 0 reads the current row again, this time into an int: the failed fetch has left the
  // cursor on 256.
  EXPECT_EQ(SQLC_OK, Fetch("narrow", row, 0));
  EXPECT_EQ(256, key);
}

TEST_F(CursorsTest, ArrayFetchFeedsArrayPut) {
  constexpr int kBatch = 1700;
  client.Run("create table copy(k int primary key, v varchar(200))");
  // Makes this text 101 characters long, one more than the variable below takes. The first batch
  // therefore ends with the truncation warning, and row 2 is copied without its y.
  client.Run("update t set v = v || 'y' where k = 2");
  Open("from", "select * from t order by k");
  Open("to", "select * from copy");
  const Descriptor rows({{DT_INT}, {DT_VARCHAR, 100}}, kBatch);
  // 3000 rows come as 1700 and then 1300; the second fetch asks for 1700 and gets what is left.
  for (const auto& [code, count] : {std::pair{SQLC_TRUNCATED, kBatch}, {SQLC_OK, kRows - kBatch}}) {
    rows.get()->sqld = 2 * kBatch;
    dbpp_fetch_array(ca, "from", SQL_FETCH_RELATIVE, 1, rows.get(), 0, 0, kBatch);
    EXPECT_EQ(code, client.code());
    ASSERT_EQ(count, ca->sqlerrd[SQL_ROW_COUNT]);
    // The put must see just the variables of the rows that came: 2600 in the second round,
    // although 3400 were offered to the fetch.
    rows.get()->sqld = static_cast<short>(2 * count);
    dbpp_put_array(ca, "to", rows.get(), nullptr, count);
    client.Check();
  }
  // Row 2 is the one that differs, by the character it lost.
  EXPECT_EQ("2999",
            client.Value("select count(*) from t join copy on t.k = copy.k and t.v = copy.v"));
}

// Rows of one array fetch may have variables of their own: each gets its values as they ask.
TEST_F(CursorsTest, ArrayFetchServesEachRowItsOwnVariables) {
  Open("c", "select k, v from t order by k");
  // Two columns and six variables make three rows. The second takes its key as a bigint and has
  // room for 3 characters, so that row alone is cut, and its indicator tells the full length of
  // 100.
  const Descriptor rows(
      {{DT_INT}, {DT_STRING, 100}, {DT_BIGINT}, {DT_STRING, 3}, {DT_INT}, {DT_STRING, 100}});
  dbpp_fetch_array(ca, "c", SQL_FETCH_RELATIVE, 1, rows.get(), 0, 0, 3);
  EXPECT_EQ(SQLC_TRUNCATED, client.code());
  ASSERT_EQ(3, ca->sqlerrd[SQL_ROW_COUNT]);
  EXPECT_EQ(1, rows.As<int>(0));
  EXPECT_EQ(std::string(100, 'x'), rows.Bytes(1));
  EXPECT_EQ(2, rows.As<int64_t>(2));
  EXPECT_STREQ("xxx", rows.Bytes(3));
  EXPECT_EQ(100, rows.indicator(3));
  EXPECT_EQ(3, rows.As<int>(4));
  EXPECT_EQ(std::string(100, 'x'), rows.Bytes(5));
}

// A row that fails in the middle of an array fetch leaves the cursor on it, the rows before it
// stored, and the next fetch on the row after it.
TEST_F(CursorsTest, ArrayFetchStopsOnTheRowThatFails) {
  client.Run("update t set v = null where k = 5");
  Open("c", "select k, v from t order by k");
  const Descriptor rows({{DT_INT}, {DT_STRING, 101}}, 8);
  for (int i = 0; i < 16; ++i) rows[i].sqlind = nullptr;  // no room to show a NULL
  dbpp_fetch_array(ca, "c", SQL_FETCH_RELATIVE, 1, rows.get(), 0, 0, 8);
  EXPECT_EQ(SQLC_NO_INDICATOR, client.code());
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(k, rows.As<int>(2 * k - 2));
    EXPECT_EQ(std::string(100, 'x'), rows.Bytes(2 * k - 1));
  }
  EXPECT_EQ(5, rows.As<int>(8));  // the row's values before the NULL
  ASSERT_EQ(SQLC_OK, Fetch("c", row));
  EXPECT_EQ(6, key);
  // Offset 0 starts the array on the current row, 6, so the eight rows are 6 to 13 and the last
  // key is at index 2 * 7 = 14.
  dbpp_fetch_array(ca, "c", SQL_FETCH_RELATIVE, 0, rows.get(), 0, 0, 8);
  ASSERT_EQ(SQLC_OK, client.code());
  EXPECT_EQ(8, ca->sqlerrd[SQL_ROW_COUNT]);
  EXPECT_EQ(13, rows.As<int>(14));
}

// A block of rows sent ahead holds a row as the cursor last changed it, and a long value that goes
// to a number whole, among rows that go as the spool holds them.
TEST_F(CursorsTest, BlocksHoldChangedRowsAndLongValuesThatAreConverted) {
  client.Run("create table w(k int primary key, n long varchar)");
  client.Run("insert into w values (1, '1'), (2, repeat('0', 69999) || '2'), (3, '3'), (4, null)");
  Open("c", "select k, n from w order by k");
  const Descriptor one({{DT_INT}, {DT_INT}});
  // Changes row 3 through the cursor before the block is read; the array fetch below goes back to
  // row 1 and must bring 30 for it, not the 3 that was inserted.
  ASSERT_EQ(SQLC_OK, Fetch("c", one, 3, SQL_FETCH_ABSOLUTE));
  one.As<int>(1) = 30;
  dbpp_update(ca, "c", one.get());
  client.Check();

  const Descriptor rows({{DT_INT}, {DT_INT}}, 4);
  dbpp_fetch_array(ca, "c", SQL_FETCH_ABSOLUTE, 1, rows.get(), 0, 0, 4);
  client.Check();
  ASSERT_EQ(4, ca->sqlerrd[SQL_ROW_COUNT]);
  // Row 2 holds 69999 zeros and a 2, so it gives the number 2 only if all 70000 characters are
  // converted; a value cut short would give 0.
  for (const int i : {0, 1, 2}) {
    EXPECT_EQ(i + 1, rows.As<int>(2 * i));
    EXPECT_EQ(i == 2 ? 30 : i + 1, rows.As<int>(2 * i + 1)) << i;
  }
  EXPECT_EQ(4, rows.As<int>(6));
  EXPECT_EQ(-1, rows.indicator(7));
}

TEST_F(CursorsTest, ResumesThroughAProceduresResultSets) {
  client.Run("create procedure p() begin select 1; select 2, 'two'; end");
  Open("c", "call p()");
  EXPECT_EQ(SQLC_OK, Fetch("c", row));
  EXPECT_EQ(SQLC_NOT_FOUND, Fetch("c", row));
  dbpp_resume(ca, "c");
  // With no room for variables, the describe can give only the number of columns: 2 shows that the
  // cursor has moved on to the second result set.
  SQLDA count{.sqln = 0};
  dbpp_describe_cursor(ca, "c", &count, SQL_DESCRIBE_OUTPUT);
  EXPECT_EQ(2, count.sqld);
  EXPECT_EQ(SQLC_OK, Fetch("c", row));
  EXPECT_STREQ("two", row.Bytes(1));
  // No result set is left after the second, which the code reports as the end of the procedure.
  dbpp_resume(ca, "c");
  EXPECT_EQ(SQLC_PROCEDURE_COMPLETE, client.code());
}

// A cursor keeps a few MB of rows in memory and writes the rest to a file while its query still
// runs. Every row reads back as it was, in any order, and so does a long value among them.
TEST_F(CursorsTest, RowsBeyondMemoryReadBackInAnyOrder) {
  constexpr int kMany = 30'000;  // about 4.5 MB of rows
  constexpr int kWidth = 150;
  // Gives a text that can be worked out again from k alone: 27 becomes "27:" followed by b's up to
  // 150 characters. A row read back from the wrong place shows in the number and mostly in the
  // letter too.
  const auto text_of = [](int k) {
    std::string text = std::to_string(k) + ':';
    text.resize(kWidth, static_cast<char>('a' + k % 26));
    return text;
  };
  client.Run("create table u(k int primary key, v varchar(200), w long varchar)");
  constexpr int kBatch = 5'000;  // a descriptor holds at most 32,767 variables
  const Descriptor rows({{DT_INT}, {DT_STRING, kWidth + 1}}, kBatch);
  const a_sql_statement_number insert = Prepare("insert into u(k, v) values (?, ?)");
  for (int first = 1; first <= kMany; first += kBatch) {
    for (int i = 0; i < kBatch; ++i) {
      rows.As<int>(2 * i) = first + i;
      std::strcpy(rows.Bytes(2 * i + 1), text_of(first + i).c_str());
    }
    dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kBatch);
    client.Check();
  }
  std::string long_value;
  for (int i = 0; i < 10'000; ++i) long_value += "0123456789";
  client.Run("update u set w = repeat('0123456789', 10000) where k in (20000, 20001, 29999)");

  Open("s", "select k, v, w from u order by k");
  EXPECT_EQ(kMany, ca->sqlerrd[SQL_ROW_COUNT]);
  const Descriptor fetched({{DT_INT}, {DT_STRING, kWidth + 1}, {DT_STRING, 11}});
  // An ASSERT that fails in here leaves the lambda only, and the loops go on with the next row.
  const auto expect_row = [&](int k) {
    const bool has_long = k == 20'000 || k == 20'001 || k == 29'999;
    ASSERT_EQ(has_long ? SQLC_TRUNCATED : SQLC_OK, client.code()) << k;
    EXPECT_EQ(k, fetched.As<int>(0));
    EXPECT_EQ(text_of(k), fetched.Bytes(1)) << k;
    // The long values have 100000 characters, more than a short indicator can tell, so it holds
    // INT16_MAX; in the other rows w is null, hence -1.
    EXPECT_EQ(has_long ? INT16_MAX : -1, fetched.indicator(2)) << k;
    if (has_long) {
      EXPECT_EQ(long_value.substr(0, 11), fetched.Bytes(2));
    }
  };
  for (int k = 1; k <= kMany; ++k) {
    Fetch("s", fetched);
    expect_row(k);
  }
  // Jumps between the ends and the middle, and to the rows with long values as well as rows near
  // them, so that no fetch can profit from the one before.
  for (const int k : {kMany, 1, 29'999, 12'345, 20'001, 2, 20'000, 17'000}) {
    Fetch("s", fetched, k, SQL_FETCH_ABSOLUTE);
    expect_row(k);
  }
  Fetch("s", fetched, 20'001, SQL_FETCH_ABSOLUTE);
  const Descriptor piece({{DT_LONGVARCHAR, 12}});
  dbpp_get_data(ca, "s", 3, 90'000, piece.get(), 0);
  EXPECT_EQ(long_value.substr(90'000, 12), piece.LongValue(0));
}

// Generated code never drops these, and would run out of statement numbers.
TEST_F(CursorsTest, StatementsThatAreReplacedAreDropped) {
  for (const int role : {1, 2}) {
    a_sql_statement_number statement = 0;
    a_sql_statement_number first = 0;
    for (int round = 0; round < 2; ++round) {
      dbpp_prepare_describe_16(ca, nullptr, nullptr, &statement, "select 1", nullptr, nullptr, role,
                               0, 0);
      dbpp_open(ca, "c", nullptr, nullptr, &statement, nullptr, 0, 0, 0);
      dbpp_close(ca, "c");
      client.Check();
      // The second prepare starts with the first number still in statement and replaces it. If the
      // first was dropped on the way, dropping it here must fail as invalid.
      if (round == 0) first = statement;
    }
    dbpp_dropstmt(ca, nullptr, nullptr, &first);
    EXPECT_EQ(SQLC_INVALID_STATEMENT, client.code()) << role;
  }
}

}  // namespace
}  // namespace admintool::test
