/*
 * Breaks the system clock's time down into local time, and works out the local zone's distance
 * from UTC. LocalTime does the breaking down, and the functions for now and today convert a single
 * result of timenow, so their date and time belong to one moment. Conversions between UTC and
 * local time pass through Shifted, with the offset in force at the call, while UTCoffset asks the
 * zone's rules about a given local time.
 */
#include "locale/datetime/clock.h"

#include <algorithm>

#include "base/os/ticks.h"
#include "locale/datetime/arithmetic.h"
#include "locale/datetime/calendar.h"

namespace admintool {

using namespace calendar;

namespace {

constexpr int kTmYearOrigin = 1900;
constexpr int kFirstZoneYear = 1970;
constexpr int kLastZoneYear = 2038;

// A year for which the zone has rules, and whose calendar is that of `year`.
int YearWithZoneRules(int year) {
  if (year >= kFirstZoneYear && year <= kLastZoneYear) return year;
  const int first_weekday = DayOfWeek(DayNumber(std::max(year, 1), 1, 1));
  // The search ends inside the range, since every pairing of leap year and first weekday occurs
  // there. 2040, a leap year that begins on a Sunday, gets 1984.
  int twin = kFirstZoneYear;
  while (IsLeapYear(twin) != IsLeapYear(year) ||
         DayOfWeek(DayNumber(twin, 1, 1)) != first_weekday) {
    ++twin;
  }
  return twin;
}

a_timestamp Shifted(a_timestamp timestamp, int32_t seconds) {
  // A zero timestamp means no date, and a shift would make it look like one. Whole minutes are
  // moved: 19800 seconds give 330.
  if (timestamp != a_timestamp{}) timestamp_ADDMINUTES(timestamp, seconds / kSecondsPerMinute);
  return timestamp;
}

datetime LocalTime(const a_tod_tick& tick) {
  const auto moment = static_cast<time_t>(tick.seconds());
  std::tm local{};
  localtime_r(&moment, &local);

  datetime time;
  // tm_mon and tm_yday count from 0, as datetime does, so the year alone needs an origin added.
  time.year = local.tm_year + kTmYearOrigin;
  time.month = local.tm_mon;
  time.day_of_week = local.tm_wday;
  time.day_of_year = local.tm_yday;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = std::min(local.tm_sec, kSecondsPerMinute - 1);  // a leap second has no place
  time.microsecond = tick.microSeconds() % kMicrosPerSecond;
  return time;
}

}  // namespace

a_timestamp to_timestamp(const a_tod_tick& tick) {
  return tick.ticks() == 0 ? a_timestamp{} : timetotimestamp(LocalTime(tick));
}

datetime timenow() { return LocalTime(a_tod_tick::Now()); }

datetime timetoday() { return jdatetotime(jtoday()); }

a_date jnow() { return timetojdate(timenow()); }

a_date jtoday() { return jdate_DATE(jnow()); }

a_timestamp timestampnow() { return timetotimestamp(timenow()); }

a_timestamp timestampnow_truncated() {
  a_timestamp now = timestampnow();
  truncate_timestamp(now);
  return now;
}

void FindCurrentTime(std::tm& result, TimeLocation location) {
  const auto now = static_cast<time_t>(a_tod_tick::Now().seconds());
  if (location == TL_LOCAL) localtime_r(&now, &result);
  if (location == TL_GLOBAL) gmtime_r(&now, &result);
}

int32_t GetCurrentTimeZoneAdjustment() {
  std::tm local{};
  FindCurrentTime(local, TL_LOCAL);
  // tm_gmtoff includes summer time, so the result can change during the year.
  return static_cast<int32_t>(local.tm_gmtoff);
}

int32_t UTCoffset(const datetime& local) {
  std::tm in_zone{};
  in_zone.tm_year = YearWithZoneRules(local.year) - kTmYearOrigin;
  in_zone.tm_mon = local.month;
  in_zone.tm_mday = local.day;
  in_zone.tm_hour = local.hour;
  in_zone.tm_min = local.minute;
  in_zone.tm_sec = local.second;
  in_zone.tm_isdst = -1;  // for the system to decide
  std::tm in_utc = in_zone;
  // The same fields are read as UTC and as local time. For noon in a zone two hours east, timegm
  // gives a count 7200 seconds above that of mktime. Each call has its own copy, because mktime
  // rewrites its argument.
  return static_cast<int32_t>(timegm(&in_utc) - mktime(&in_zone));
}

a_timestamp timestamp_utc_to_local(a_timestamp utc) {
  return Shifted(utc, GetCurrentTimeZoneAdjustment());
}

a_timestamp timestamp_local_to_utc(a_timestamp local) {
  return Shifted(local, -GetCurrentTimeZoneAdjustment());
}

a_date date_utc_to_local(a_date utc) { return timestamp_utc_to_local({utc, 0}).date; }

a_date date_local_to_utc(a_date local) { return timestamp_local_to_utc({local, 0}).date; }

}  // namespace admintool
