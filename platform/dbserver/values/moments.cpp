#include "dbserver/values/moments.h"

#include "dbserver/values/text_rules.h"
#include "locale/datetime/calendar.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/picture.h"

namespace dbserver {
namespace {

namespace calendar = admintool::calendar;

constexpr int64_t kFirstDay = calendar::DayNumber(1, 1, 1);
constexpr int64_t kDayCount = calendar::DayNumber(10000, 1, 1) - kFirstDay;
// 0000-03-01, the first day that a date value can hold.
constexpr int64_t kFirstNumberedDay = 1;
static_assert(calendar::DayNumber(0, 3, 1) == kFirstNumberedDay);
// No field of a picture writes more than this for each of its letters.
constexpr size_t kMaxGrowth = 8;

}  // namespace

bool IsInCalendar(int64_t timestamp) {
  return timestamp >= 0 && timestamp < kDayCount * kMicrosPerDay;
}

admintool::datetime ToDateTime(int64_t timestamp) {
  const calendar::FloorDivision days(timestamp, kMicrosPerDay);
  admintool::datetime time = calendar::DateOfDay(kFirstDay + days.quotient);
  time.hour = days.remainder / kMicrosPerHour;
  time.minute = days.remainder % kMicrosPerHour / kMicrosPerMinute;
  time.second = days.remainder % kMicrosPerMinute / kMicrosPerSecond;
  time.microsecond = days.remainder % kMicrosPerSecond;
  return time;
}

// The calendar's years take the short way, which every logged moment goes. So do the last days
// of the year 0, where the UTC instant of a zoned moment early on 0001-01-01 east of UTC lies: the
// calendar date of a year 0 is no date, which would log such a moment on day 0, another moment.
admintool::a_timestamp ToTimestamp(int64_t timestamp) {
  const calendar::FloorDivision days(timestamp, kMicrosPerDay);
  const int64_t day = kFirstDay + days.quotient;
  if (day < kFirstNumberedDay || day >= kFirstDay + kDayCount) {
    return admintool::timetotimestamp(ToDateTime(timestamp));
  }
  return admintool::DayTimestamp(day, days.remainder);
}

int64_t FromDateTime(const admintool::datetime& time) {
  return (calendar::DayNumber(time.year, time.month + 1, time.day) - kFirstDay) * kMicrosPerDay +
         time.hour * kMicrosPerHour + time.minute * kMicrosPerMinute +
         time.second * kMicrosPerSecond + time.microsecond;
}

int64_t Now() { return FromDateTime(admintool::timenow()); }

int16_t LocalZone(int64_t timestamp) {
  return static_cast<int16_t>(admintool::UTCoffset(ToDateTime(timestamp)) /
                              calendar::kSecondsPerMinute);
}

std::string FormatMoment(const Value& moment, std::string_view picture, const TextRules& text) {
  std::string result(picture.size() * kMaxGrowth, '\0');
  result.resize(admintool::timetostring_ex(ToDateTime(WallClock(moment)), result, picture,
                                           admintool::JDT_english_langstrings,
                                           &text.collation(Family::kText), moment.zone()));
  return result;
}

}  // namespace dbserver
