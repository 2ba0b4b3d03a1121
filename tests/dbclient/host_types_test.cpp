/*
 * Checks how values pass between host variables and columns in both directions: extremes, nulls,
 * packed decimals, long values in pieces, described descriptors and character sets. Tests compare
 * raw bytes of the variables' data areas, built by the small helpers at the top, and often read
 * the same value again as text through client.Value. Outcomes come from the shared ca, which the
 * next call overwrites, so codes, indicators and lengths are looked at before anything else is
 * run. Tables and cursors bear the same names again and again, which is why loops drop or close
 * them before the next round.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "dbclient/client_fixture.h"

namespace admintool::test {
namespace {

using namespace std::string_literals;
using HostTypesTest = ClientTest;

// Copies the value as it lies in memory, in the byte order of the machine, which is the form that
// a host variable holds. Padding is copied too, so a struct must be zeroed before it is filled.
template <typename T>
std::string BytesOf(const T& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

// Puts a two-byte length before the bytes, the layout that the tests expect of DT_VARCHAR,
// DT_NVARCHAR and DT_BINARY variables. A value of more than 65535 bytes would have its length wrap
// around.
std::string Prefixed(const std::string& value) {
  return BytesOf(static_cast<uint16_t>(value.size())) + value;
}

// Counts from 00 to FF and starts over: the byte at index 256 is 00 again. Zero bytes are among
// them, so the result must be handled by its size and not as a C string.
std::string AllBytes(size_t count) {
  std::string bytes(count, '\0');
  std::iota(bytes.begin(), bytes.end(), '\0');
  return bytes;
}

// Month and day of the year count from 0, and the weekday from Sunday as 0. February 29, 2024 is
// month 1, weekday 4 (a Thursday) and day 31 + 29 - 1 = 59. The time is always the last
// microsecond of the day.
std::string Moment(unsigned short year, int month, int day, int weekday, int day_of_year) {
  SQLDATETIME moment;
  // Clears any padding as well, because the whole struct is compared byte by byte.
  std::memset(&moment, 0, sizeof moment);
  moment.year = year;
  moment.month = month;
  moment.day = day;
  moment.day_of_week = weekday;
  moment.day_of_year = day_of_year;
  moment.hour = 23;
  moment.minute = moment.second = 59;
  moment.microsecond = 999'999;
  return BytesOf(moment);
}

TEST_F(HostTypesTest, EveryTypeRoundTripsAtItsExtremes) {
  // Each case holds the column's type, the variable's, the bytes to send and to get back, and the
  // text that the server makes of them. Bytes with a zero among them need the s suffix or an
  // explicit count, or the string would end there. For numeric(30,6), the 09, fourteen 99 and 9D
  // are a pad half-byte, 30 nines and the minus sign.
  const struct {
    std::string column;
    Descriptor::Entry host;
    std::string bytes;
    std::string as_text;  // empty: not checked
  } cases[] = {
      {"bit", {DT_BIT}, "\1", "1"},
      {"tinyint", {DT_TINYINT}, "\xFF", "255"},
      {"smallint", {DT_SMALLINT}, BytesOf<int16_t>(INT16_MIN), "-32768"},
      {"unsigned smallint", {DT_UNSSMALLINT}, BytesOf<uint16_t>(UINT16_MAX), "65535"},
      {"int", {DT_INT}, BytesOf(INT32_MIN), "-2147483648"},
      {"unsigned int", {DT_UNSINT}, BytesOf(UINT32_MAX), "4294967295"},
      {"bigint", {DT_BIGINT}, BytesOf(INT64_MIN), "-9223372036854775808"},
      {"unsigned bigint", {DT_UNSBIGINT}, BytesOf(UINT64_MAX), "18446744073709551615"},
      {"real", {DT_FLOAT}, BytesOf(std::numeric_limits<float>::lowest())},
      {"double", {DT_DOUBLE}, BytesOf(std::numeric_limits<double>::denorm_min())},
      {"numeric(30,6)",
       {DT_DECIMAL, SQL_DECIMAL_LENGTH(30, 6)},
       "\x09" + std::string(14, '\x99') + "\x9D",
       "-999999999999999999999999.999999"},
      {"numeric(3,3)", {DT_DECIMAL, SQL_DECIMAL_LENGTH(3, 3)}, "\x00\x1D"s},
      {"timestamp", {DT_TIMESTAMP_STRUCT}, Moment(9999, 11, 31, 5, 364)},
      {"timestamp", {DT_TIMESTAMP_STRUCT}, Moment(2024, 1, 29, 4, 59)},
      {"timestamp with time zone", {DT_STRING, 40}, "2001-02-03 04:05:06.789012-05:30\0"s},
      {"varchar(5)", {DT_VARCHAR, 5}, Prefixed("a\0b\0c"s), "a\0b\0c"s},
      {"char(4)", {DT_FIXCHAR, 4}, "ab d", "ab d"},
      {"nvarchar(2)", {DT_NVARCHAR, 8}, Prefixed("\u20AC\U0001F600"), "\u20AC\U0001F600"},
      {"nchar(1)", {DT_NSTRING, 3}, "\u20AC\0"s},
      {"nchar(1)", {DT_NFIXCHAR, 3}, "\u20AC"},
      {"varbinary(256)", {DT_BINARY, 256}, Prefixed(AllBytes(256))},
      {"varbinary(32767)", {DT_BINARY, 32767}, Prefixed(AllBytes(32767))},
      {"uniqueidentifier",
       {DT_BINARY, 16},
       Prefixed(AllBytes(16)),
       "00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"varbit(9)", {DT_VARCHAR, 9}, Prefixed("010000001")},
  };
  client.Run(
      "set temporary option timestamp_with_time_zone_format = 'YYYY-MM-DD HH:NN:SS.SSSSSS+HH:NN'");
  // The same through a cursor, whose rows are spooled at the open and sent in blocks.
  const auto fetch_through_cursor = [&](const Descriptor& output) {
    Open("c", "select v from t");
    // Keeps the code before the close, which sets ca anew. The cursor must be closed here, as the
    // next call opens the same name.
    const an_sql_code code = Fetch("c", output);
    dbpp_close(ca, "c");
    return code;
  };
  for (const auto& [column, host, bytes, as_text] : cases) {
    SCOPED_TRACE(column);
    client.Run("create table t(v " + column + " null)");
    const Descriptor input({host});
    const Descriptor output({host});
    bytes.copy(input.Bytes(0), bytes.size());
    ASSERT_EQ(SQLC_OK, Execute("insert into t values (?)", input.get())) << ca->sqlerrmc;
    // Sends the value in again as a condition, so a row comes back only if what was stored equals
    // what the variable says.
    ASSERT_EQ(SQLC_OK, Execute("select v from t where v = :v", input.get(), output.get()))
        << ca->sqlerrmc;
    EXPECT_EQ(bytes, std::string(output.Bytes(0), bytes.size()));
    if (!as_text.empty()) {
      EXPECT_EQ(as_text, client.Value("select v from t"));
    }
    const Descriptor fetched({host});
    ASSERT_EQ(SQLC_OK, fetch_through_cursor(fetched)) << ca->sqlerrmc;
    EXPECT_EQ(bytes, std::string(fetched.Bytes(0), bytes.size()));

    // A negative indicator makes the value null whatever the data area holds; the bytes of the
    // first insert are still there.
    input.indicator(0) = -1;
    ASSERT_EQ(SQLC_OK, Execute("update t set v = ?", input.get()));
    ASSERT_EQ(SQLC_OK, Execute("select v from t", nullptr, output.get()));
    EXPECT_EQ(-1, output.indicator(0));
    ASSERT_EQ(SQLC_OK, fetch_through_cursor(fetched)) << ca->sqlerrmc;
    EXPECT_EQ(-1, fetched.indicator(0));
    // The next case creates t with another type of column.
    client.Run("drop table t");
  }
}

// The bytes of a variable's data area that a fetch can write.
size_t AreaSize(const SQLDA_VARIABLE& variable) {
  // The mask takes off flags such as DT_NULLS_ALLOWED, which share sqltype with the type.
  switch (variable.sqltype & DT_TYPE_MASK) {
    case DT_BIT:
    case DT_TINYINT:
      return 1;
    case DT_SMALLINT:
    case DT_UNSSMALLINT:
      return 2;
    case DT_INT:
    case DT_UNSINT:
    case DT_FLOAT:
      return 4;
    case DT_BIGINT:
    case DT_UNSBIGINT:
    case DT_DOUBLE:
      return 8;
    case DT_TIMESTAMP_STRUCT:
      return sizeof(SQLDATETIME);
    case DT_DECIMAL:
      // For a decimal, sqllen packs precision and scale together and is no byte count, so the size
      // comes from the precision.
      return SQL_DECIMAL_SIZE(SQL_DECIMAL_PRECISION(variable.sqllen));
    case DT_LONGVARCHAR:
    case DT_LONGNVARCHAR:
    case DT_LONGBINARY:
      // Here sqllen counts the data alone; the header before it is written too.
      return SQL_LONG_HEADER_SIZE + variable.sqllen;
    default:
      return variable.sqllen;
  }
}

// Rows in blocks take a way of their own when every value goes to its variable as it is. Each value
// of each type, into each type of variable, comes as a single select gives it: its bytes, its
// indicator, and the warning or error of its fetch.
TEST_F(HostTypesTest, CursorRowsComeAsASingleSelectGivesThem) {
  const std::vector<std::string> columns = {
      "tinyint",     "smallint",      "int",          "bigint",      "unsigned bigint",
      "bit",         "double",        "numeric(8,2)", "varchar(12)", "char(4)",
      "nvarchar(3)", "varbinary(12)", "date",         "timestamp",   "long varchar"};
  // One row of extremes, one of zeros, empty values and upper limits, one of nulls and one of
  // ordinary values. Each inner list follows the order of columns. Some pairs with a variable fail
  // or are cut, and these count as much as those that fit.
  const std::vector<std::vector<std::string>> rows = {
      {"255", "-32768", "-2147483648", "-9223372036854775808", "18446744073709551615", "1",
       "-1.5e300", "-999999.99", "'abcdefghijkl'", "'ab'", "'\u20AC\u20AC\u20AC'",
       "0x000102030405060708090a0b", "'9999-12-31'", "'2001-02-03 04:05:06.789'",
       "repeat('x', 40)"},
      {"0", "32767", "2147483647", "9223372036854775807", "0", "0", "0", "0", "''", "''", "''",
       "0x", "'0001-01-01'", "'1900-01-01 00:00'", "''"},
      {"null", "null", "null", "null", "null", "null", "null", "null", "null", "null", "null",
       "null", "null", "null", "null"},
      {"7", "300", "70000", "5000000000", "9223372036854775808", "1", "3.25", "12.5", "'12345'",
       "'abcd'", "'a'", "0x41424344", "'2024-02-29'", "'2024-02-29 23:59:59'", "'long'"},
  };
  const std::vector<Descriptor::Entry> hosts = {{DT_TINYINT},
                                                {DT_SMALLINT},
                                                {DT_UNSSMALLINT},
                                                {DT_INT},
                                                {DT_UNSINT},
                                                {DT_BIGINT},
                                                {DT_UNSBIGINT},
                                                {DT_BIT},
                                                {DT_DOUBLE},
                                                {DT_FLOAT},
                                                {DT_DECIMAL, SQL_DECIMAL_LENGTH(10, 3)},
                                                {DT_TIMESTAMP_STRUCT},
                                                {DT_STRING, 5},
                                                {DT_STRING, 41},
                                                {DT_FIXCHAR, 4},
                                                {DT_FIXCHAR, 12},
                                                {DT_VARCHAR, 3},
                                                {DT_VARCHAR, 40},
                                                {DT_NSTRING, 4},
                                                {DT_NVARCHAR, 9},
                                                {DT_BINARY, 2},
                                                {DT_BINARY, 12},
                                                {DT_LONGVARCHAR, 100},
                                                {DT_LONGBINARY, 3}};

  std::string create = "create table t(k int primary key";
  for (size_t c = 0; c < columns.size(); ++c)
    create += ", c" + std::to_string(c) + " " + columns[c] + " null";
  client.Run(create + ")");
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string insert = "insert into t values (" + std::to_string(r);
    for (const std::string& value : rows[r]) insert += ", " + value;
    client.Run(insert + ")");
  }

  // Takes the whole area, not just the value, so bytes behind a short value are compared as well.
  const auto area = [](const Descriptor& row, int index = 0) {
    return std::string(row.Bytes(index), AreaSize(row[index]));
  };
  const int count = static_cast<int>(rows.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string column = "c" + std::to_string(c);
    for (const Descriptor::Entry& host : hosts) {
      SCOPED_TRACE(columns[c] + " into type " + std::to_string(host.type) + "(" +
                   std::to_string(host.length) + ")");
      // Three equal sets of variables, one for each way of reading: single selects, single fetches
      // and one array fetch.
      const Descriptor selected({host}, count);
      const Descriptor fetched({host}, count);
      const Descriptor in_array({host}, count);
      for (const Descriptor* row : {&selected, &fetched, &in_array}) {
        for (int r = 0; r < count; ++r) {
          // The same filler goes into all three sets, so a byte that one way writes and another
          // leaves alone shows as a difference, as does an indicator still at 99.
          std::memset(row->Bytes(r), 0x5A, AreaSize((*row)[r]));
          // A long variable states its room in the first field of its header, which the filler has
          // just overwritten, so it is set again after it.
          if (host.type == DT_LONGVARCHAR || host.type == DT_LONGBINARY) {  // their room
            row->As<a_sql_uint32>(r) = host.length;
          }
          row->indicator(r) = 99;
        }
      }
      // One row at a time, by key and through a cursor; then all in one array fetch.
      std::vector<an_sql_code> codes;
      Open("c", "select " + column + " from t");
      for (int r = 0; r < count; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        // Borrows one variable of the larger descriptor: its pointers are copied, so the value
        // lands in the area of row r.
        SQLDA one{.sqln = 1, .sqld = 1, .sqlvar = {selected[r]}};
        codes.push_back(
            Execute("select " + column + " from t where k = " + std::to_string(r), nullptr, &one));
        one.sqlvar[0] = fetched[r];
        dbpp_fetch(ca, "c", SQL_FETCH_RELATIVE, 1, &one, 0, 0);
        ASSERT_EQ(codes.back(), ca->sqlcode);
        // After an error there is no full value to compare. The loop still goes on, since the
        // cursor stands on the row that failed and the next relative fetch takes the one after it.
        if (codes.back() < 0) continue;
        EXPECT_EQ(selected.indicator(r), fetched.indicator(r));
        EXPECT_EQ(area(selected, r), area(fetched, r));
      }
      dbpp_close(ca, "c");

      Open("c", "select " + column + " from t");
      dbpp_fetch_array(ca, "c", SQL_FETCH_RELATIVE, 1, in_array.get(), 0, 0, count);
      // The array fetch stops at the first error, so that error is its code. Without one, the code
      // is the truncation warning if some row was cut. Codes of OK, truncated, OK and -158 thus
      // give -158 with rows 0 to 2 compared; truncated and three OKs give the warning with all
      // four compared.
      const auto failed = std::ranges::find_if(codes, [](an_sql_code code) { return code < 0; });
      const bool cut = std::ranges::find(codes, SQLC_TRUNCATED) < failed;
      EXPECT_EQ(failed != codes.end() ? *failed : cut ? SQLC_TRUNCATED : SQLC_OK, ca->sqlcode);
      for (int r = 0; r < failed - codes.begin(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r) + " of the array");
        EXPECT_EQ(selected.indicator(r), in_array.indicator(r));
        EXPECT_EQ(area(selected, r), area(in_array, r));
      }
      dbpp_close(ca, "c");
    }
  }
}

// Packed digits, the sign in the last half-byte; an even precision begins with a pad half-byte.
TEST_F(HostTypesTest, DecimalsGoInAsTheirPackedDigitsSay) {
  // 63 bytes of 99 and the first half of the last make 127 nines, with C for plus. The value below
  // has as many nines and D for minus, although it goes with a precision of 126: its pad half-byte
  // is a 9 and counts, which is why 64 nines stand before the point.
  const std::string nines_127 = std::string(63, '\x99') + "\x9C";
  const std::string nines_126 = std::string(63, '\x99') + "\x9D";
  // A precision of p takes p / 2 + 1 bytes: 5 digits and the sign fill three bytes, and so do a
  // pad, 4 digits and the sign. 12 34 5D with a scale of 2 reads as 12345, two places, minus:
  // -123.45. A sign of F counts as plus.
  const struct {
    int precision, scale;
    std::string packed;
    std::string text;  // empty: refused
  } cases[] = {
      {5, 2, "\x12\x34\x5D", "-123.45"},
      {4, 2, "\x01\x23\x4C", "12.34"},
      {4, 2, "\x91\x23\x4F", "912.34"},    // the pad counts, as it always has
      {5, 5, "\x00\x00\x0D"s, "0.00000"},  // no negative zero
      {3, 0, "\x00\x0D"s, "0"},
      {1, 0, "\x9D", "-9"},
      {5, 0, "\x00\x01\x0C"s, "10"},
      {5, 3, "\x00\x00\x7C"s, "0.007"},
      {5, 2, "\x01\x00\x0C"s, "10.00"},
      {127, 0, nines_127, std::string(127, '9')},
      {127, 127, nines_127, "0." + std::string(127, '9')},
      {126, 63, nines_126, "-" + std::string(64, '9') + "." + std::string(63, '9')},
      {3, 1, "\x12\x3A", ""},  // no sign
      {3, 1, "\x1A\x3C", ""},  // no digit
      {3, 4, "\x12\x3C", ""},  // more places than digits
      {128, 0, nines_127 + "\x0C", ""},
  };
  for (const auto& [precision, scale, packed, text] : cases) {
    SCOPED_TRACE(text.empty() ? "refused " + std::to_string(precision) : text);
    const Descriptor input({{DT_DECIMAL, SQL_DECIMAL_LENGTH(precision, scale)}});
    const Descriptor output({{DT_STRING, 300}});
    packed.copy(input.Bytes(0), packed.size());
    if (text.empty()) {
      EXPECT_EQ(-157, Execute("select ?", input.get(), output.get()));
      continue;
    }
    ASSERT_EQ(SQLC_OK, Execute("select ?", input.get(), output.get())) << ca->sqlerrmc;
    EXPECT_EQ(text, output.Bytes(0));
  }
}

// An array execute whose middle row does not fit its column leaves none of its rows.
TEST_F(HostTypesTest, AnArrayOfDecimalsGoesInWholeOrNotAtAll) {
  client.Run("create table t(k int, d numeric(5,2) null)");
  client.Run("insert into t values (0, 0.5)");
  // Seven digits and a sign make four bytes, with room for numbers that numeric(5,2) cannot hold.
  const Descriptor rows({{DT_INT}, {DT_DECIMAL, SQL_DECIMAL_LENGTH(7, 2)}}, 3);
  const a_sql_statement_number insert = Prepare("insert into t values (?, ?)");
  // Fills the three rows and runs the insert; an empty string stands for null. The indicator is
  // set for each row either way, because a second call would otherwise find the one of the call
  // before.
  const auto fill = [&](std::array<std::string, 3> packed) {
    for (int row = 0; row < 3; ++row) {
      rows.As<int>(2 * row) = row + 1;
      packed[row].copy(rows.Bytes(2 * row + 1), packed[row].size());
      rows.indicator(2 * row + 1) = packed[row].empty() ? -1 : 0;
    }
    dbpp_execute_array(ca, nullptr, nullptr, &insert, rows.get(), nullptr, 3);
    return ca->sqlcode;
  };
  // 01 00 00 0C has the digits 0100000 and means 1000.00, above the 999.99 that the column takes.
  // The rows around it, 1.00 and 3.00, would fit, yet only the row from before may remain.
  EXPECT_EQ(-158, fill({"\x00\x00\x10\x0C"s, "\x01\x00\x00\x0C"s, "\x00\x00\x30\x0C"s}));
  EXPECT_EQ("0|0.50", client.Value("select list(k || '|' || d order by k) from t"));
  EXPECT_EQ(SQLC_OK, fill({"\x00\x00\x10\x0C"s, ""s, "\x00\x99\x99\x9D"s})) << ca->sqlerrmc;
  EXPECT_EQ(3, ca->sqlerrd[SQL_ROW_COUNT]);
  EXPECT_EQ("0|0.50,1|1.00,2|,3|-999.99",
            client.Value("select list(k || '|' || d order by k) from t"));
  // In the list above a null looks like empty text, so this asks for it directly.
  EXPECT_EQ("1", client.Value("select count(*) from t where k = 2 and d is null"));
}

TEST_F(HostTypesTest, LongValuesGoInThroughAVariableAndComeOutInPieces) {
  constexpr int kPiece = 32767;
  client.Run("create table t(v long binary); create variable pieces long binary");
  const Descriptor piece({{DT_LONGBINARY, kPiece}});
  // The data of a DT_VARIABLE is the name of a variable on the server. Statements and fetches that
  // use it move the value there, and no piece of it passes through this descriptor.
  const Descriptor variable({{DT_VARIABLE, 10}});
  std::strcpy(variable.Bytes(0), "pieces");

  // Lengths of nothing, one less than a piece, just one, one more, and three pieces with 2 bytes
  // over. The value is put together on the server by appending: 32768 bytes go in as 32767 and 1,
  // and an empty value skips the loop.
  for (const size_t length : {0, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 2}) {
    const std::string value = AllBytes(length);
    client.Run("delete from t; set pieces = cast('' as long binary)");
    for (size_t at = 0; at < length; at += kPiece) {
      piece.SetLongValue(0, value.substr(at, kPiece));
      ASSERT_EQ(SQLC_OK, Execute("set pieces = pieces || ?", piece.get()));
    }
    ASSERT_EQ(SQLC_OK, Execute("insert into t values (?)", variable.get()));

    Open("c", "select v from t");
    EXPECT_EQ(length > kPiece ? SQLC_TRUNCATED : SQLC_OK, Fetch("c", piece));
    EXPECT_EQ(length > kPiece ? INT16_MAX : 0, piece.indicator(0));
    // The third field of the header tells the length of the whole value even when it was cut,
    // which the indicator cannot do above INT16_MAX.
    EXPECT_EQ(length, piece.As<a_sql_uint32[3]>(0)[2]);
    std::string read;
    // Each call starts where the bytes read so far end. The loop stops when a piece comes back
    // empty, which is what an offset at the end of the value gives, so an empty value is not asked
    // for at all.
    while (!piece.LongValue(0).empty()) {
      read += piece.LongValue(0);
      dbpp_get_data(ca, "c", 1, static_cast<long>(read.size()), piece.get(), 0);
      client.Check();
    }
    EXPECT_TRUE(read == value) << length;

    // Clears the variable first, so the length found below can come only from the fetch, which
    // reads the current row again with offset 0.
    client.Run("set pieces = null");
    ASSERT_EQ(SQLC_OK, Fetch("c", variable, 0));
    EXPECT_EQ(std::to_string(length), client.Value("select byte_length(pieces)"));
    dbpp_close(ca, "c");
  }
}

// Whatever the pieces that a program asks for, each is what the server holds at its offset: across
// the most that the client reads ahead, backwards, behind the end, on another row, and after the
// row has changed through the cursor.
TEST_F(HostTypesTest, EveryPieceOfALongValueIsWhatLiesAtItsOffset) {
  constexpr size_t kRepeats = 10'241;  // some 2.5 MB, over two of what is read ahead
  std::string hex = "0x";
  for (int byte = 0; byte < 256; ++byte)
    hex += "0123456789ABCDEF"[byte >> 4], hex += "0123456789ABCDEF"[byte & 15];
  client.Run("create table t(k int primary key, v long binary); insert into t values (1, repeat(" +
             hex + ", " + std::to_string(kRepeats) + ")), (2, repeat(0x7A, 70000))");
  std::string first;
  for (size_t i = 0; i < kRepeats; ++i) first += AllBytes(256);
  // 0x7A is the letter z, so this equals the second row as it was inserted.
  std::string second(70'000, 'z');  // until it is changed

  // Works out from the local copy what a piece must be. Behind the end, rest is 0 and the piece is
  // empty with no warning. With 196 bytes left and room for 100, the piece is cut, and both the
  // header and the indicator say 196; with 69000 left the header says so and the indicator stops
  // at 32767. A piece that reaches the end has an indicator of 0.
  const auto expect_piece = [&](const std::string& value, size_t offset, int room) {
    const Descriptor piece({{DT_LONGBINARY, room}});
    dbpp_get_data(ca, "c", 2, static_cast<long>(offset), piece.get(), 0);
    const size_t rest = value.size() - std::min(offset, value.size());
    const bool cut = rest > static_cast<size_t>(room);
    EXPECT_EQ(cut ? SQLC_TRUNCATED : SQLC_OK, ca->sqlcode) << offset << ' ' << room;
    EXPECT_TRUE(piece.LongValue(0) == value.substr(std::min(offset, value.size()), room))
        << offset << ' ' << room;
    EXPECT_EQ(rest, piece.As<a_sql_uint32[3]>(0)[2]) << offset << ' ' << room;
    EXPECT_EQ(cut ? std::min<size_t>(rest, INT16_MAX) : 0, piece.indicator(0));
  };
  const Descriptor row({{DT_INT}});
  for (const int room : {100, 32'760, 300'000, 1 << 20, 3 << 20}) {
    Open("c", "select k, v from t order by k");
    ASSERT_EQ(SQLC_OK, Fetch("c", row));
    // Runs past the end by up to one room, so the last piece lies wholly at or behind the end.
    // With room for 1 << 20 bytes the offsets are 0, 1, 2 and 3 MB, and the value ends within the
    // third piece.
    for (size_t offset = 0; offset < first.size() + room; offset += room) {
      expect_piece(first, offset, room);
    }
    for (const size_t offset : {size_t{2} << 20, size_t{5}, first.size() - 1, first.size() + 9}) {
      expect_piece(first, offset, room);
    }
    expect_piece(first, 1'000, room);
    // Another statement on the same connection comes between two adjoining pieces, and the second
    // must still be right.
    EXPECT_EQ("1", client.Value("select 1"));
    expect_piece(first, 1'000 + room, room);

    ASSERT_EQ(SQLC_OK, Fetch("c", row));
    // In the first round this is 70000 z's. The update below stays in the table, so later rounds
    // find the 7 bytes of "changed" here, and offset 1000 lies behind their end.
    expect_piece(second, 1'000, room);
    expect_piece(second, 0, room);
    const Descriptor changed({{DT_INT}, {DT_LONGBINARY, 8}});
    changed.As<int>(0) = 2;
    changed.SetLongValue(1, "changed");
    dbpp_update(ca, "c", changed.get());
    client.Check();
    second = "changed";
    // Offset 1 must give "hanged": bytes kept from before the update would give z's in the first
    // round.
    expect_piece(second, 1, room);
    dbpp_close(ca, "c");
  }
}

TEST_F(HostTypesTest, WhatDoesNotFitIsReported) {
  const Descriptor row({{DT_STRING, 3}, {DT_VARCHAR, 2}, {DT_FIXCHAR, 4}});
  EXPECT_EQ(SQLC_TRUNCATED, Execute("select 'abcd', 'xyz12', 7", nullptr, row.get()));
  EXPECT_STREQ("01004", ca->sqlstate);
  EXPECT_STREQ("abc", row.Bytes(0));
  EXPECT_EQ(Prefixed("xy"), std::string(row.Bytes(1), 4));
  EXPECT_EQ("7   ", std::string(row.Bytes(2), 4));
  // Indicators of cut values tell their full lengths, 4 and 5. The number 7 fits, so it has 0, and
  // blanks fill the rest of its fixed length.
  EXPECT_EQ((std::array{4, 5, 0}),
            (std::array<int, 3>{row.indicator(0), row.indicator(1), row.indicator(2)}));

  // Numbers are refused, not cut: 32768 is one above INT16_MAX, an unsigned type takes no -1, and
  // four digits with two places end at 99.99. The temporary descriptors live until the end of the
  // whole expression, so they outlast the call.
  EXPECT_EQ(-158, Execute("select 32768", nullptr, Descriptor({{DT_SMALLINT}}).get()));
  EXPECT_EQ(-158, Execute("select -1", nullptr, Descriptor({{DT_UNSBIGINT}}).get()));
  EXPECT_EQ(-158, Execute("select 100", nullptr,
                          Descriptor({{DT_DECIMAL, SQL_DECIMAL_LENGTH(4, 2)}}).get()));
  EXPECT_EQ(SQLC_BAD_HOST_VARIABLE, Execute("select ?", Descriptor({{2}}).get()));

  const Descriptor bare({{DT_INT}});
  bare[0].sqlind = nullptr;
  EXPECT_EQ(SQLC_NO_INDICATOR, Execute("select null", nullptr, bare.get()));
  const Descriptor moment({{DT_TIMESTAMP_STRUCT}});
  // February 29 does not exist in 2023.
  Moment(2023, 1, 29, 0, 0).copy(moment.Bytes(0), sizeof(SQLDATETIME));
  EXPECT_EQ(-157, Execute("select ?", moment.get()));
  EXPECT_EQ("1", client.Value("select 1")) << "the connection goes on";
}

TEST_F(HostTypesTest, ADescribedAndFilledDescriptorHoldsEveryValueWhole) {
  client.Run(
      "create table t(a varchar(3) not null, b numeric(5,2), c long binary, d uniqueidentifier);"
      "insert into t values ('abc', 1.5, 0x01, null)");
  const a_sql_statement_number statement = Prepare("select * from t where a <> ?");
  SQLDA count{.sqln = 0};
  // Counts columns and parameters together, four and one, with no room to describe any of them.
  dbpp_describe(ca, nullptr, nullptr, &statement, &count, SQL_DESCRIBE_ALL);
  EXPECT_EQ(5, count.sqld);

  SQLDA* described = alloc_sqlda(4);
  const std::span columns(described->sqlvar, 4);
  // This describe puts the names of the types into sqlname; the plain one further down writes the
  // names of the columns over them, so the type must be checked in between.
  dbpp_describe_usertypes(ca, nullptr, nullptr, &statement, described, SQL_DESCRIBE_OUTPUT, 1);
  EXPECT_STREQ("uniqueidentifier", columns[3].sqlname.data);
  // The text form of a uniqueidentifier has 36 characters, and the length asked for must hold a
  // terminator too.
  EXPECT_GT(sqlda_string_length(described, 3), 36U);
  dbpp_describe(ca, nullptr, nullptr, &statement, described, SQL_DESCRIBE_OUTPUT);
  EXPECT_STREQ("b", columns[1].sqlname.data);
  EXPECT_EQ(DT_VARCHAR, columns[0].sqltype);
  EXPECT_EQ(SQL_DECIMAL_LENGTH(5, 2), columns[1].sqllen);
  EXPECT_EQ(DT_LONGBINARY | DT_NULLS_ALLOWED, columns[2].sqltype);

  // Gives the described variables their data areas and turns the long type into a plain DT_BINARY.
  // The execute must then end with OK and not with the truncation warning, which shows that the
  // values fit.
  ASSERT_NE(nullptr, fill_sqlda(described));
  EXPECT_EQ(DT_BINARY | DT_NULLS_ALLOWED, columns[2].sqltype);
  dbpp_execute_into(ca, nullptr, nullptr, &statement, Descriptor({{DT_STRING, 1}}).get(),
                    described);
  EXPECT_EQ(SQLC_OK, client.code());
  free_filled_sqlda(described);
}

TEST_F(HostTypesTest, DescriptorStatementsOwnAndConvertTheirData) {
  SQLDA* descriptor = alloc_descriptor(ca, 2);
  const int number = 41;
  // Indexes of descriptor items count from 1. The 3 bytes given for "ab" below include its
  // terminator.
  set_descriptor_data(ca, descriptor, 1, DT_INT, &number, sizeof number, SQLDA_CLEAR, SQLDA_CLEAR);
  set_descriptor_data(ca, descriptor, 2, DT_STRING, "ab", 3, SQLDA_CLEAR, SQLDA_CLEAR);
  a_sql_statement_number statement =
      Prepare("select cast(? + 1 as int), cast(nullif(?, 'ab') as char(7))");
  // One descriptor serves both ways: the open reads the parameters from it, then the describe and
  // the fetch put the result's types and values in their place.
  dbpp_open(ca, "c", nullptr, nullptr, &statement, descriptor, 0, 0, 0);
  dbpp_describe_cursor(ca, "c", descriptor, SQL_DESCRIBE_OUTPUT);
  dbpp_fetch(ca, "c", SQL_FETCH_RELATIVE, 1, descriptor, 0, 0);
  client.Check();

  char text[3];
  // The item is an int, 41 + 1, and is converted to text on the way out; "42" and its terminator
  // just fill the array.
  get_descriptor_data(ca, descriptor, 1, DT_STRING, text, sizeof text, SQLDA_CLEAR, SQLDA_CLEAR);
  EXPECT_STREQ("42", text);
  EXPECT_EQ(7, get_descriptor_field(ca, descriptor, 2, SQLDA_LENGTH, SQLDA_CLEAR, SQLDA_CLEAR));
  // nullif makes the second item null, and this call turns a null into an error code.
  check_descriptor_null_value(ca, descriptor, 2);
  EXPECT_EQ(SQLC_NO_INDICATOR, client.code());
  get_descriptor_field(ca, descriptor, 3, SQLDA_TYPE, SQLDA_CLEAR, SQLDA_CLEAR);
  // Item 1 exists, but with SQLDA_NOCLEAR the error that item 3 has just caused must stay in ca.
  get_descriptor_field(ca, descriptor, 1, SQLDA_TYPE, SQLDA_NOCLEAR, SQLDA_NOCLEAR);
  EXPECT_EQ(SQLC_BAD_DESCRIPTOR_INDEX, client.code());
  dealloc_descriptor(ca, descriptor);
}

// Has the database created with a single-byte collation, so that its own character set differs
// from the one the client speaks.
class Latin1Test : public ClientTest {
 protected:
  Latin1Test() : ClientTest("collation '1252LATIN1'") {}
};

TEST_F(Latin1Test, TextIsConvertedForEachConnection) {
  client.Run("create table t(c varchar(1), n nvarchar(1))");
  const Descriptor row({{DT_STRING, 4}, {DT_STRING, 4}});
  // The euro sign is three bytes on the client and one byte, 0x80, in the varchar(1) column, so it
  // fits only if it is converted on the way.
  std::strcpy(row.Bytes(0), "\u20AC");
  std::strcpy(row.Bytes(1), "\u0416");  // which the database's own character set lacks
  ASSERT_EQ(SQLC_OK, Execute("insert into t values (?, ?)", row.get()));
  EXPECT_EQ("\u0416", client.Value("select n from t where c = '\u20AC'"));

  // With "NONE" the bytes come as the database holds them, so the same euro sign now arrives as
  // 0x80.
  ASSERT_TRUE(db_change_char_charset(ca, "NONE"));
  EXPECT_EQ("\x80", client.Value("select c from t"));
  char label[32];
  ASSERT_TRUE(db_get_property(ca, DB_PROPERTY_CHAR_CHARSET, label, sizeof label));
  EXPECT_EQ(label, client.Value("select db_property('charset')"));
  EXPECT_FALSE(db_change_char_charset(ca, "no such set"));

  // Changes the set for national types alone, hence the DT_NSTRING variable. In windows-1251 the
  // letter U+0416 is the single byte 0xC6.
  ASSERT_TRUE(db_change_nchar_charset(ca, "windows-1251"));
  const Descriptor national({{DT_NSTRING, 4}});
  ASSERT_EQ(SQLC_OK, Execute("select n from t", nullptr, national.get()));
  EXPECT_STREQ("\xC6", national.Bytes(0));
}

}  // namespace
}  // namespace admintool::test
