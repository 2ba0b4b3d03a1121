// Date values and their arithmetic. test_calendar.py checks the calendar itself, day by day.

#include <gtest/gtest.h>

#include "locale/datetime/arithmetic.h"
#include "locale/datetime/calendar.h"
#include "moments.h"

namespace admintool {
namespace {

using namespace test;
using enum a_date_func_arg;

// A date is a single number in two forms. Through 7910 it counts minutes from a day zero; from 1
// January 7911 the calendar conversions give kBigDateMark joined with a bare day number, which has
// no room for a time of day. Zero stands for no date.
TEST(DateValues, TwoFormsAndNoDate) {
  EXPECT_EQ(jday(1, 1, 1900), 693'902u * 1440);
  EXPECT_EQ(jday_since_1900(12, 31, 1899), -1);
  // Months outside 1 to 12 carry into the year: 0 is December of the year before, and 25 is two
  // years and one month on from month 0, hence January 2014.
  EXPECT_EQ(jymd(2012, 0, 15), jday(12, 15, 2011));
  EXPECT_EQ(jymd(2012, 25, 15), jday(1, 15, 2014));
  EXPECT_EQ(jday(5, 5, 0), 0u);
  EXPECT_EQ(Shown(jdatetotime(61)), "0000-01-00 01:01:00.000000");

  datetime time = TimeAt("7910-12-31 23:59");
  EXPECT_EQ(timetojdate(time), 2'889'374u * 1440 - 1);
  // The struct counts months from zero, so 0 is January, while jday and jymd count from one.
  time.year = 7911;
  time.month = 0;
  time.day = 1;
  EXPECT_EQ(timetojdate(time), kBigDateMark | 2'889'374);
  // A big-form value has no minutes to strip, so taking its date part must leave it unchanged.
  // Dividing it like a minute count would destroy it.
  EXPECT_EQ(jdate_DATE(timetojdate(time)), timetojdate(time));

  a_timestamp merged = mergedatetime(At("2001-02-03 04:05:06"), At("1999-09-09 10:11:12.000013"));
  EXPECT_EQ(Shown(merged), "2001-02-03 10:11:12.000013");
  truncate_timestamp(merged);
  EXPECT_EQ(merged, At("2001-02-03 10:11:12"));
}

TEST(DateValues, DatabaseNumbering) {
  // The stored number is the minute count less that of 29 February 1600, wrapped to 32 bits, so
  // one minute before that day is UINT32_MAX. Big-form days are moved one further down: day 1
  // follows directly on the last minute value, and day n is stored as 3'319'230'847 + n. No date
  // wraps round to 3'453'448'576.
  const std::pair<uint32_t, a_date> kCases[] = {
      {0, jday(2, 29, 1600)},
      {UINT32_MAX, At("1600-02-28 23:59").date},
      {3'319'230'847, kBigDateMark - 1},
      {3'319'230'848, kBigDateMark | 1},
      {3'319'230'847 + 3'652'365, jday(12, 31, 9999)},
      {3'453'448'574, UINT32_MAX},
      {3'453'448'576, 0},
  };
  for (const auto& [stored, date] : kCases) {
    EXPECT_EQ(jdate_from_db(stored), date);
    EXPECT_EQ(jdate_to_db(date), stored);
  }
}

// The short way from a day number must land where the calendar date leads, on every day of every
// year, either side of the big form's first day above all.
TEST(DateValues, DayTimestampIsTheCalendarDatesTimestamp) {
  const int64_t first = calendar::DayNumber(1, 1, 1);
  const int64_t last = calendar::DayNumber(9999, 12, 31);
  for (int64_t day = first; day <= last; ++day) {
    // 7919 shares no factor with 1440, so the minute of the day takes on every value within 1440
    // successive days; the second term varies the seconds and microseconds. The mix is fixed, so a
    // failure repeats.
    const int64_t microseconds = (day * 7919 % 1440) * 60'000'000 + day * 104'729 % 60'000'000;
    datetime time = calendar::DateOfDay(day);
    time.hour = microseconds / 3'600'000'000;
    time.minute = microseconds / 60'000'000 % 60;
    time.second = microseconds / 1'000'000 % 60;
    time.microsecond = microseconds % 1'000'000;
    ASSERT_EQ(DayTimestamp(day, microseconds), timetotimestamp(time)) << Shown(time);
  }
  EXPECT_EQ(DayTimestamp(first, 0), At("0001-01-01"));
  // The 61 seconds make a whole minute, which the big form has to drop from the date.
  EXPECT_EQ(DayTimestamp(calendar::DayNumber(7911, 1, 1), 61'000'000).date,
            kBigDateMark | 2'889'374);
}

TEST(DateArithmetic, Adding) {
  // Month, quarter and year steps keep the day of the month but cut it to the length of the new
  // month. A millisecond step clears the finer digits, so .000999 plus 1 gives .001000. Hours
  // added to a big-form day change nothing, kIsoWeek adds nothing, and a result out of range
  // becomes no date, written here as "0".
  const struct {
    const char* from;
    a_date_func_arg part;
    int32_t amount;
    const char* to;
  } kCases[] = {
      {"2011-01-31 10:20:30", kMonth, 1, "2011-02-28 10:20:30"},
      {"2012-03-31", kMonth, -1, "2012-02-29"},
      {"2012-01-15", kMonth, -13, "2010-12-15"},
      {"2012-11-30", kQuarter, 1, "2013-02-28"},
      {"2012-02-29", kYear, 1, "2013-02-28"},
      {"2012-02-29", kYear, -12, "2000-02-29"},
      {"2012-02-28 23:00", kWeek, 1, "2012-03-06 23:00"},
      {"2012-02-28", kDay, 2, "2012-03-01"},
      {"2012-02-28", kWeekday, 2, "2012-03-01"},
      {"2012-03-01 01:30", kHour, -26, "2012-02-28 23:30"},
      {"2012-03-01", kMinute, -1, "2012-02-29 23:59"},
      {"2012-01-01 10:00:59.500000", kSecond, 90, "2012-01-01 10:02:29.500000"},
      {"2012-01-01", kSecond, INT32_MIN, "1943-12-13 20:45:52"},
      {"2012-01-01 10:00:00.000999", kMillisecond, 1, "2012-01-01 10:00:00.001000"},
      {"2012-01-01", kMicrosecond, -1, "2011-12-31 23:59:59.999999"},
      {"2012-01-01", kIsoWeek, 1, "2012-01-01"},
      {"9999-12-31", kHour, 23, "9999-12-31"},
      {"9999-12-31", kYear, -7999, "2000-12-31"},
      {"2012-01-01", kYear, INT32_MIN, "0"},
      {"2012-01-01", kWeek, INT32_MIN, "0"},
  };
  for (const auto& [from, part, amount, to] : kCases) {
    a_timestamp timestamp = At(from);
    timestamp_DATEADD(part, amount, timestamp);
    EXPECT_EQ(Shown(timestamp), Shown(At(to))) << from << " + " << amount;
  }
}

// The minute form runs out in the course of a day; its later minutes must not read as other days.
TEST(DateArithmetic, AddingAcrossTheEndOfTheMinuteForm) {
  // The last minute value, kBigDateMark - 1, is 10:07 on 5 February 7911, which is day 2'889'409.
  // One minute more must switch to that same day in the big form, giving up the time.
  a_timestamp timestamp = {kBigDateMark - 2, 0};
  timestamp_ADDMINUTES(timestamp, 1);
  EXPECT_EQ(timestamp.date, kBigDateMark - 1);
  timestamp_ADDMINUTES(timestamp, 1);
  EXPECT_EQ(timestamp.date, kBigDateMark | 2'889'409);
}

TEST(DateArithmetic, Differences) {
  // Years, quarters, months, weeks and days count the boundaries crossed, with weeks starting on
  // Sunday, so one minute at New Year is a whole year. Hours and seconds count completed units:
  // 10:59 to 11:58 is 0 hours, and 1.999 seconds is 1. Minutes and milliseconds count boundaries
  // again. kDayOfYear subtracts day numbers within the year: 1 - 365 = -364.
  const struct {
    const char* left;
    const char* right;
    a_date_func_arg part;
    int64_t difference;
  } kCases[] = {
      {"2011-12-31 23:59", "2012-01-01", kYear, 1},
      {"2011-12-31 23:59", "2012-01-01", kQuarter, 1},
      {"2012-01-01", "2012-03-31", kQuarter, 0},
      {"2011-12-31 23:59", "2013-01-01", kMonth, 13},
      {"2011-12-31 23:59", "2012-01-01", kWeek, 1},  // Saturday to Sunday
      {"2012-01-01", "2012-01-07", kWeek, 0},
      {"2011-12-31 23:59", "2012-01-01", kDay, 1},
      {"2011-12-31 23:59", "2012-01-01", kDayOfYear, -364},
      {"2011-12-31", "2012-01-01", kWeekday, 0},
      {"2012-01-01 10:59", "2012-01-01 11:58", kHour, 0},
      {"2012-01-01 10:59:59", "2012-01-01 11:00", kMinute, 1},
      {"2012-01-01 10:59:58.001000", "2012-01-01 11:00", kSecond, 1},
      {"2012-01-01 10:59:59.999999", "2012-01-01 11:00", kMillisecond, 1},
      {"2012-01-01 10:59:59.999998", "2012-01-01 11:00", kMicrosecond, 2},
      {"2000-01-01 00:30", "9999-12-31", kHour, 2'921'939LL * 24},
      {"2000-01-01 00:30", "9999-12-31", kMinute, 2'921'939LL * 1440 - 30},
      {"2000-01-01", "9999-12-31", kSecond, 2'921'939LL * 86'400},
      {"2000-01-01", "9999-12-31", kMicrosecond, 2'921'939LL * 86'400'000'000},
  };
  for (const auto& [left, right, part, difference] : kCases) {
    EXPECT_EQ(timestamp_DATEDIFF(part, At(left), At(right)), difference) << left << " " << right;
    // Swapping the operands may change only the sign, so part units have to round toward zero:
    // minus 59 minutes is 0 hours, not -1.
    EXPECT_EQ(timestamp_DATEDIFF(part, At(right), At(left)), -difference) << left << " " << right;
  }
  // Unlike kWeek, this counts full spans of seven days: 13 days make 1, although two Sundays lie
  // between.
  EXPECT_EQ(timestamp_WEEKS(At("2011-12-31"), At("2012-01-13")), 1);
}

TEST(DateArithmetic, PartsByCode) {
  const a_timestamp timestamp = At("2012-12-31 14:07:09.050060");
  // Indexed by the numeric value of the part, so renumbering the enum breaks this table. Positions
  // 13 to 15 follow ISO weeks, where this Monday is day 1 of week 1 of 2013. The codes at either
  // end, 0 and 16, name no part and give 0.
  const uint32_t kParts[] = {0, 2012, 12, 31, 14, 7, 9, 2, 4, 53, 366, 50, 50060, 1, 2013, 1, 0};
  for (int16_t code = 0; code < std::ssize(kParts); ++code) {
    EXPECT_EQ(timestamp_DATEPART(a_date_func_arg{code}, timestamp), kParts[code]) << code;
  }
}

TEST(DateArithmetic, Comparing) {
  const a_timestamp early = At("2012-01-01 10:00:59.900000");
  const a_timestamp late = At("2012-01-01 10:01");
  EXPECT_EQ(timestamp_CMP(early, early), TIMESTAMP_CMP_EQUAL);
  EXPECT_EQ(timestamp_CMP(early, late), TIMESTAMP_CMP_OLDER);
  // The tolerance is in microseconds and inclusive: the two moments are exactly 100'000 apart.
  EXPECT_EQ(timestamp_TOLERABLE_CMP(late, early, 100'000), TIMESTAMP_CMP_TOLERABLY_NEWER);
  EXPECT_EQ(timestamp_TOLERABLE_CMP(early, late, 100'000), TIMESTAMP_CMP_TOLERABLY_OLDER);
  EXPECT_EQ(timestamp_TOLERABLE_CMP(late, early, 99'999), TIMESTAMP_CMP_NEWER);
  // These are 60.1 seconds apart, far less than UINT32_MAX microseconds, yet tolerance does not
  // reach across two steps of the minute count.
  EXPECT_EQ(timestamp_TOLERABLE_CMP(At("2012-01-01 10:02"), early, UINT32_MAX),
            TIMESTAMP_CMP_NEWER);

  // Big-form days are adjacent values, and the two forms overlap early in 7911.
  EXPECT_EQ(timestamp_TOLERABLE_CMP(At("9999-12-31"), At("9999-12-30"), 60'000'000),
            TIMESTAMP_CMP_NEWER);
  // The left value is the smaller number but the later moment, 5 February against 1 January, so
  // comparing the raw values would give the wrong order.
  EXPECT_EQ(timestamp_CMP({kBigDateMark - 1, 0}, At("7911-01-01")), TIMESTAMP_CMP_NEWER);
}

}  // namespace
}  // namespace admintool
