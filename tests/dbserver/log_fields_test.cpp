// Values as the log writes them: the short ways for decimals and moments give the bytes of the
// general conversions, which are written out here as the reference; and a row appended at once
// gives the bytes that its fields give one by one.

#include "dbserver/logging/log_fields.h"

#include <gtest/gtest.h>

#include <random>

#include "dbserver/values/moments.h"
#include "dbserver/values/number_text.h"
#include "locale/decimal/conversions.h"
#include "locale/decimal/decimal.h"

namespace dbserver {
namespace {

std::string Logged(const Value& value) {
  std::string bytes;
  FieldWriter out(bytes);
  WriteValue(out, value);
  return bytes;
}

std::string Reference(std::string_view text) {
  return std::string(admintool::AsText(admintool::s_to_num(text, kWorkingPrecision).bytes()));
}

TEST(LoggedValues, DecimalsAsTheGeneralConversionGivesThem) {
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "0.00",
                                    "-0.00",
                                    "0.5",
                                    ".5",
                                    "-.05",
                                    "100",
                                    "-1",
                                    "1",
                                    "10",
                                    "123.45",
                                    "-12.50",
                                    "0.01",
                                    "0.10",
                                    "007.700",
                                    "99999999999.99",
                                    "-99999999999.99",
                                    "12.",
                                    "1e5",
                                    " 12",
                                    "+12",
                                    "12x",
                                    "-",
                                    ".",
                                    "",
                                    "1.2.3",
                                    std::string(100, '9'),
                                    std::string(101, '9'),
                                    "0." + std::string(100, '1'),
                                    "0." + std::string(101, '1'),
                                    "-" + std::string(99, '0') + "1." + std::string(99, '0') + "1",
                                    "1" + std::string(126, '0'),
                                    "0." + std::string(126, '0') + "1"};
  std::mt19937 random(28);
  for (int i = 0; i < 20'000; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const auto digits = [&](size_t most) {
      for (size_t n = random() % (most + 1); n > 0; --n) {
        text += static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10));
      }
    };
    digits(random() % 2 == 0 ? 12 : 110);
    if (random() % 3 != 0) {
      text += '.';
      digits(random() % 2 == 0 ? 6 : 110);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(Logged(Value::Bytes(text, Domain::kNumeric)), Reference(text)) << text;
  }
  EXPECT_EQ(Logged(Value::Bytes("123.45", Domain::kDecimal)), "\x03\xBF\x2D\x17\x01");
  EXPECT_EQ(Logged(Value::Bytes("-1", Domain::kNumeric)), std::string("\x01\x40\x01", 3));
}

// The date in the database's numbering, then the microseconds within the minute, then the zone. A
// calendar date of the year 0 is no date, so a moment from 0000-03-01 to the end of that year is
// taken a year later and brought back by the 365 days between.
std::string ReferenceMoment(const Value& value) {
  constexpr int64_t kYear = 365 * kMicrosPerDay;
  const bool year_0 = value.integer() < 0 && value.integer() >= -306 * kMicrosPerDay;
  admintool::a_timestamp moment =
      admintool::timetotimestamp(ToDateTime(value.integer() + (year_0 ? kYear : 0)));
  if (year_0) moment.date -= 365 * 1440;
  std::string bytes;
  FieldWriter out(bytes);
  out.Number<uint32_t>(admintool::jdate_to_db(moment.date));
  if (value.domain() != Domain::kDate) out.Number<uint32_t>(moment.seconds);
  if (value.family() == Family::kZoned) out.Number<int16_t>(value.zone());
  return bytes;
}

