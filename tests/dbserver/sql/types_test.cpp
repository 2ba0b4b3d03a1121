// Every type keeps its values exactly, and SQLite sorts them as the type does.
#include <algorithm>
#include <numeric>
#include <optional>
#include <span>

#include "dbserver/engine/session.h"
#include "dbserver/query/plan.h"
#include "dbserver/query/row_spool.h"
#include "dbserver/query/translate.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"
#include "sql_fixture.h"

namespace dbserver::test {
namespace {

using TypesTest = SqlTest;

// One SQL type with texts it must keep and texts it must turn down. Each pair in `refused` is an
// input and the error code that Run must give back for it.
struct TypeCase {
  std::string type;
  std::vector<std::string> ascending;  // as texts that read back as they are
  std::vector<std::pair<std::string, std::string>> refused;
};

// Each type gets a fresh table holding every value twice, as primary key `k` and as plain column
// `v`. That checks equality and order on a keyed and on an unkeyed column, and then the refusals.
TEST_F(TypesTest, ExtremesSurviveAndSort) {
  // Values stand in the type's order, which is often not the order of their texts. With a time
  // zone the instant counts: 12:00+02:00 is 10:00 UTC, 11:00-00:01 is 11:01 and
  // 06:00:00.000001-05:30 is just past 11:30. In numeric(30,6), 24 digits fit before the point, so
  // 999999999999999999999999.9999995 is refused because rounding to six places carries it to 1e24.
  // varchar(3) counts bytes, so "ääb" with five is too long, while varchar(2 char) takes the four
  // bytes of "ää".
  const std::vector<TypeCase> types{
      {"bit", {"0", "1"}},
      {"tinyint", {"0", "255"}, {{"-1", "-158"}, {"256", "-158"}, {"x", "-157"}}},
      {"smallint", {"-32768", "32767"}, {{"32768", "-158"}}},
      {"unsigned smallint", {"0", "65535"}, {{"65536", "-158"}}},
      {"int", {"-2147483648", "0", "2147483647"}, {{"2147483648", "-158"}, {"", "-157"}}},
      {"unsigned int", {"0", "4294967295"}, {{"-1", "-158"}}},
      {"bigint",
       {"-9223372036854775808", "-1", "9223372036854775807"},
       {{"9223372036854775808", "-158"}}},
      {"unsigned bigint",
       {"0", "9223372036854775807", "9223372036854775808", "18446744073709551615"},
       {{"18446744073709551616", "-158"}, {"-1", "-158"}}},
      {"numeric(30,6)",
       {"-999999999999999999999999.999999", "-10.000000", "-0.120000", "-0.100000", "-0.000001",
        "0.000000", "0.000001", "0.100000", "0.120000", "9.000000", "10.000000",
        "999999999999999999999999.999998", "999999999999999999999999.999999"},
       {{"1e24", "-158"}, {"999999999999999999999999.9999995", "-158"}}},
      {"numeric(7,3)",
       {"-1000.000", "-100.500", "-100.000", "-10.050", "-0.500", "-0.005", "0.000", "0.050",
        "1.000", "10.000", "10.500", "100.000", "1000.001"}},
      {"float", {"-3.4028235e+38", "1e-45", "0.1", "3.4028235e+38"}, {{"1e39", "-158"}}},
      {"double",
       {"-1.7976931348623157e+308", "5e-324", "0.1", "1.7976931348623157e+308"},
       {{"1e999", "-158"}, {"nan", "-157"}}},
      {"date", {"0001-01-01", "1600-02-29", "9999-12-31"}, {{"2001-02-29", "-157"}}},
      {"time", {"00:00:00.000000", "23:59:59.999999"}},
      {"timestamp",
       {"0001-01-01 00:00:00.000000", "2024-02-29 12:00:00.000001", "9999-12-31 23:59:59.999999"}},
      {"timestamp with time zone",
       {"0001-01-01 00:00:00.000000+14:00", "2020-01-01 12:00:00.000000+02:00",
        "2020-01-01 11:00:00.000000-00:01", "2020-01-01 06:00:00.000001-05:30"}},
      {"uniqueidentifier",
       {"00000000-0000-0000-0000-000000000000", "ffeeddcc-bbaa-9988-7766-554433221100"},
       {{"ffee", "-157"}}},
      {"varbit(3)", {"", "0", "001", "1", "10"}, {{"1010", "-638"}, {"2", "-157"}}},
      {"varchar(3)", {"", "a", std::string("a\0b", 3), "B", "ä"}, {{"ääb", "-638"}}},
      {"varchar(2 char)", {"ää"}, {{"abc", "-638"}}},
      {"nvarchar(2)", {"", "€€"}, {{"abc", "-638"}}},
      {"binary(2)", {"", std::string(1, '\0'), "B", "a", "\xff\xff"}, {{"ab ", "-638"}}},
  };
  for (const auto& [type, ascending, refused] : types) {
    SCOPED_TRACE(type);
    Check({{"drop table if exists t; create table t(k " + type + " primary key, v " + type + ')',
            ""}});
    std::string expected;
    // The first element is known by its address, not by `expected` being empty: several lists
    // begin with an empty text, and the separator after it must still be written.
    for (const std::string& text : ascending)
      expected += (&text == &ascending[0] ? "" : ";") + text;
    // Rows go in from greatest to smallest, so rows that merely come back in insertion order
    // cannot pass as sorted.
    for (auto text = ascending.rbegin(); text != ascending.rend(); ++text) {
      const Row input{Value::Text(*text)};
      EXPECT_EQ(dba->Run("insert into t values (:v, :v)", input), "") << dba->last_error;
      // The text must convert to exactly the stored value in both columns, or the count is 0. A
      // neighbour that compared equal would make it 2.
      EXPECT_EQ(dba->Run("select count(*) from t where k = :v and v = :v", input), "1") << *text;
    }
    // Each query sorts by one column and shows the other, so a value damaged in either column
    // shows up.
    Check({{"select v from t order by k", expected}, {"select k from t order by v", expected}});
    for (const auto& [text, code] : refused) {
      EXPECT_EQ(dba->Run("insert into t(k) values (?)", {Value::Text(text)}), code) << text;
    }
  }
}

TEST_F(TypesTest, LongValuesKeepEveryByte) {
  Check({{"create table t(b long binary, c long varchar, s varbinary(32767))", ""}});
  // 256 bytes hold each byte value once, 32767 is the most that column `s` takes, and the two
  // larger sizes fit only the long columns.
  for (const size_t size : {256, 32766, 32767, 32768, 200000}) {
    std::string bytes(size, '\0');
    // The count wraps after 0xff, so the longer values repeat all 256 byte values, zero included.
    std::iota(bytes.begin(), bytes.end(), '\0');
    const Row input{Value::Binary(bytes)};
    // The one bound value fills both the binary and the text column. Deleting first leaves a
    // single row, so the update below touches just this size.
    EXPECT_EQ(dba->Run("delete t; insert into t(b, c) values (:v, :v); select b, c from t", input),
              bytes + '|' + bytes);
    EXPECT_EQ(dba->Run("update t set s = b"), size > kMaxShortWidth ? "-638" : "");
  }
}

// A cursor's long values are read from the table in pieces into its spool, and come back as they
// were when it was opened, whole, as heads and piece by piece, however they are cut.
TEST_F(TypesTest, CursorsKeepLongValuesAsTheyWereOpened) {
  // Lengths around a block of the spool and a piece of the copy; row 0 holds NULLs.
  const std::vector<size_t> sizes = {0, 0, 1, 61440, 61441, 262145, 600001};
  // Each row repeats a letter of its own, so bytes taken from another row's value are noticed.
  const auto text_of = [](size_t k, size_t size) { return std::string(size, "abcdefgh"[k]); };
  // The length differs from that of the text in the same row, and the bytes start at `k`. For k =
  // 4 the text has 61440 bytes and the binary 30724. In row 1 the text is empty but not NULL and
  // the binary is a single byte.
  const auto binary_of = [](size_t k, size_t size) {
    std::string bytes(size / 2 + k, '\0');
    std::iota(bytes.begin(), bytes.end(), static_cast<char>(k));
    return bytes;
  };
  Check({{"create table t(k int primary key, a long varchar, n int, b long binary)", ""}});
  for (size_t k = 0; k < sizes.size(); ++k) {
    const Row inputs{Value::Integer(static_cast<int64_t>(k)), Value::Text(text_of(k, sizes[k])),
                     Value::Binary(binary_of(k, sizes[k]))};
    ASSERT_EQ(dba->Run(k == 0 ? "insert into t(k) values (?)" : "insert into t values (?, ?, 1, ?)",
                       inputs),
              "")
        << dba->last_error;
  }
  // The long columns come out at positions 0 and 2 with the short `k` between them; the loops
  // below count on these positions.
  std::unique_ptr<Cursor> cursor = Must(dba->Open("select a, k, b from t order by k"));
  // From here on the table no longer holds the old values, so a cursor that went back to it for a
  // piece would be caught.
  ASSERT_EQ(dba->Run("update t set a = 'changed', b = null"), "");

  // Gives no value for row 0, to keep its NULLs apart from the empty text of row 1.
  const auto expected = [&](size_t k, size_t column) -> std::optional<std::string> {
    if (k == 0) return std::nullopt;
    return column == 0 ? text_of(k, sizes[k]) : binary_of(k, sizes[k]);
  };
  // Rows are read from last to first, against the order in which they were spooled.
  for (size_t k = sizes.size(); k-- > 0;) {
    SCOPED_TRACE(k);
    const auto index = static_cast<int64_t>(k);
    // Asks for at least the first 100 bytes of each long value; a view may hold more, or the whole
    // value.
    const std::span<const ValueView> heads = Must(cursor->ViewHeads(index, 100));
    ASSERT_EQ(heads.size(), 3U);
    for (const size_t column : {size_t{0}, size_t{2}}) {
      const std::optional<std::string> value = expected(k, column);
      EXPECT_EQ(heads[column].is_null(), !value);
      if (!value) continue;
      // The length is that of the whole value even where the view carries only its beginning.
      EXPECT_EQ(heads[column].length(), value->size());
      // A view that does not call itself a head must be complete, otherwise a reader would take a
      // cut value for the whole one.
      EXPECT_TRUE(heads[column].is_head() || heads[column].bytes() == *value);
      EXPECT_EQ(heads[column].bytes(), value->substr(0, heads[column].bytes().size()));
      EXPECT_GE(heads[column].bytes().size(), std::min<size_t>(100, value->size()));
    }
    for (const size_t column : {size_t{0}, size_t{2}}) {
      const std::string value = expected(k, column).value_or("");
      // The offsets include the last byte before a boundary and one past every value. In row 6,
      // with 600001 bytes, offset 600000 leaves a single 'g' whatever the room, and 900000 leaves
      // nothing.
      for (const uint64_t offset : {0UL, 1UL, 61439UL, 262144UL, 600000UL, 900000UL}) {
        for (const size_t room : {size_t{1}, size_t{70000}}) {
          // `substr` throws when it starts past the end, so the offset is clamped; ReadPiece
          // itself must answer such an offset with an empty piece. The NULLs of row 0 read as
          // empty pieces too.
          EXPECT_EQ(Must(cursor->ReadPiece(index, column, offset, room)),
                    value.substr(std::min<size_t>(offset, value.size()), room))
              << column << ' ' << offset << ' ' << room;
        }
      }
    }
    const Row& whole = *Must(cursor->Read(index));
    EXPECT_EQ(whole[0], k == 0 ? Value::Null(Domain::kLongVarchar) : Value::Text(*expected(k, 0)));
    EXPECT_EQ(whole[2], k == 0 ? Value::Null(Domain::kLongBinary) : Value::Binary(*expected(k, 2)));
  }

  // A long column that the rows are sorted by is given whole, as SQLite must compare it.
  ASSERT_EQ(dba->Run("update t set a = repeat(cast(k as varchar(1)), 70000 - 9000 * k)"), "");
  // The lengths fall as `k` grows, 70000 - 9000 * 6 = 16000 for the last row, so ordering by
  // length and ordering by `a` give opposite sequences.
  EXPECT_EQ(dba->Run("select k, length(a) from t order by 2 desc"),
            "0|70000;1|61000;2|52000;3|43000;4|34000;5|25000;6|16000");
  EXPECT_EQ(dba->Run("select substr(a, 1, 1) from t order by a desc"), "6;5;4;3;2;1;0");
  // Descending by content puts k = 6 first and k = 0, the longest value, last.
  std::unique_ptr<Cursor> sorted = Must(dba->Open("select a, k from t order by 1 desc"));
  EXPECT_EQ(Must(sorted->Read(0))->at(1), Value::Integer(6, Domain::kInteger));
  EXPECT_EQ(Must(sorted->Read(6))->at(0).bytes(), std::string(70000, '0'));
}

// The cases run in order on one connection: the later ones read the table that the second creates,
// and the date options stay set once given.
TEST_F(TypesTest, ConversionsAndMixedComparisons) {
  // Casting to numeric rounds 2.5 to 3, casting to int cuts -2.9 to -2, and 0x0102 becomes 1 * 256
  // + 2 = 258. A cut to varchar(3) keeps whole characters: "äö" has four bytes, so only "ä"
  // remains. The largest unsigned bigint must compare above -1, although its 64 bits read as
  // signed are -1. The date drops its 07:08 and compares as midnight, hence below 00:01 of the
  // same day. With DMY, 01/02/2003 is the first of February.
  Check({
      {"select cast(2.5 as numeric(3,0)), cast(-2.9 as int), cast('abcd' as char(2)), "
       "cast('äö' as varchar(3)), cast(1e-3 as numeric(6,4)), cast(0x0102 as int), cast(7 as bit)",
       "3|-2|ab|ä|0.0010|258|1"},
      {"create table t(u unsigned bigint primary key, f float, d date, c char(2), "
       "z timestamp with time zone);"
       "insert into t values (18446744073709551615, 0.1, '2020-05-06 07:08', 'a    ', "
       "'2020-01-01 12:00+02:00'); select d, c from t",
       "2020-05-06|a "},
      {"select u > -1, u = 18446744073709551615, u > 1.5, f = 0.1, f = 1e-1, f < 1e300, "
       "d < '2020-05-06 00:01', z = '2020-01-01 10:00+00:00' from t",
       "1|1|1|1|1|1|1|1"},
      {"set temporary option date_order = 'DMY'; set temporary option date_format = 'Mmm dd yyyy';"
       "select date('01/02/2003')",
       "Feb 01 2003"},
      {"select hour(d) < 18446744073709551615, hour(d) = cast(0 as unsigned bigint), "
       "cast(z as time) = cast('1900-01-01 12:00' as timestamp) from t",
       "1|1|1"},
      {"select cast(d as int) from t", "-157"},
      {"select cast(1 as nonesuch)", "-613"},
      {"select cast(1 as numeric(3,4))", "-158"},
  });
}

TEST_F(TypesTest, SpoolReadsBackFromItsFileInAnyOrder) {
  // Builds row `i` from its number alone, so any row can be checked without keeping a copy. Every
  // third date is NULL; the binary has 70000 bytes where 97 divides `i` and 0 to 49 bytes
  // elsewhere.
  const auto row_of = [](int64_t i) {
    return Row{Value::Integer(i), i % 3 == 0 ? Value::Null(Domain::kDate) : Value::Zoned(i, -330),
               Value::Binary(std::string(i % 97 == 0 ? 70000 : i % 50, static_cast<char>(i)))};
  };
  constexpr int64_t kRows = 3000;
  // The 31 long values alone make 2170000 bytes, far beyond the 100000 allowed in memory, so most
  // of the rows have to come from the file.
  RowSpool spool(dba->transaction(), 100000);
  ASSERT_TRUE(dba->Request([&]() -> Status {
                   for (int64_t i = 0; i < kRows; ++i) TRY(spool.Append(row_of(i)));
                   return {};
                 })
                  .ok());
  Row row;
  // None of the steps shares a factor with 3000, so each visits every row once: forwards,
  // backwards from row 2999 after row 0, and in jumps of 1237.
  for (const int64_t step : {int64_t{1}, kRows - 1, int64_t{1237}}) {
    for (int64_t n = 0; n < kRows; ++n) {
      // The same `row` is filled again and again, so a NULL or a short value must fully replace
      // what the row before left there.
      ASSERT_TRUE(spool.Read(n * step % kRows, row).ok());
      ASSERT_EQ(row, row_of(n * step % kRows));
    }
  }

  // Runs of rows, each read again within it and after it, as a block that is cut short reads them.
  std::vector<ValueView> views;
  for (int64_t index = 0; index < kRows;) {
    SCOPED_TRACE(index);
    // A run gives up to 64 rows as one flat list of views, `width()` of them per row, so value `j`
    // of the run's row `i` is at i * width + j.
    const Result<size_t> run = spool.ReadRun(index, 64, views);
    ASSERT_TRUE(run.ok());
    for (size_t i = 0; i < *run; ++i) {
      for (size_t j = 0; j < spool.width(); ++j) {
        Value value;
        views[i * spool.width() + j].CopyTo(value);
        ASSERT_EQ(value, row_of(index + static_cast<int64_t>(i))[j]);
      }
    }
    ASSERT_GT(*run, 0u);  // values appended whole lie in blocks, however long
    // Goes back to the middle of the run and starts the next one right behind it. After a run of
    // 64 from row 0, row 32 is read again and the next run starts at row 33, overlapping the last.
    const int64_t again = index + static_cast<int64_t>(*run) / 2;
    ASSERT_TRUE(spool.Read(again, row).ok());
    ASSERT_EQ(row, row_of(again));
    index = again + 1;
  }
}

// A query's rows as the spool takes them straight from SQLite, and as the general reading makes
// them, with the failure of each.
struct TwoReadings {
  Status spooled_status;
  std::vector<Row> spooled;
  // Copied out of the views that Read gives for one row at a time.
  std::vector<Row> viewed;
  std::vector<Row> in_runs;  // read by runs, and by Read where a value in the file stops a run
  size_t stops = 0;          // such rows
  Status general_status;
  std::vector<Row> general;
};

// Runs one plan twice in the same frame, first into a spool that is read back in three ways, then
// row by row through RunPlan. Failures of either run are returned rather than expected away,
// because a failing query is one of the cases.
TwoReadings ReadBothWays(SqlClient& client, const std::string& sql) {
  TwoReadings readings;
  client.Request([&] {
    Session& session = client.session->session();
    Parser parser(sql, session.engine().registry(), session.text().lead_bytes());
    const Query query = parser.SelectStatement();
    Frame frame(session, session.user().id);
    const Result<Plan> plan = TranslateQuery(frame, query);
    if (!plan.ok()) throw std::runtime_error(plan.status().error().message);
    // No memory, so that every block goes through the file.
    RowSpool spool(session.transaction(), 0);
    readings.spooled_status = SpoolPlan(frame, *plan, spool);
    // After a failed run the three read loops are skipped and their rows stay empty.
    for (int64_t i = 0; readings.spooled_status.ok() && i < spool.size(); ++i) {
      EXPECT_TRUE(spool.Read(i, readings.spooled.emplace_back()).ok());
    }
    std::vector<ValueView> views;
    for (int64_t i = 0; readings.spooled_status.ok() && i < spool.size(); ++i) {
      EXPECT_TRUE(spool.Read(i, views).ok());
      Row& row = readings.viewed.emplace_back(views.size());
      // The next Read fills `views` anew, so the values are copied into a row at once.
      for (size_t j = 0; j < views.size(); ++j) views[j].CopyTo(row[j]);
    }
    for (int64_t i = 0; readings.spooled_status.ok() && i < spool.size();) {
      const Result<size_t> run = spool.ReadRun(i, 5, views);
      EXPECT_TRUE(run.ok());
      // EXPECT does not end the function, and a failed result has no count to go on with.
      if (!run.ok()) break;
      for (size_t r = 0; r < *run; ++r) {
        Row& row = readings.in_runs.emplace_back(spool.width());
        for (size_t j = 0; j < row.size(); ++j) views[r * spool.width() + j].CopyTo(row[j]);
      }
      // An empty run is no error: the row at `i` has a value that a run cannot give, so it is read
      // on its own and counted.
      if (*run == 0) {
        EXPECT_TRUE(spool.Read(i, readings.in_runs.emplace_back()).ok());
        ++readings.stops;
      }
      // Moves on by at least one row, since an empty run would otherwise repeat forever.
      i += static_cast<int64_t>(std::max<size_t>(*run, 1));
    }
    readings.general_status = RunPlan(frame, *plan, [&](Row& row) {
      readings.general.push_back(row);
      return Status();
    });
    return 0;
  });
  return readings;
}

// The spool reads integers, moments and bytes from SQLite in ways of its own, and tells NULL apart
// only where a value is empty; every type, NULL, zero, empty and longest values and a failure part
// way through must come out as the general reading makes them.
TEST_F(TypesTest, SpoolTakesEveryValueAsTheGeneralReadingDoes) {
  // The position gives the column its name, and the queries below rely on it: c0 is the bit, c4
  // the int, c5 the bigint and c16 the varchar(32767).
  const std::vector<std::pair<std::string, std::vector<std::string>>> columns{
      {"bit", {"0", "1"}},
      {"tinyint", {"0", "255"}},
      {"smallint", {"-32768", "0", "32767"}},
      {"unsigned int", {"0", "4294967295"}},
      {"int", {"-2147483648", "0", "2147483647"}},
      {"bigint", {"-9223372036854775808", "0", "-1", "9223372036854775807"}},
      {"unsigned bigint", {"0", "9223372036854775808", "18446744073709551615"}},
      {"numeric(30,6)", {"0", "-999999999999999999999999.999999"}},
      {"float", {"0", "-3.4028235e+38"}},
      {"double", {"0", "-0", "5e-324"}},
      {"date", {"0001-01-01", "1970-01-01", "9999-12-31"}},
      {"time", {"00:00:00.000000", "23:59:59.999999"}},
      {"timestamp", {"1970-01-01 00:00:00.000000", "9999-12-31 23:59:59.999999"}},
      {"timestamp with time zone", {"0001-01-01 00:00:00.000000+14:00"}},
      {"uniqueidentifier", {"00000000-0000-0000-0000-000000000000"}},
      {"varbit(3)", {"", "0", "101"}},
      {"varchar(32767)", {"", std::string("a\0b", 3), std::string(32767, 'v')}},
      {"nvarchar(2)", {"", "€€"}},
      {"binary(2)", {"", std::string(1, '\0'), "\xff\xff"}},
      {"long varchar",
       {"", std::string(61440, 'x'), std::string(61441, 'y'), std::string(200000, 'z')}},
      {"long binary", {std::string(61441, '\0'), ""}},
  };
  // The three texts grow together so that columns, markers and select list keep the same order.
  std::string create = "create table t(k int primary key";
  std::string insert = "insert into t values (?";
  std::string all = "k";
  for (size_t j = 0; j < columns.size(); ++j) {
    create += Concat(", c", j, ' ', columns[j].first);
    insert += ", ?";
    all += Concat(", c", j);
  }
  ASSERT_EQ(dba->Run(create + ')'), "") << dba->last_error;
  // Each column is NULL in every third row, and takes each of its values between.
  constexpr int64_t kRows = 24;
  for (int64_t k = 0; k < kRows; ++k) {
    Row inputs{Value::Integer(k)};
    for (size_t j = 0; j < columns.size(); ++j) {
      const std::vector<std::string>& values = columns[j].second;
      // Adding `j` shifts the NULLs from row to row: row 0 has them in c0, c3, c6 and so on, row 1
      // in c2, c5, c8.
      inputs.push_back((k + static_cast<int64_t>(j)) % 3 == 0
                           ? Value::Null(Domain::kLongVarchar)
                           : Value::Text(values[static_cast<size_t>(k) % values.size()]));
    }
    ASSERT_EQ(dba->Run(insert + ')', inputs), "") << k << ' ' << dba->last_error;
  }
  // 'x' is no integer while '7' before it and '8' behind it are, so the cast over this table fails
  // in the middle of its rows.
  ASSERT_EQ(dba->Run("create table m(k int primary key, v varchar(5));"
                     "insert into m values (1, '7'), (2, ''), (3, 'x'), (4, '8')"),
            "");

  // The checks at the end take the first query as the one over all columns and the last as the one
  // that fails, so new queries belong between them.
  const std::vector<std::string> queries{
      "select " + all + " from t order by k",
      // Integers of other storage classes, and bytes made of numbers.
      "select k, c0 + 0.5, cast(c16 as int), cast(c5 as varchar(30)), c4 * 1e0 from t order by k",
      "select k, c5 from t where k < 3 union all select -k, c16 from t where k < 3",
      "select cast(v as int) from m order by k",
  };
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql);
    const TwoReadings readings = ReadBothWays(*dba, sql);
    EXPECT_EQ(readings.spooled_status.code(), readings.general_status.code());
    EXPECT_EQ(readings.spooled_status.ok() ? "" : readings.spooled_status.error().message,
              readings.general_status.ok() ? "" : readings.general_status.error().message);
    // Both failed alike. The general reading may have passed on rows before its failure, so the
    // rows are not compared.
    if (!readings.spooled_status.ok()) continue;
    // Stops here if the counts differ, because the loop below indexes all the lists by the same
    // number.
    ASSERT_EQ(readings.spooled.size(), readings.general.size());
    for (size_t i = 0; i < readings.general.size(); ++i) {
      EXPECT_EQ(readings.spooled[i], readings.general[i]) << i;
      EXPECT_EQ(readings.viewed[i], readings.general[i]) << i;
    }
    EXPECT_EQ(readings.in_runs, readings.general);
  }
  // Guards against agreement by default: two readings that were both empty, never met a stop or
  // did not fail where they should would pass the comparisons above.
  const TwoReadings all_columns = ReadBothWays(*dba, queries[0]);
  EXPECT_EQ(all_columns.spooled.size(), static_cast<size_t>(kRows));
  EXPECT_GT(all_columns.stops, 0u);
  EXPECT_FALSE(ReadBothWays(*dba, queries.back()).spooled_status.ok());
}

}  // namespace
}  // namespace dbserver::test
