// Dates and times between the microsecond counts of Value and the calendar's records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbserver/types/value.h"
#include "locale/datetime/date.h"

namespace dbserver {

class TextRules;

inline bool IsMoment(Family family) {
  return family == Family::kTimestamp || family == Family::kTime || family == Family::kZoned;
}

// Whether a timestamp lies in the years 1 to 9999.
bool IsInCalendar(int64_t timestamp);

admintool::datetime ToDateTime(int64_t timestamp);
// The same moment as admintool::timetotimestamp(ToDateTime(timestamp)) gives it, for any timestamp
// but those of the year 0 from 0000-03-01 on, which it gives on their own day rather than on day 0.
admintool::a_timestamp ToTimestamp(int64_t timestamp);
int64_t FromDateTime(const admintool::datetime& time);

// What a clock shows at a moment of any of the three families. A time falls on the first day.
inline int64_t WallClock(const Value& moment) {
  return moment.integer() + moment.zone() * kMicrosPerMinute;
}
inline Value ZonedAt(int64_t wall_clock, int16_t zone) {
  return Value::Zoned(wall_clock - zone * kMicrosPerMinute, zone);
}

// The local time.
int64_t Now();
// Minutes east of UTC at a local time.
int16_t LocalZone(int64_t timestamp);

std::string FormatMoment(const Value& moment, std::string_view picture, const TextRules& text);

}  // namespace dbserver
