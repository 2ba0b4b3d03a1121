// What the two date parsers share: a position in the text, and the rules for finishing a result.
#pragma once

#include <optional>
#include <string_view>

#include "locale/datetime/parse.h"
#include "locale/datetime/text/characters.h"

namespace admintool {

enum class Meridiem { kAnte, kPost };

// Each Take function moves past what it finds, and otherwise stays where it is.
class DateScanner {
 public:
  static constexpr size_t kAll = std::string_view::npos;

  DateScanner(std::string_view text, const UTCollation* collation,
              const a_jdate_langstring_set& languages)
      : rest_(text), characters_(collation), languages_(languages) {}

  const DateCharacters& characters() const { return characters_; }
  std::string_view rest() const { return rest_; }
  bool at_end() const { return rest_.empty(); }

  void Skip(size_t bytes) { rest_.remove_prefix(std::min(bytes, rest_.size())); }
  void SkipBlanks();

  bool TakeOneOf(std::string_view characters);
  std::string_view TakeDigits(size_t max_digits = kAll);
  // An upper-case `letter` in either case, with no letter after it.
  bool TakeLoneLetter(char letter);

  // A name in any of the languages, compared over at most `max_bytes` of the text.
  std::optional<int> TakeMonth(size_t max_bytes = kAll);  // 1 to 12
  std::optional<int> TakeWeekday();                       // 0 is Sunday
  std::optional<Meridiem> TakeMarker(size_t max_bytes = kAll);

 private:
  std::optional<int> TakeName(std::span<const std::string_view> names, size_t max_bytes);
  template <typename Names>
  std::optional<int> TakeName(Names a_jdate_langstrings::*full, Names a_jdate_langstrings::*brief,
                              size_t max_bytes);

  std::string_view rest_;
  DateCharacters characters_;
  const a_jdate_langstring_set& languages_;
};

// A date and time as it was read: any field may still be out of range.
struct ParsedTime {
  int year = 0;
  int month = 1;  // from 1
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;

  // With the day of the week and of the year filled in; nothing unless every field is valid.
  std::optional<datetime> Checked() const;
};

// The value of at most nine digits.
int DigitsValue(std::string_view digits);

// The microseconds of the digits after a decimal point.
int FractionValue(std::string_view digits);

int CompleteYear(int short_year, unsigned century_cutoff);

// The hour on the 24-hour clock; nothing for a morning hour above 12.
std::optional<int> HourWithMarker(int hour, Meridiem marker);

}  // namespace admintool
