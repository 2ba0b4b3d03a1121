/*
 * Turns a schedule text into offsets in minutes from `now`. parseSchedule tries the interval and
 * "INFINITE" first and otherwise reads the items one by one: TakeDays reads the head,
 * parseTimeWindow the times, and NextWindow finds the window that is open or opens next. The item
 * with the smallest opening offset wins. The functions that read advance one shared view, so they
 * must be called in the order of the text.
 */
#include "locale/datetime/schedule.h"

#include <algorithm>

#include "locale/datetime/calendar.h"
#include "locale/datetime/text/scanner.h"

namespace admintool {

using namespace calendar;

namespace {

constexpr size_t kIntervalHourDigits = 4;
constexpr uint32_t kLongestMonth = 31;

// The days on which an item's window opens.
struct Days {
  static constexpr unsigned kAll = 0b1111111;
  static constexpr unsigned kMondayToFriday = 0b0111110;
  static constexpr int kLastOfMonth = 0;

  unsigned weekdays = kAll;  // bit 0 is Sunday
  std::optional<int> day_of_month;

  bool Include(int64_t day_number) const {
    if (!day_of_month) return weekdays >> DayOfWeek(day_number) & 1;
    // The last day of a month is the one before a first, whatever the month's length.
    if (*day_of_month == kLastOfMonth) return DateOfDay(day_number + 1).day == 1;
    return DateOfDay(day_number).day == *day_of_month;
  }
};

bool TakeKeyword(std::string_view& text, std::string_view keyword) {
  // The text moves on only after a match, so that callers can try one keyword after another.
  if (!StartsWithIgnoreCase(text, keyword)) return false;
  text.remove_prefix(keyword.size());
  return true;
}

std::optional<Days> TakeDayName(std::string_view& text, const a_jdate_langstring_set& languages,
                                const DateCharacters& characters) {
  for (const a_jdate_langstrings* language : languages) {
    for (int weekday = kSunday; weekday <= kSaturday; ++weekday) {
      for (const auto name : {language->_days[weekday], language->_short_days[weekday]}) {
        if (name.empty() || !characters.StartsWith(text, name)) continue;
        // The "@" must follow at once, so a short name that merely begins a longer word is not
        // taken.
        if (!text.substr(name.size()).starts_with('@')) continue;
        text.remove_prefix(name.size() + 1);
        return Days{1u << weekday};
      }
    }
  }
  return std::nullopt;
}

// An item's head, with its "@".
std::optional<Days> TakeDays(std::string_view& text, const a_jdate_langstring_set& languages,
                             const DateCharacters& characters) {
  if (TakeKeyword(text, "EVERYDAY@")) return Days{};
  if (TakeKeyword(text, "WEEKDAY@")) return Days{Days::kMondayToFriday};
  if (const auto named = TakeDayName(text, languages, characters)) return named;

  const auto day = scanInt(text, "@", 2);
  // At the end of the text the terminator is 0, so a number without "@" is refused too. The upper
  // limit matters to NextWindow, whose search would never end for a day that no month has.
  if (!day || day->terminator != '@' || day->value > kLongestMonth) return std::nullopt;
  return Days{Days::kAll, day->value};
}

// "h:mm" with an optional marker; the value is the minute of the day.
std::optional<ScannedInt> TakeTime(std::string_view& text, std::string_view delimiters) {
  const auto hours = scanInt(text, ":", 2);
  if (!hours || hours->terminator != ':') return std::nullopt;
  auto time = scanInt(text, delimiters, 2, true);
  if (!time || time->value >= kMinutesPerHour) return std::nullopt;

  uint32_t hour = hours->value;
  if (time->marker ? hour < 1 || hour > kNoon : hour > kHoursPerDay) return std::nullopt;
  // The remainder makes 12 AM hour 0 and 12 PM hour 12. "11:00PM" is 11 + 12 = 23, hence minute
  // 1380.
  if (time->marker) hour = hour % kNoon + (time->marker == 'p' ? kNoon : 0);
  time->value += hour * kMinutesPerHour;
  return time;
}

// The first window that has not closed. A window is open in its last minute too, unless it runs
// over midnight.
Schedule NextWindow(const Days& days, const TimeWindow& window, int64_t now) {
  // "22:00-02:00" is 1320 to 120 and becomes 1320 to 1560.
  int64_t end = window.end;
  while (end < window.begin) end += kMinutesPerDay;
  const int64_t last_open_minute = end == window.end ? end : end - 1;

  // The division yields a day at or before the right one, and the loop goes on from there. At
  // 10:00 on day 10 (minute 15000) the window 09:00-17:00 starts the search at day 9, which has
  // closed, and day 10 gives the offsets 0 and 420. Counting from the closing minute also finds
  // yesterday's window when it runs over midnight.
  int64_t day = std::max<int64_t>((now - last_open_minute) / kMinutesPerDay, 0);
  while (day * kMinutesPerDay + last_open_minute < now || !days.Include(day)) ++day;

  const int64_t midnight = day * kMinutesPerDay - now;
  return {false, static_cast<uint32_t>(std::max<int64_t>(midnight + window.begin, 0)),
          static_cast<uint32_t>(midnight + end)};
}

std::optional<Schedule> ParseInterval(std::string_view text) {
  const auto hours = scanInt(text, ":", kIntervalHourDigits);
  // The terminator of the hours needs no test: if the text ends there, this scan finds no digits.
  // "01:30" gives 90.
  const auto minutes = hours ? scanInt(text, "", 2) : std::nullopt;
  if (!minutes) return std::nullopt;
  const uint32_t length = hours->value * kMinutesPerHour + minutes->value;
  return Schedule{true, length, length};
}

}  // namespace

std::optional<ScannedInt> scanInt(std::string_view& text, std::string_view delimiters,
                                  size_t max_digits, bool allow_marker) {
  constexpr size_t kMostDigits = 9;  // what DigitsValue can hold
  // Works on a copy, so that a failed scan leaves `text` as it was.
  std::string_view rest = text;
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);
  const size_t sign = TakeKeyword(rest, "+");
  const std::string_view digits = rest.substr(0, rest.find_first_not_of("0123456789"));
  if (digits.empty() || sign + digits.size() > max_digits || digits.size() > kMostDigits) {
    return std::nullopt;
  }
  rest.remove_prefix(digits.size());

