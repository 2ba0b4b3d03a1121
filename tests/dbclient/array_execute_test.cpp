// What the caller of an array execute sees when one of its rows fails: that row's error, and none
// of the rows before it in the table.

#include <algorithm>

#include "dbclient/client_fixture.h"

namespace admintool::test {
namespace {

using ArrayExecuteTest = ClientTest;

// Row 6 of ten is made to fail in two ways, by a key already in the table and by a key that an
// earlier row of the same array brought. No rollback stands between the calls, so if a failed
// execute kept its rows, the check of the keys would show them.
TEST_F(ArrayExecuteTest, ARowThatFailsTakesTheRowsBeforeItBack) {
  constexpr int kRows = 10;
  client.Run("create table t(k int primary key, v varchar(10)); insert into t values (3, 'c')");
  const Descriptor rows({{DT_INT}, {DT_STRING, 10}}, kRows);
  // Writes all ten rows again on each call, so the calls can share one descriptor. The result is
  // the code, the row count and the message in one string, which lets one comparison cover all
  // three; a success ends in a blank, as in "0 10 ", because its message is empty.
  const auto execute = [&](const std::string& sql, int seventh) {
    for (int row = 0; row < kRows; ++row) {
      // The variables lie row after row, two to a row: row 6 has its key in variable 12 and its
      // text in variable 13.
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
  // Key 101 is not in the table before this call. Row 1 of the same array brings it, so row 6
  // collides with a row that is itself taken back.
  EXPECT_EQ(execute("insert into t values (?, ?)", 101),
            "-193 0 Table 't' already has a row with the primary key 101.");
  EXPECT_EQ("3", client.Value("select list(k) from t"));
  // The key that failed above now turns row 6 into an update of the old row. It counts like the
  // nine inserts, which makes 10.
  EXPECT_EQ(execute("insert into t on existing update values (?, ?)", 3), "0 10 ");
  // There is no 106, since row 6 carried key 3 in its place and changed 'c' to 'v6'.
  EXPECT_EQ("3v6,100v0,101v1,102v2,103v3,104v4,105v5,107v7,108v8,109v9",
            client.Value("select list(k || v order by k) from t"));
}

// A row whose value its column cannot take fails with that value's own error, whichever the column,
// and takes the rows before it back.
TEST_F(ArrayExecuteTest, ARowWhoseValueDoesNotFitFailsWithItsOwnError) {
  constexpr int kRows = 10;
  client.Run("create table t(k int primary key, v varchar(4) not null, n numeric(5, 2), d date)");
  const a_sql_statement_number insert = Prepare("insert into t values (?, ?, ?, ?)");
  // All four columns are sent as text, so the conversions to int, numeric and date are part of
  // what is tested. Only the second variable of a row may be NULL by its type.
  const Descriptor rows(
      {{DT_STRING, 12}, {DT_STRING | DT_NULLS_ALLOWED, 12}, {DT_STRING, 12}, {DT_STRING, 12}},
      kRows);
  // Puts one bad value into row 6 at the given column; nullptr stands for a NULL and is meant for
  // column 1, the one whose type allows it.
  const auto execute = [&](int column, const char* seventh) {
    for (int row = 0; row < kRows; ++row) {
      const char* values[] = {"1", "abc", "1.25", "2026-01-02"};
      std::snprintf(rows.Bytes(4 * row), 12, "%d", row);
      for (int i = 1; i < 4; ++i) std::snprintf(rows.Bytes(4 * row + i), 12, "%s", values[i]);
      // Has to be set on each call, because the call with nullptr leaves -1 in row 6 and the calls
      // after it would send a NULL there.
      rows.indicator(4 * row + 1) = 0;
      if (row != 6) continue;
      if (seventh == nullptr) {
        rows.indicator(4 * row + column) = -1;
      } else {
        std::snprintf(rows.Bytes(4 * row + column), 12, "%s", seventh);
      }
    }
    dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
    return std::to_string(ca->sqlcode) + ' ' + std::to_string(ca->sqlerrd[SQL_ROW_COUNT]) + ' ' +
           ca->sqlerrmc;
  };
  EXPECT_EQ(execute(0, "x7"), "-157 0 Column 'k': Cannot convert 'x7' to a number.");
  EXPECT_EQ(execute(1, "abcdefg"),
            "-638 0 Column 'v': The value 'abcdefg' is too long for varchar(4).");
  EXPECT_EQ(execute(1, nullptr), "-195 0 Column 'v' of table 't' cannot be NULL.");
  // numeric(5,2) leaves three digits before the point, and 1234.5 has four. The next value, 1.2.3,
  // is no number at all and gets the code for a failed conversion instead.
  EXPECT_EQ(execute(2, "1234.5"),
            "-158 0 Column 'n': The value 1234.5 is out of range for numeric(5,2).");
  EXPECT_EQ(execute(2, "1.2.3"), "-157 0 Column 'n': Cannot convert '1.2.3' to a number.");
  EXPECT_EQ(execute(3, "2026-02-30"),
            "-157 0 Column 'd': Cannot convert the value '2026-02-30' to date.");
  // Rows 0 to 5 are valid in all six calls and bring the same keys. Had one call left them behind,
  // the next would have stopped at key 0 with a duplicate instead of its own error.
  EXPECT_EQ(client.Value("select count(*) from t"), "0");
}

// The server keeps the buffers of one request's inputs for a later one, across requests with fewer:
// each request must still see its own values, and a NULL where it sends one.
TEST_F(ArrayExecuteTest, EachRequestSeesItsOwnInputsAfterOnesWithFewer) {
  constexpr int kRows = 4;
  client.Run("create table t(k int primary key, v varchar(60) null)");
  const a_sql_statement_number insert = Prepare("insert into t values (?, ?)");
  const Descriptor rows({{DT_INT}, {DT_STRING | DT_NULLS_ALLOWED, 60}}, kRows);
  // Each round sends eight inputs, then none, then one, so the next round's array follows requests
  // that used fewer.
  for (int round = 0; round < 3; ++round) {
    for (int row = 0; row < kRows; ++row) {
      rows.As<int>(2 * row) = 10 * round + row;
      // The texts of round 1 are longer than those of rounds 0 and 2. Bytes left over from round 1
      // would therefore show at the end of a text in round 2.
      std::snprintf(rows.Bytes(2 * row + 1), 60, "%s value %d of round %d, longer than a word",
                    round == 1 ? "another" : "a", row, round);
      // Rows 1 and 3 of round 2 are NULL although their text has been written as well. If the
      // indicator were overlooked, keys 21 and 23 would show that text instead of '-'.
      rows.indicator(2 * row + 1) = round == 2 && row % 2 == 1 ? -1 : 0;
    }
    dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
    ASSERT_EQ(ca->sqlcode, 0) << ca->sqlerrmc;
    client.Run("commit");  // no inputs at all
    const Descriptor one({{DT_INT}});
    one.As<int>(0) = 10 * round;
    // Sets v to itself, so the request has an input but leaves the rows as the array wrote them
    // for the check at the end.
    ASSERT_EQ(Execute("update t set v = v where k = ?", one.get()), 0);  // a single input
  }
  EXPECT_EQ(client.Value("select list(k || ':' || isnull(v, '-') order by k) from t"),
            "0:a value 0 of round 0, longer than a word,1:a value 1 of round 0, longer than a word,"
            "2:a value 2 of round 0, longer than a word,3:a value 3 of round 0, longer than a word,"
            "10:another value 0 of round 1, longer than a word,"
            "11:another value 1 of round 1, longer than a word,"
            "12:another value 2 of round 1, longer than a word,"
            "13:another value 3 of round 1, longer than a word,"
            "20:a value 0 of round 2, longer than a word,21:-,"
            "22:a value 2 of round 2, longer than a word,23:-");
}

// Every layout of value in one array, each row with NULLs in other places, by indicator and by a
// string without data: each value lands in its own column and row. A variable that cannot be sent
// is named by its place, however many values come before it, and nothing is sent.
TEST_F(ArrayExecuteTest, EveryLayoutOfValueLandsInItsPlace) {
  constexpr int kRows = 4;
  constexpr int kColumns = 8;
  client.Run(
      "create table t(k int primary key, b bigint null, d numeric(7,2) null, s varchar(10) null,"
      " f char(4) null, v varchar(10) null, l long varchar null, m timestamp null)");
  const a_sql_statement_number insert = Prepare("insert into t values (?, ?, ?, ?, ?, ?, ?, ?)");
  const Descriptor rows({{DT_INT},
                         {DT_BIGINT | DT_NULLS_ALLOWED},
                         {DT_DECIMAL | DT_NULLS_ALLOWED, SQL_DECIMAL_LENGTH(7, 2)},
                         {DT_STRING | DT_NULLS_ALLOWED, 10},
                         {DT_FIXCHAR | DT_NULLS_ALLOWED, 4},
                         {DT_VARCHAR | DT_NULLS_ALLOWED, 10},
                         {DT_LONGVARCHAR | DT_NULLS_ALLOWED, 20},
                         {DT_TIMESTAMP_STRUCT | DT_NULLS_ALLOWED}},
                        kRows);
  for (int row = 0; row < kRows; ++row) {
    const int at = row * kColumns;
    rows.As<int>(at) = row;
    // The shift puts the value above 32 bits, so a value cut to an int would be noticed: row 1
    // sends 1099511627776.
    rows.As<int64_t>(at + 1) = int64_t{row} << 40;
    // A packed decimal with the digits 0001250, which at two decimals is 12.50. It is copied by
    // size because its first byte is zero and would end a string copy at once.
    std::memcpy(rows.Bytes(at + 2), "\x00\x01\x25\x0C", 4);
    std::snprintf(rows.Bytes(at + 3), 10, "s%d", row);
    std::memcpy(rows.Bytes(at + 4), row % 2 == 0 ? "ab  " : "wxyz", 4);
    const std::string text = "v" + std::string(row, 'v');
    // This type carries its length in front of the bytes and needs no terminator. Row 0 sends one
    // character and row 3 sends four.
    rows.As<uint16_t>(at + 5) = static_cast<uint16_t>(text.size());
    text.copy(rows.Bytes(at + 5) + SQL_SHORT_HEADER_SIZE, text.size());
    rows.SetLongValue(at + 6, std::string(row * 3, 'l'));
    SQLDATETIME& moment = rows.As<SQLDATETIME>(at + 7);
    // Clears the fields that are not set below. The month stays 0, which means January here, so
    // row 1 arrives as 2026-01-02.
    moment = {};
    moment.year = 2026;
    moment.day = static_cast<unsigned char>(row + 1);
    for (int column = 1; column < kColumns; ++column) {
      // Two NULLs move towards each other from row to row: columns 1 and 7 in row 0, 2 and 6 in
      // row 1, 3 and 5 in row 2. In row 3 they meet in column 4. The key in column 0 is never
      // NULL.
      rows.indicator(at + column) = column == row + 1 || column == 7 - row ? -1 : 0;
    }
  }
  void* const kept = rows[2 * kColumns + 3].sqldata;
  rows[2 * kColumns + 3].sqldata = nullptr;  // a string without data is a NULL too
  dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
  // The descriptor needs its data area back, both for the second execute and for the release at
  // its end.
  rows[2 * kColumns + 3].sqldata = kept;
  ASSERT_EQ(ca->sqlcode, 0) << ca->sqlerrmc;
  EXPECT_EQ(client.Value("select list(string(k, '|', b, '|', d, '|', s, '|', f, '|', v, '|',"
                         " length(l), '|', m), ';' order by k) from t"),
            "0||12.50|s0|ab  |v|0|;"
            "1|1099511627776||s1|wxyz|vv||2026-01-02 00:00:00.000000;"
            "2|2199023255552|12.50||ab  ||6|2026-01-03 00:00:00.000000;"
            "3|3298534883328|12.50|s3||vvvv|9|2026-01-04 00:00:00.000000");

  rows.indicator(3 * kColumns + 6) = 0;
  // Row 3, column 6 is variable 3 * 8 + 6 = 30. The message counts from one and so names 31.
  rows[3 * kColumns + 6].sqltype = DT_NOTYPE;
  // Without this the four rows of the first execute would still be there, and the count of 0 below
  // could not show that nothing was sent.
  client.Run("delete from t");
  dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
  EXPECT_EQ(std::to_string(ca->sqlcode) + ' ' + ca->sqlerrmc,
            "-311 Host variable 31 has no valid type.");
  EXPECT_EQ(client.Value("select count(*) from t"), "0");
}

// Values of every length from none to past a cache line, counted and terminated, arrive whole.
TEST_F(ArrayExecuteTest, ValuesOfEveryLengthArriveWhole) {
  constexpr int kRows = 70;
  client.Run("create table t(k int primary key, s varchar(80), v varbinary(80))");
  const a_sql_statement_number insert = Prepare("insert into t values (?, ?, ?)");
  const Descriptor rows({{DT_INT}, {DT_STRING, 81}, {DT_BINARY, 80}}, kRows);
  std::string letters;
  // Makes 72 different characters, from '0' on, so a byte that is lost or out of place changes the
  // text.
  for (int i = 0; i < kRows + 2; ++i) letters += static_cast<char>('0' + i);
  // Row n gets n characters, and the start moves with n % 3 so that neighbouring rows begin
  // differently: row 4 has "1234". Row 68 reaches furthest, to character 70, within the 72 there
  // are.
  const auto value = [&](int row) { return letters.substr(row % 3, row); };
  for (int row = 0; row < kRows; ++row) {
    const std::string text = value(row);
    rows.As<int>(3 * row) = row;
    std::snprintf(rows.Bytes(3 * row + 1), 81, "%s", text.c_str());
    rows.As<uint16_t>(3 * row + 2) = static_cast<uint16_t>(text.size());
    // The binary value is the text backwards, so the two columns of a row cannot be mistaken for
    // each other. Row 4 reads back as "1234/4321" and row 0 as "/".
    std::reverse_copy(text.begin(), text.end(), rows.Bytes(3 * row + 2) + SQL_SHORT_HEADER_SIZE);
  }
  dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, kRows);
  ASSERT_EQ(ca->sqlcode, 0) << ca->sqlerrmc;
  for (int row = 0; row < kRows; ++row) {
    const std::string text = value(row);
    EXPECT_EQ(client.Value("select s || '/' || cast(v as varchar(80)) from t where k = " +
                           std::to_string(row)),
              text + '/' + std::string(text.rbegin(), text.rend()));
  }
}

}  // namespace
}  // namespace admintool::test
