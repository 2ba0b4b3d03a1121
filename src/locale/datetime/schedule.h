// Schedule texts, such as "EVERY:01:30" or "WEEKDAY@09:00-17:00,0@11:00PM"; see docs/dates.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "locale/datetime/date.h"
#include "locale/datetime/names.h"

namespace admintool {

class UTCollation;

struct Schedule {
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // An interval: both offsets are its length in minutes, or kInfinite.
  bool is_every = false;
  // Otherwise the minutes until the earliest window opens (0 if it is open), and until it closes.
  uint32_t begin_offset = 0;
  uint32_t end_offset = 0;

  friend bool operator==(const Schedule&, const Schedule&) = default;
};

// Day names are compared under `collation`; null means ASCII, without regard to case.
std::optional<Schedule> parseSchedule(const a_jdate_langstring_set& languages,
                                      const UTCollation* collation, std::string_view text,
                                      a_date now);

// The two scanners below read from the front of `text`. What they read must be followed by one of
// `delimiters`, which they also take, or by the end of the text.

struct TimeWindow {
  uint32_t begin;  // minutes of the day
  uint32_t end;
  bool ended_text;
};

std::optional<TimeWindow> parseTimeWindow(std::string_view& text, std::string_view delimiters);

struct ScannedInt {
  uint32_t value;
  char marker;      // 'a' after "AM", 'p' after "PM", otherwise 0
  char terminator;  // the delimiter, or 0 at the end of the text
};

// Leading blanks are skipped; a "+" counts among the `max_digits` characters.
std::optional<ScannedInt> scanInt(std::string_view& text, std::string_view delimiters,
                                  size_t max_digits, bool allow_marker = false);

}  // namespace admintool
