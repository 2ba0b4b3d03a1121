/*
 * Converts between calendar fields, packed date values, timestamps and the database's numbers. On
 * the way in, Midnight turns a calendar date into a date value and picks its form, and AtMinute
 * adds the time of day where the form has room. On the way out, the day and minute components are
 * taken from MinuteCount, which puts both forms on one scale, so callers need not ask which form
 * they hold.
 */
#include "locale/datetime/date.h"

#include "locale/datetime/calendar.h"

namespace admintool {

using namespace calendar;

namespace {

constexpr int kFirstBigFormYear = 7911;
constexpr int kLastValidYear = 9999;

constexpr uint32_t kDatabaseOrigin = DayNumber(1600, 2, 29) * kMinutesPerDay;
static_assert(kDatabaseOrigin == 841'518'720);
// Big-form day n is stored n places after the last minute-form value.
constexpr uint32_t kDatabaseBigFormBase = kBigDateMark - 1 - kDatabaseOrigin;
static_assert(kDatabaseBigFormBase == 3'319'230'847);

a_date Midnight(int64_t year, int month, int day) {
  if (year < 1) return 0;
  const a_date date = DateOfMinuteCount(DayNumber(year, month, day) * kMinutesPerDay);
  // The year decides the form, not the size of the count. 7911-01-01 is day 2889374, or 4160698560
  // minutes, which is still below kBigDateMark, so the big form has to be forced here.
  return year < kFirstBigFormYear ? date : kBigDateMark | jdate_date_component(date);
}

// A big-form date has no room for the time of day.
a_date AtMinute(a_date midnight, uint32_t minute_of_day) {
  return midnight < kBigDateMark ? midnight + minute_of_day : midnight;
}

}  // namespace

a_date jday(int month, int day, int year) { return Midnight(year, month, day); }

a_date jymd(int year, int month, int day) {
  // Counting months from 0 lets the floor division carry the year: month 0 becomes -1, which gives
  // quotient -1 and remainder 11, December of the year before. Widening first keeps the
  // subtraction from overflowing.
  const FloorDivision months(int64_t{month} - 1, kMonthsPerYear);
  return Midnight(year + months.quotient, static_cast<int>(months.remainder) + 1, day);
}

int32_t jday_since_1900(int month, int day, int year) {
  return static_cast<int32_t>(DayNumber(year, month, day) - DayNumber(1900, 1, 1));
}

a_date timetojdate(const datetime& time) {
  // For year 0 jday gives 0, so a time without a date becomes its minute of the day: 10:30 is 630,
  // and jdatetotime reads it back.
  return AtMinute(jday(time.month + 1, time.day, time.year),
                  time.hour * kMinutesPerHour + time.minute);
}

a_timestamp timetotimestamp(const datetime& time) {
  return {timetojdate(time), uint32_t{time.second} * kMicrosPerSecond + time.microsecond};
}

a_timestamp DayTimestamp(int64_t day, int64_t microseconds) {
  constexpr int64_t kFirstBigFormDay = DayNumber(kFirstBigFormYear, 1, 1);
  const a_date date = DateOfMinuteCount(day * kMinutesPerDay);
  // The switch must fall on the same day as in Midnight, or equal moments would get unequal date
  // values. `microseconds` must stay below one day, since further minutes would run into the next.
  const a_date midnight = day < kFirstBigFormDay ? date : kBigDateMark | jdate_date_component(date);
  return {AtMinute(midnight, static_cast<uint32_t>(microseconds / kMicrosPerMinute)),
          static_cast<uint32_t>(microseconds % kMicrosPerMinute)};
}

datetime jdatetotime(a_date date) {
  datetime time = DateOfDay(jdate_date_component(date));
  const uint32_t minute_of_day = jdate_time_component(date);
  time.hour = minute_of_day / kMinutesPerHour;
  time.minute = minute_of_day % kMinutesPerHour;
  return time;
}

datetime timestamptotime(a_timestamp timestamp) {
  datetime time = jdatetotime(timestamp.date);
  time.second = timestamp.seconds / kMicrosPerSecond;
  time.microsecond = timestamp.seconds % kMicrosPerSecond;
  return time;
}

uint32_t jdate_date_component(a_date date) { return MinuteCount(date) / kMinutesPerDay; }

uint32_t jdate_time_component(a_date date) { return MinuteCount(date) % kMinutesPerDay; }

// The minute of a big-form date is 0, so its mark bits survive the subtraction.
a_date jdate_DATE(a_date date) { return date - jdate_time_component(date); }

a_date jdate_from_db(uint32_t stored) {
  // The subtraction wraps for values below the base, and the huge result fails the range test. The
  // base itself gives 0 and is the last minute-form value.
  const uint32_t big_form_day = stored - kDatabaseBigFormBase;
  if (big_form_day >= 1 && big_form_day <= ~kBigDateMark) return kBigDateMark | big_form_day;
  return stored + kDatabaseOrigin;
}

uint32_t jdate_to_db(a_date date) {
  // Dates before the origin wrap too: date 0 is stored as 3453448576, just above the big-form
  // range, and the addition in jdate_from_db wraps it back.
  if (date < kBigDateMark) return date - kDatabaseOrigin;
  return kDatabaseBigFormBase + jdate_date_component(date);
}

a_timestamp mergedatetime(a_timestamp date, a_timestamp time) {
  datetime merged = timestamptotime(time);
  const datetime day = jdatetotime(date.date);
  merged.year = day.year;
  merged.month = day.month;
  merged.day = day.day;
  return timetotimestamp(merged);
}

void truncate_timestamp(a_timestamp& timestamp) {
  timestamp.seconds -= timestamp.seconds % kMicrosPerSecond;
}

bool validDatetime(const datetime& time) {
  // The month is tested before DaysInMonth uses it as a table index.
  return time.year >= 1 && time.year <= kLastValidYear && time.month < kMonthsPerYear &&
         time.day >= 1 && time.day <= DaysInMonth(time.year, time.month + 1) &&
         time.hour < kHoursPerDay && time.minute < kMinutesPerHour &&
         time.second < kSecondsPerMinute;
}

}  // namespace admintool
