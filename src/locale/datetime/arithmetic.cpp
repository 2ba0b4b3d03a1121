/*
 * Adds amounts to timestamps, measures the distance between two of them, extracts their parts and
 * compares them. The date field encodes minutes and the seconds field holds microseconds within
 * the minute. Days, hours and minutes therefore change the date alone, finer units carry from
 * seconds into it, and months and years go through the calendar. Differences are positive when the
 * second timestamp is the later one.
 */
#include "locale/datetime/arithmetic.h"

#include <algorithm>
#include <cstdlib>

#include "locale/datetime/calendar.h"

namespace admintool {

using namespace calendar;
using enum a_date_func_arg;

namespace {

constexpr int kMillisPerSecond = kMicrosPerSecond / kMicrosPerMilli;
constexpr int kMillisPerMinute = kMicrosPerMinute / kMicrosPerMilli;
constexpr int kIsoThursday = 4;

// The date has two encodings, split at kBigDateMark, so the sum is made on a plain minute count
// and encoded again.
void AddMinutes(a_timestamp& timestamp, int64_t minutes) {
  timestamp.date = DateOfMinuteCount(MinuteCount(timestamp.date) + minutes);
}

// Months since January of the year 0.
int64_t MonthCount(a_timestamp timestamp) {
  const datetime time = jdatetotime(timestamp.date);
  return time.year * kMonthsPerYear + time.month;
}

// Keeps the time of day and cuts the day to the length of the target month. 31 January 2023 plus 1
// is month count 24276 + 1 = 24277, which is year 2023, remainder 1, so February, and min(31, 28)
// gives the 28th. Two steps of one month can thus end on another day than one step of two.
void AddMonths(a_timestamp& timestamp, int64_t months) {
  const int day = jdatetotime(timestamp.date).day;
  if (day == 0) return;  // a time of day without a date

  // Floor division keeps the remainder in 0 to 11 for a negative sum too; the + 1 below is there
  // because the calendar functions count months from 1.
  const FloorDivision target(MonthCount(timestamp) + months, kMonthsPerYear);
  const int64_t year = target.quotient;
  const int month = static_cast<int>(target.remainder) + 1;
  const int64_t day_number = DayNumber(year, month, std::min(day, DaysInMonth(year, month)));
  timestamp.date =
      DateOfMinuteCount(day_number * kMinutesPerDay + jdate_time_component(timestamp.date));
}

void AddMilliseconds(a_timestamp& timestamp, int64_t milliseconds) {
  // Drops what is below a millisecond before adding: 1,234 microseconds plus 1 millisecond gives
  // 2,000, not 2,234.
  timestamp.seconds -= timestamp.seconds % kMicrosPerMilli;
  timestamp_ADDMICROSECONDS(timestamp, milliseconds * kMicrosPerMilli);
}

// Cuts each end to whole milliseconds before subtracting, so 1,999 to 2,000 microseconds counts as
// 1.
int64_t MillisecondsBetween(a_timestamp from, a_timestamp to) {
  return timestamp_MINUTES(from, to) * kMillisPerMinute + to.seconds / kMicrosPerMilli -
         from.seconds / kMicrosPerMilli;
}

int64_t MicrosecondsBetween(a_timestamp from, a_timestamp to) {
  // The ends of the big form's range are further apart than 64 bits of microseconds.
  constexpr int64_t kMostMinutes = (INT64_MAX - UINT32_MAX) / kMicrosPerMinute;
  // Clamping keeps the sign, which is enough for comparisons, and the limit leaves room for the
  // difference in seconds added below.
  const int64_t minutes = std::clamp(timestamp_MINUTES(from, to), -kMostMinutes, kMostMinutes);
  return minutes * kMicrosPerMinute + (int64_t{to.seconds} - from.seconds);
}

// An ISO week belongs to the year that its Thursday is in.
datetime ThursdayOfWeek(a_timestamp timestamp) {
  const int64_t day = jdate_date_component(timestamp.date);
  // Sunday 1 January 2023 is ISO day 7, so it moves by -7 + 4 = -3 days to 29 December 2022 and
  // belongs to 2022.
  return DateOfDay(day - IsoDayOfWeek(day) + kIsoThursday);
}

uint32_t WeekOfYear(const datetime& time) {
  // Steps back to the weekday of 1 January, which may be negative before the floor. On 2 January
  // with day_of_week 0, 0 - 1 = -1 becomes 6, and (6 + 1) / 7 + 1 puts the day in week 2.
  const FloorDivision new_year_weekday(time.day_of_week - time.day_of_year, kDaysPerWeek);
  return (new_year_weekday.remainder + time.day_of_year) / kDaysPerWeek + 1;
}

}  // namespace

void timestamp_ADDYEARS(a_timestamp& timestamp, int32_t years) {
  AddMonths(timestamp, int64_t{years} * kMonthsPerYear);
}

void timestamp_ADDMONTHS(a_timestamp& timestamp, int32_t months) { AddMonths(timestamp, months); }

void timestamp_ADDWEEKS(a_timestamp& timestamp, int32_t weeks) {
  AddMinutes(timestamp, int64_t{weeks} * kDaysPerWeek * kMinutesPerDay);
}

void timestamp_ADDDAYS(a_timestamp& timestamp, int32_t days) {
  AddMinutes(timestamp, int64_t{days} * kMinutesPerDay);
}

void timestamp_ADDHOURS(a_timestamp& timestamp, int32_t hours) {
  AddMinutes(timestamp, int64_t{hours} * kMinutesPerHour);
}

void timestamp_ADDMINUTES(a_timestamp& timestamp, int32_t minutes) {
  AddMinutes(timestamp, minutes);
}

void timestamp_ADDSECONDS(a_timestamp& timestamp, int32_t seconds) {
  timestamp_ADDMICROSECONDS(timestamp, int64_t{seconds} * kMicrosPerSecond);
}

void timestamp_ADDMICROSECONDS(a_timestamp& timestamp, int64_t microseconds) {
  // Whole minutes are split off first, so the sum cannot overflow. Adding -20 to 10 microseconds
  // gives -10, hence a carry of -1 minute and 59,999,990 left.
  const FloorDivision carry(timestamp.seconds + microseconds % kMicrosPerMinute, kMicrosPerMinute);
  timestamp.seconds = static_cast<uint32_t>(carry.remainder);
  AddMinutes(timestamp, microseconds / kMicrosPerMinute + carry.quotient);
}

void timestamp_DATEADD(a_date_func_arg part, int32_t amount, a_timestamp& timestamp) {
  switch (part) {
    case kYear:
      return timestamp_ADDYEARS(timestamp, amount);
    case kQuarter:
      return AddMonths(timestamp, int64_t{amount} * kMonthsPerQuarter);
    case kMonth:
      return timestamp_ADDMONTHS(timestamp, amount);
    case kWeek:
      return timestamp_ADDWEEKS(timestamp, amount);
    case kDay:
    case kWeekday:
    case kDayOfYear:
      return timestamp_ADDDAYS(timestamp, amount);
    case kHour:
      return timestamp_ADDHOURS(timestamp, amount);
    case kMinute:
      return timestamp_ADDMINUTES(timestamp, amount);
    case kSecond:
      return timestamp_ADDSECONDS(timestamp, amount);
    case kMillisecond:
      return AddMilliseconds(timestamp, amount);
    case kMicrosecond:
      return timestamp_ADDMICROSECONDS(timestamp, amount);
    // The ISO parts end here and leave the timestamp unchanged.
    default:
      return;
  }
}

a_timestamp_datediff timestamp_YEARS(a_timestamp from, a_timestamp to) {
  return jdatetotime(to.date).year - jdatetotime(from.date).year;
}

a_timestamp_datediff timestamp_MONTHS(a_timestamp from, a_timestamp to) {
  return MonthCount(to) - MonthCount(from);
}

// Counts full spans of seven days. timestamp_DATEDIFF instead subtracts week numbers, so two
// neighbouring days can be a week apart there and 0 here.
a_timestamp_datediff timestamp_WEEKS(a_timestamp from, a_timestamp to) {
  return timestamp_DAYS(from, to) / kDaysPerWeek;
}

a_timestamp_datediff timestamp_DAYS(a_timestamp from, a_timestamp to) {
  return int64_t{jdate_date_component(to.date)} - jdate_date_component(from.date);
}

a_timestamp_datediff timestamp_HOURS(a_timestamp from, a_timestamp to) {
  // Two dates below the mark count full hours, others the hour marks passed: 10:59 to 11:01 is 2 /
  // 60 = 0 here and 11 - 10 = 1 below.
  if (from.date < kBigDateMark && to.date < kBigDateMark) {
    return timestamp_MINUTES(from, to) / kMinutesPerHour;
  }
  return MinuteCount(to.date) / kMinutesPerHour - MinuteCount(from.date) / kMinutesPerHour;
}

a_timestamp_datediff timestamp_MINUTES(a_timestamp from, a_timestamp to) {
  return MinuteCount(to.date) - MinuteCount(from.date);
}

a_timestamp_datediff timestamp_SECONDS(a_timestamp from, a_timestamp to) {
  return MillisecondsBetween(from, to) / kMillisPerSecond;
}

uint32_t timestamp_WEEK(a_timestamp timestamp) {
  // The offset makes the number rise on days with day_of_week 0. If day 0 had weekday 3, days 0 to
  // 3 would be week 0 and day 4 week 1.
  return (jdate_date_component(timestamp.date) + DayOfWeek(0)) / kDaysPerWeek;
}

a_timestamp_datediff timestamp_DATEDIFF(a_date_func_arg part, a_timestamp left, a_timestamp right) {
  switch (part) {
    case kYear:
      return timestamp_YEARS(left, right);
    case kQuarter:
      // Counts quarter boundaries: from March to April is 3 / 3 - 2 / 3 = 1, even from one day to
      // the next.
      return MonthCount(right) / kMonthsPerQuarter - MonthCount(left) / kMonthsPerQuarter;
    case kMonth:
      return timestamp_MONTHS(left, right);
    case kWeek:
      return int64_t{timestamp_WEEK(right)} - timestamp_WEEK(left);
    case kDay:
      return timestamp_DAYS(left, right);
    case kDayOfYear:
      return jdatetotime(right.date).day_of_year - jdatetotime(left.date).day_of_year;
    case kHour:
      return timestamp_HOURS(left, right);
    case kMinute:
      return timestamp_MINUTES(left, right);
    case kSecond:
      return timestamp_SECONDS(left, right);
    case kMillisecond:
      return MillisecondsBetween(left, right);
    case kMicrosecond:
      return MicrosecondsBetween(left, right);
    default:
      return 0;
  }
}

uint32_t timestamp_DATEPART(a_date_func_arg part, a_timestamp timestamp) {
  const datetime time = timestamptotime(timestamp);
  switch (part) {
    case kYear:
      return time.year;
    case kQuarter:
      // Months count from 0 here, so April is 3 / 3 + 1 = 2.
      return time.month / kMonthsPerQuarter + 1;
    case kMonth:
      return time.month + 1;
    case kWeek:
      return WeekOfYear(time);
    case kDay:
      return time.day;
    case kWeekday:
      return time.day_of_week + 1;
    case kDayOfYear:
      return time.day_of_year + 1;
    case kHour:
      return time.hour;
    case kMinute:
      return time.minute;
    case kSecond:
      return time.second;
    case kMillisecond:
      return time.microsecond / kMicrosPerMilli;
    case kMicrosecond:
      // The whole fraction of the second, milliseconds included: .123456 gives 123456 here and 123
      // for kMillisecond.
      return time.microsecond;
    case kIsoWeek:
      return ThursdayOfWeek(timestamp).day_of_year / kDaysPerWeek + 1;
    case kIsoYear:
      return ThursdayOfWeek(timestamp).year;
    case kIsoWeekday:
      return IsoDayOfWeek(jdate_date_component(timestamp.date));
  }
  return 0;
}

a_timestamp_cmp timestamp_CMP(a_timestamp first, a_timestamp second) {
  return timestamp_TOLERABLE_CMP(first, second, 0);
}

a_timestamp_cmp timestamp_TOLERABLE_CMP(a_timestamp first, a_timestamp second, uint32_t tolerance) {
  const int64_t lead = MicrosecondsBetween(second, first);
  if (lead == 0) return TIMESTAMP_CMP_EQUAL;
  // However large the tolerance, the minute counts may differ by at most 1: 10:00:59 and 10:02:00
  // are 61 seconds but 2 minutes apart, so they are never tolerably equal. With tolerance 0 no
  // nonzero lead passes.
  if (std::abs(timestamp_MINUTES(second, first)) <= 1 && std::abs(lead) <= tolerance) {
    return lead > 0 ? TIMESTAMP_CMP_TOLERABLY_NEWER : TIMESTAMP_CMP_TOLERABLY_OLDER;
  }
  return lead > 0 ? TIMESTAMP_CMP_NEWER : TIMESTAMP_CMP_OLDER;
}

}  // namespace admintool
