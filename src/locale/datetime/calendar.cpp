/*
 * Turns day numbers into calendar dates, and minute counts into date values and back.
 */
#include "locale/datetime/calendar.h"

#include <algorithm>

namespace admintool::calendar {

datetime DateOfDay(int64_t day_number) {
  datetime date;
  date.day_of_week = DayOfWeek(day_number);
  if (day_number < 1) return date;

  // The dividend is in quarter days, so that average century and year lengths stay whole; `| 3`
  // then moves to the last quarter of the day. Day 1461 gives 5843, which is 3 years with 1460
  // left, or 365 days since March 1: 0004-02-29.
  const FloorDivision centuries(4 * day_number - 1, kDaysPerFourCenturies);
  const FloorDivision years(centuries.remainder | 3, kDaysPerFourYears);
  const int64_t days_since_march = years.remainder / 4;
  const FloorDivision months(5 * days_since_march + 2, kDaysPerFiveMonths);

  // January and February, months 10 and 11 from March, carry into the next year: 10 + 2 gives
  // quotient 1 and remainder 0.
  const FloorDivision month_from_january(months.quotient + 2, kMonthsPerYear);
  const int64_t year = centuries.quotient * 100 + years.quotient + month_from_january.quotient;
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month_from_january.remainder);
  date.day = static_cast<uint8_t>(months.remainder / 5 + 1);
  date.day_of_year = static_cast<uint16_t>(day_number - DayNumber(year, 1, 1));
  return date;
}

int64_t MinuteCount(a_date date) {
  return date < kBigDateMark ? date : int64_t{date & ~kBigDateMark} * kMinutesPerDay;
}

a_date DateOfMinuteCount(int64_t minutes) {
  if (minutes < kBigDateMark) return static_cast<a_date>(std::max<int64_t>(minutes, 0));
  constexpr int64_t kLastDay = ~kBigDateMark;
  return kBigDateMark | static_cast<a_date>(std::min(minutes / kMinutesPerDay, kLastDay));
}

}  // namespace admintool::calendar
