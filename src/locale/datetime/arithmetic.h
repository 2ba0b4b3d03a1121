// Moving, subtracting, comparing and taking apart timestamps, as the SQL date functions do.
#pragma once

#include <cstdint>

#include "locale/datetime/date.h"

namespace admintool {

enum class a_date_func_arg : int16_t {
  kYear = 1,
  kMonth = 2,
  kDay = 3,
  kHour = 4,
  kMinute = 5,
  kSecond = 6,
  kWeekday = 7,  // 1 is Sunday
  kQuarter = 8,
  kWeek = 9,  // weeks begin on Sunday
  kDayOfYear = 10,
  kMillisecond = 11,
  kMicrosecond = 12,
  kIsoWeek = 13,
  kIsoYear = 14,
  kIsoWeekday = 15,  // 1 is Monday
};

using a_timestamp_datediff = int64_t;

// Moves `timestamp`. Weekdays and days of the year count as days; the ISO parts move nothing.
// Adding milliseconds drops the digits below a millisecond.
void timestamp_DATEADD(a_date_func_arg part, int32_t amount, a_timestamp& timestamp);

// right - left. Years, quarters, months, weeks, days and minutes count the boundaries crossed;
// hours and seconds count whole units. The day of the year ignores the years. 0 for the weekday and
// the ISO parts.
a_timestamp_datediff timestamp_DATEDIFF(a_date_func_arg part, a_timestamp left, a_timestamp right);

// Months, quarters, weeks and days count from 1.
uint32_t timestamp_DATEPART(a_date_func_arg part, a_timestamp timestamp);

// A day that the new month lacks becomes its last. A result before day 0 is the date value 0.
void timestamp_ADDYEARS(a_timestamp& timestamp, int32_t years);
void timestamp_ADDMONTHS(a_timestamp& timestamp, int32_t months);
void timestamp_ADDWEEKS(a_timestamp& timestamp, int32_t weeks);
void timestamp_ADDDAYS(a_timestamp& timestamp, int32_t days);
void timestamp_ADDHOURS(a_timestamp& timestamp, int32_t hours);
void timestamp_ADDMINUTES(a_timestamp& timestamp, int32_t minutes);
void timestamp_ADDSECONDS(a_timestamp& timestamp, int32_t seconds);
void timestamp_ADDMICROSECONDS(a_timestamp& timestamp, int64_t microseconds);

// Each gives to - from. timestamp_WEEKS counts whole spans of seven days.
a_timestamp_datediff timestamp_YEARS(a_timestamp from, a_timestamp to);
a_timestamp_datediff timestamp_MONTHS(a_timestamp from, a_timestamp to);
a_timestamp_datediff timestamp_WEEKS(a_timestamp from, a_timestamp to);
a_timestamp_datediff timestamp_DAYS(a_timestamp from, a_timestamp to);
a_timestamp_datediff timestamp_HOURS(a_timestamp from, a_timestamp to);
a_timestamp_datediff timestamp_MINUTES(a_timestamp from, a_timestamp to);
a_timestamp_datediff timestamp_SECONDS(a_timestamp from, a_timestamp to);

// The number of the week since day 0.
uint32_t timestamp_WEEK(a_timestamp timestamp);

// How the first of two timestamps stands to the second.
enum a_timestamp_cmp {
  TIMESTAMP_CMP_EQUAL,
  TIMESTAMP_CMP_NEWER,
  TIMESTAMP_CMP_OLDER,
  TIMESTAMP_CMP_TOLERABLY_NEWER,
  TIMESTAMP_CMP_TOLERABLY_OLDER,
};

a_timestamp_cmp timestamp_CMP(a_timestamp first, a_timestamp second);

// `tolerance` is in microseconds, and applies only within the same or adjacent minutes.
a_timestamp_cmp timestamp_TOLERABLE_CMP(a_timestamp first, a_timestamp second, uint32_t tolerance);

}  // namespace admintool
