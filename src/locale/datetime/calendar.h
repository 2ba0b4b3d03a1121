// Calendar rules and day numbers (see date.h), in 64 bits so that no step can overflow.
#pragma once

#include <cstdint>

#include "locale/datetime/date.h"

namespace admintool::calendar {

inline constexpr int kMonthsPerYear = 12;
inline constexpr int kMonthsPerQuarter = 3;
inline constexpr int kDaysPerWeek = 7;
inline constexpr int kHoursPerDay = 24;
inline constexpr int kNoon = 12;
inline constexpr int kMinutesPerHour = 60;
inline constexpr int kMinutesPerDay = kHoursPerDay * kMinutesPerHour;
inline constexpr int kSecondsPerMinute = 60;
inline constexpr int kMicrosPerMilli = 1000;
inline constexpr int kMicrosPerSecond = 1'000'000;
inline constexpr int kMicrosPerMinute = kSecondsPerMinute * kMicrosPerSecond;

inline constexpr int kSunday = 0;
inline constexpr int kSaturday = 6;

// Division that rounds down, so that the remainder is never negative.
struct FloorDivision {
  constexpr FloorDivision(int64_t value, int64_t divisor)
      : quotient(value / divisor - (value % divisor < 0)), remainder(value - quotient * divisor) {}

  int64_t quotient;
  int64_t remainder;
};

constexpr bool IsLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int DaysInYear(int64_t year) { return IsLeapYear(year) ? 366 : 365; }

// `month` is 1 to 12.
constexpr int DaysInMonth(int64_t year, int month) {
  constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

// Counting years from March puts the leap day last. Five months then always have 153 days, four
// years 1461, and four centuries 146097.
inline constexpr int kDaysPerFiveMonths = 153;
inline constexpr int kDaysPerFourYears = 1461;
inline constexpr int kDaysPerFourCenturies = 146097;

// `month` is 1 to 12. A day past the end of the month counts on into the next.
constexpr int64_t DayNumber(int64_t year, int month, int day) {
  const int64_t march_year = month <= 2 ? year - 1 : year;
  const int64_t march_month = month <= 2 ? month + 9 : month - 3;
  return day + (march_month * kDaysPerFiveMonths + 2) / 5 +
         march_year % 100 * kDaysPerFourYears / 4 + march_year / 100 * kDaysPerFourCenturies / 4;
}

// 0 is Sunday.
constexpr int DayOfWeek(int64_t day_number) { return (day_number + 2) % kDaysPerWeek; }

// 1 is Monday, 7 Sunday.
constexpr int IsoDayOfWeek(int64_t day_number) { return (day_number + 1) % kDaysPerWeek + 1; }

// Midnight of a day. Below day 1, only the day of the week is set.
datetime DateOfDay(int64_t day_number);

// Minutes since the start of day 0, for either form of date value.
int64_t MinuteCount(a_date date);

// The inverse: the minute form wherever it fits, else the big form. A count outside the range of
// date values gives the nearest one.
a_date DateOfMinuteCount(int64_t minutes);

}  // namespace admintool::calendar
