#include "locale/datetime/text/scanner.h"

#include <utility>

#include "locale/datetime/calendar.h"

namespace admintool {

using namespace calendar;

std::optional<NameMatch> nicontains(std::span<const std::string_view> names, std::string_view text,
                                    const UTCollation* collation) {
  constexpr size_t kShortestMatch = 2;
  const DateCharacters characters(collation);
  for (size_t index = 0; index < names.size(); ++index) {
    const size_t length = characters.Agreement(names[index], text);
    if (length >= kShortestMatch && !characters.StartsWithLetter(text.substr(length))) {
      return NameMatch{static_cast<int>(index), length};
    }
  }
  return std::nullopt;
}

std::optional<int> strtoweekday_ex(std::string_view text, const UTCollation* collation,
                                   const a_jdate_langstring_set& languages) {
  return DateScanner(text, collation, languages).TakeWeekday();
}

void DateScanner::SkipBlanks() {
  while (characters_.StartsWithBlank(rest_)) Skip(characters_.First(rest_).size());
}

bool DateScanner::TakeOneOf(std::string_view characters) {
  if (at_end() || characters.find(rest_.front()) == std::string_view::npos) return false;
  Skip(1);
  return true;
}

std::string_view DateScanner::TakeDigits(size_t max_digits) {
  size_t count = 0;
  while (count < std::min(max_digits, rest_.size()) && IsAsciiDigit(rest_[count])) ++count;
  const std::string_view digits = rest_.substr(0, count);
  Skip(count);
  return digits;
}

bool DateScanner::TakeLoneLetter(char letter) {
  if (at_end() || AsciiToUpper(rest_.front()) != letter) return false;
  if (characters_.StartsWithLetter(rest_.substr(1))) return false;
  Skip(1);
  return true;
}

std::optional<int> DateScanner::TakeName(std::span<const std::string_view> names,
                                         size_t max_bytes) {
  const auto match = nicontains(names, rest_.substr(0, max_bytes), characters_.collation());
  if (!match) return std::nullopt;
  Skip(match->length);
  return match->index;
}

template <typename Names>
std::optional<int> DateScanner::TakeName(Names a_jdate_langstrings::*full,
                                         Names a_jdate_langstrings::*brief, size_t max_bytes) {
  for (const a_jdate_langstrings* language : languages_) {
    if (const auto index = TakeName(language->*full, max_bytes)) return index;
    if (const auto index = TakeName(language->*brief, max_bytes)) return index;
  }
  return std::nullopt;
}

std::optional<int> DateScanner::TakeMonth(size_t max_bytes) {
  const auto index =
      TakeName(&a_jdate_langstrings::_months, &a_jdate_langstrings::_short_months, max_bytes);
  return index ? std::optional(*index + 1) : std::nullopt;
}

std::optional<int> DateScanner::TakeWeekday() {
  return TakeName(&a_jdate_langstrings::_days, &a_jdate_langstrings::_short_days, kAll);
}

std::optional<Meridiem> DateScanner::TakeMarker(size_t max_bytes) {
  for (const a_jdate_langstrings* language : languages_) {
    const std::string_view morning[] = {language->_ante_meridiem, language->_am};
    const std::string_view afternoon[] = {language->_post_meridiem, language->_pm};
    // The two markers of a language may begin alike, so the one that agrees further wins.
    const std::string_view text = rest_.substr(0, max_bytes);
    const auto ante = nicontains(morning, text, characters_.collation());
    const auto post = nicontains(afternoon, text, characters_.collation());
    if (!ante && !post) continue;
    const bool is_post = !ante || (post && post->length > ante->length);
    Skip(is_post ? post->length : ante->length);
    return is_post ? Meridiem::kPost : Meridiem::kAnte;
  }
  if (TakeLoneLetter('A')) return Meridiem::kAnte;
  if (TakeLoneLetter('P')) return Meridiem::kPost;
  return std::nullopt;
}

std::optional<datetime> ParsedTime::Checked() const {
  for (const int field : {month - 1, day, hour, minute, second}) {
    if (!std::in_range<uint8_t>(field)) return std::nullopt;
  }
  if (!std::in_range<uint16_t>(year)) return std::nullopt;

  datetime time;
  time.year = year;
  time.month = month - 1;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  time.microsecond = microsecond;
  if (!validDatetime(time)) return std::nullopt;

  const datetime date = DateOfDay(DayNumber(year, month, day));
  time.day_of_week = date.day_of_week;
  time.day_of_year = date.day_of_year;
  return time;
}

int DigitsValue(std::string_view digits) {
  int value = 0;
  for (const char digit : digits) value = value * 10 + (digit - '0');
  return value;
}

int FractionValue(std::string_view digits) {
  int value = 0;
  int weight = kMicrosPerSecond;
  for (const char digit : digits) value += (digit - '0') * (weight /= 10);
  return value;
}

int CompleteYear(int short_year, unsigned century_cutoff) {
  return short_year + (std::cmp_less(short_year, century_cutoff) ? 2000 : 1900);
}

std::optional<int> HourWithMarker(int hour, Meridiem marker) {
  if (marker == Meridiem::kPost) return hour < kNoon ? hour + kNoon : hour;
  if (hour > kNoon) return std::nullopt;
  return hour % kNoon;
}

}  // namespace admintool