  ScannedInt result{static_cast<uint32_t>(DigitsValue(digits)), 0, 0};
  if (allow_marker)
    result.marker = TakeKeyword(rest, "AM") ? 'a' : TakeKeyword(rest, "PM") ? 'p' : 0;
  if (!rest.empty()) {
    // With no delimiters, only the end of the text is accepted.
    if (delimiters.find(rest.front()) == std::string_view::npos) return std::nullopt;
    result.terminator = rest.front();
    rest.remove_prefix(1);
  }
  text = rest;
  return result;
}

std::optional<TimeWindow> parseTimeWindow(std::string_view& text, std::string_view delimiters) {
  const auto begin = TakeTime(text, std::string(delimiters) + '-');
  // A lone time is its own end: "11:00PM" begins and ends at 1380. On failure `text` may already
  // have moved past what was read.
  const auto end = begin && begin->terminator == '-' ? TakeTime(text, delimiters) : begin;
  if (!end) return std::nullopt;
  return TimeWindow{begin->value, end->value, end->terminator == 0};
}

std::optional<Schedule> parseSchedule(const a_jdate_langstring_set& languages,
                                      const UTCollation* collation, std::string_view text,
                                      a_date now) {
  if (TakeKeyword(text, "EVERY:")) return ParseInterval(text);
  if (EqualsIgnoreCase(text, "INFINITE")) {
    return Schedule{true, Schedule::kInfinite, Schedule::kInfinite};
  }

  const DateCharacters characters(collation);
  std::optional<Schedule> earliest;
  for (;;) {
    const auto days = TakeDays(text, languages, characters);
    const auto window = days ? parseTimeWindow(text, ",") : std::nullopt;
    // One bad item refuses the whole text, and so does a trailing comma, because an empty item
    // follows it.
    if (!window) return std::nullopt;
    const Schedule next = NextWindow(*days, *window, MinuteCount(now));
    // On a tie the earlier item stays, so of two open windows the first in the text gives the end
    // offset.
    if (!earliest || next.begin_offset < earliest->begin_offset) earliest = next;
    if (window->ended_text) return earliest;
  }
}

}  // namespace admintool