TEST(LoggedValues, MomentsAsTheCalendarDateGivesThem) {
  std::vector<int64_t> moments = {0, 1, kMicrosPerDay - 1, kMicrosPerDay, -1, -kMicrosPerDay - 7};
  // 0000-03-01 is day 1 of the numbering, and 0000-12-31, day 306, holds the instants in UTC of the
  // zoned moments early on 0001-01-01 east of UTC; the day before day 1 is no day of it.
  moments.insert(moments.end(), {-306 * kMicrosPerDay, -306 * kMicrosPerDay - 1});
  std::mt19937_64 random(28);
  const int64_t year_10000 = 3'652'059 * kMicrosPerDay;
  for (int i = 0; i < 20'000; ++i) moments.push_back(static_cast<int64_t>(random() % year_10000));
  for (int i = 0; i < 2'000; ++i) {
    moments.push_back(-static_cast<int64_t>(random() % (310 * kMicrosPerDay)));
  }
  moments.push_back(year_10000 - 1);
  moments.push_back(year_10000);
  moments.push_back(year_10000 + kMicrosPerDay * 400 + 12'345);
  for (const int64_t moment : moments) {
    ASSERT_TRUE(IsInCalendar(moment) == (moment >= 0 && moment < year_10000)) << moment;
    const int64_t midnight = moment - (moment % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay;
    for (const Value& value :
         {Value::Integer(moment, Domain::kTimestamp), Value::Integer(midnight, Domain::kDate),
          Value::Integer(moment % kMicrosPerDay, Domain::kTime), Value::Zoned(moment, -330)}) {
      ASSERT_EQ(Logged(value), ReferenceMoment(value)) << moment;
    }
  }
}

// Every kind of value, long ones, odd decimals and more nullable columns than one byte of presence
// bits holds, NULL and not, each row behind the records that came before it.
TEST(LoggedRows, AppendedAsTheirFieldsAreWritten) {
  const std::string long_text(300, 't');
  const std::vector<Value> values = {
      Value::Integer(1, Domain::kBit),
      Value::Integer(-7, Domain::kTinyInt),
      Value::Integer(-32768, Domain::kSmallInt),
      Value::Integer(65535, Domain::kUnsignedSmallInt),
      Value::Integer(-2, Domain::kInteger),
      Value::Integer(4'000'000'000, Domain::kUnsignedInt),
      Value::Integer(INT64_MIN),
      Value::Unsigned(UINT64_MAX),
      Value::Bytes("-12.50", Domain::kNumeric),
      Value::Bytes("1e5", Domain::kNumeric),
      Value::Bytes(std::string(101, '9'), Domain::kDecimal),
      Value::Real(0.5, Domain::kFloat),
      Value::Real(1.62),
      Value::Integer(86'400'000'000 * 9000, Domain::kDate),
      Value::Integer(123'456'789, Domain::kTimestamp),
      Value::Integer(5'000'000, Domain::kTime),
      Value::Zoned(42, -330),
      Value::Text(""),
      Value::Text(long_text),
      Value::Bytes(std::string(254, 'b'), Domain::kVarchar),
      Value::Bytes(std::string(255, 'c'), Domain::kLongVarchar),
      Value::Binary(std::string("\0\xFF", 2)),
      Value::Bytes(std::string(16, 'u'), Domain::kUuid),
  };
  TableDef table;
  for (size_t i = 0; i < values.size(); ++i) {
    table.columns.push_back(
        {.name = "c", .type = Type::Of(values[i].domain()), .nullable = i % 3 != 1});
  }
  std::vector<Row> rows = {values, Row(values.size())};
  for (size_t i = 0; i < values.size(); ++i) {
    rows.push_back(values);
    for (size_t j = 0; j < values.size(); ++j) {
      if (table.columns[j].nullable && j % (i + 2) == 0)
        rows.back()[j] = Value::Null(values[j].domain());
    }
  }
  Row with_bits = values;
  with_bits.push_back(Value::Bytes("1011001110001", Domain::kVarBit));
  TableDef bits_table = table;
  bits_table.columns.push_back({.name = "b", .type = Type::Of(Domain::kVarBit)});

  std::string appended = "earlier records";
  std::string written = appended;
  FieldWriter fields(written);
  for (const Row& row : rows) {
    AppendRow(appended, table, row);
    WriteRow(fields, table, row);
    ASSERT_EQ(appended, written) << rows.size();
  }
  AppendRow(appended, bits_table, with_bits);
  WriteRow(fields, bits_table, with_bits);
  EXPECT_EQ(appended, written);

  // Alone in its row, a value has no other's room to spare: each is measured to its last byte.
  for (const Value& value : values) {
    TableDef single;
    single.columns.push_back({.name = "c", .type = Type::Of(value.domain()), .nullable = false});
    std::string alone;
    AppendRow(alone, single, {value});
    EXPECT_EQ(alone, Logged(value)) << static_cast<int>(value.domain());
  }
}

// 0001-01-01 00:00 +01:45 is 0000-12-31 22:15 in UTC, the 1335th minute of day 306.
TEST(LoggedValues, ZonedMomentWhoseInstantLiesInTheYear0) {
  std::string bytes;
  FieldWriter out(bytes);
  out.Number<uint32_t>(admintool::jdate_to_db(306 * 1440 + 1335));
  out.Number<uint32_t>(0);
  out.Number<int16_t>(105);
  EXPECT_EQ(Logged(ZonedAt(0, 105)), bytes);
}

}  // namespace
}  // namespace dbserver
