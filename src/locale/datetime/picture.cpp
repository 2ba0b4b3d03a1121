/*
 * Walks the picture from left to right and writes into the caller's buffer until either is used
 * up. A run of one letter is a field that shows part of the time, a name or the zone offset; other
 * characters are copied, except that "+" writes the zone's sign. The writer keeps state from one
 * field to the next: a colon turns "mm" into minutes, a "+" makes hours and minutes those of the
 * zone, and a second "s" field is the fraction. A writer therefore serves one picture only.
 */
#include "locale/datetime/picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "locale/datetime/calendar.h"
#include "locale/datetime/text/characters.h"

namespace admintool {

using namespace calendar;

namespace {

constexpr size_t kFractionDigits = 6;
constexpr size_t kShortNameLength = 3;
// A name of the language resource (at most 255 bytes), and what its change of case may add.
constexpr size_t kMappedNameRoom = 1024;
constexpr std::string_view kImpossible = "ERR";
// Indexed by a field's width: a value fits in that many digits when it is below the entry.
constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000};

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The upper case of a letter. Nothing else becomes a letter.
constexpr char Folded(char byte) { return static_cast<char>(byte & ~('a' - 'A')); }

size_t DigitCount(uint32_t value) {
  size_t count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// A run of one letter, in either case.
class Field {
 public:
  explicit Field(std::string_view picture) {
    size_t length = 1;
    while (length < picture.size() && Folded(picture[length]) == Folded(picture[0])) ++length;
    letters_ = picture.substr(0, length);
  }

  char letter() const { return Folded(letters_[0]); }
  size_t length() const { return letters_.size(); }
  // A single letter counts as padded. Otherwise the first two letters decide: "hh" writes 7 as
  // "07", "Hh" writes it as "7".
  bool pads() const { return length() == 1 || letters_[0] == letters_[1]; }
  bool mixes_case() const { return letters_.find_first_not_of(letters_[0]) != letters_.npos; }
  bool starts_upper() const { return IsAsciiUpper(letters_[0]); }

 private:
  std::string_view letters_;
};

// WriteNext runs only while there is room for at least one byte, and whatever writes more than one
// byte limits itself to room().
class PictureWriter {
 public:
  PictureWriter(const datetime& time, std::span<char> buffer, const a_jdate_langstrings& names,
                const UTCollation* collation, int zone_offset)
      : time_(time),
        names_(names),
        characters_(collation),
        zone_offset_(zone_offset),
        begin_(buffer.data()),
        next_(begin_),
        end_(begin_ + buffer.size()) {}

  size_t Write(std::string_view picture) {
    while (!picture.empty() && next_ != end_) picture.remove_prefix(WriteNext(picture));
    return next_ - begin_;
  }

 private:
  // Writes the field or character at the start of `rest`, and returns its length in the picture.
  size_t WriteNext(std::string_view rest) {
    if (IsAsciiAlpha(rest.front())) {
      const Field field(rest);
      // HasMarkerField searches this, so it must be set before the field is written.
      ahead_ = rest.substr(field.length());
      // A letter that names no field falls through and is copied, so the "T" in "yyyy-mm-ddThh"
      // stands for itself.
      if (WriteField(field)) return field.length();
    } else if (rest.front() == '+') {
      // Nothing clears this flag, so all later hours and minutes are the zone's: with an offset of
      // 330, "+hh:nn" gives "+05:30".
      after_plus_ = true;
      *next_++ = zone_offset_ < 0 ? '-' : '+';
      return 1;
    }
    const std::string_view literal = characters_.First(rest);
    PutWhole(literal);
    // Fields leave this flag alone, so it lasts until the next literal.
    after_colon_ = literal.front() == ':';
    return literal.size();
  }

  // False for a letter that names no field.
  bool WriteField(const Field& field) {
    switch (field.letter()) {
      case 'Y':
        // Three letters ask for the whole year, which does not fit: 2013 becomes "***".
        PutNumber(field.length() <= 2 ? time_.year % 100 : time_.year, field);
        return true;
      case 'M':
        PutMonth(field);
        return true;
      case 'D':
        PutDay(field);
        return true;
      case 'J':
        PutNumber(time_.day_of_year + 1, field);
        return true;
      case 'H':
        PutNumber(Hour(), field);
        return true;
      case 'N':
        PutNumber(Minute(), field);
        return true;
      case 'S':
        wrote_seconds_ ? PutFraction(field) : PutNumber(time_.second, field);
        wrote_seconds_ = true;
        return true;
      case 'I':
        PutNumber(time_.microsecond / kMicrosPerMilli, field);
        return true;
      case 'U':
        PutNumber(time_.microsecond, field);
        return true;
      case 'A':
        seen_marker_ = true;
        PutName(Marker(field), field.length(), field);
        return true;
      case 'P':
        seen_marker_ = true;
        // In the morning the field is taken from the picture but writes nothing.
        if (time_.hour >= kNoon) PutName(names_._pm, field.length(), field);
        return true;
      default:
        // These two are fields that write nothing; any other letter goes back to be copied.
        return field.letter() == 'E' || field.letter() == 'F';
    }
  }

  // Whether the picture has a marker field anywhere. Those before the current field have been met.
  bool HasMarkerField() const {
    if (seen_marker_) return true;
    for (size_t i = 0; i < ahead_.size(); ++i) {
      const char letter = Folded(ahead_[i]);
      if (letter == 'A' || letter == 'P') return true;
      // Steps over a longer character as a whole, so that a trailing byte with the value of "a" or
      // "p" is not taken for a marker.
      if (!DateCharacters::IsAscii(letter)) i += characters_.First(ahead_.substr(i)).size() - 1;
    }
    return false;
  }

  // Widened first, because the absolute value of the lowest int does not fit an int.
  uint32_t ZoneMinutes() const { return static_cast<uint32_t>(std::abs(int64_t{zone_offset_})); }

  uint32_t Hour() const {
    if (after_plus_) return ZoneMinutes() / kMinutesPerHour;
    // Hours 1 to 12 need no search of the picture. With a marker field, 0 is shown as 12 and 13 as
    // 1.
    const bool same_on_both_clocks = time_.hour >= 1 && time_.hour <= kNoon;
    if (same_on_both_clocks || !HasMarkerField()) return time_.hour;
    return time_.hour == 0 ? kNoon : time_.hour - kNoon;
  }

  uint32_t Minute() const { return after_plus_ ? ZoneMinutes() % kMinutesPerHour : time_.minute; }

  std::string_view Marker(const Field& field) const {
    const bool morning = time_.hour < kNoon;
    if (field.length() <= 2) return morning ? names_._am : names_._pm;
    return morning ? names_._ante_meridiem : names_._post_meridiem;
  }

  void PutMonth(const Field& field) {
    const size_t length = field.length();
    if (length <= 2 && after_colon_) return PutNumber(Minute(), field);
    // The month counts from 0 and indexes the name tables below, so a value out of range must stop
    // here.
    if (time_.month >= kMonthsPerYear) return PutCut(kImpossible);
    if (length <= 2) return PutNumber(time_.month + 1, field);
    // Four letters or more take the full name, cut to as many characters: "Mmmm" gives "Sept".
    const auto& names = length == kShortNameLength ? names_._short_months : names_._months;
    PutName(names[time_.month], length, field);
  }

  void PutDay(const Field& field) {
    const size_t length = field.length();
    if (length == 2) return PutNumber(time_.day, field);
    if (time_.day_of_week >= kDaysPerWeek) return PutCut(kImpossible);
    // Sunday is 1.
    if (length == 1) return PutNumber(time_.day_of_week + 1, field);

    const std::string_view short_name = names_._short_days[time_.day_of_week];
    // A run as long as the short name also selects it, for short names that do not have three
    // characters. The size in bytes is at least the number of characters, so the name is not cut.
    if (length == kShortNameLength || characters_.Count(short_name) == length) {
      return PutName(short_name, short_name.size(), field);
    }
    PutName(names_._days[time_.day_of_week], length, field);
  }

  void PutFraction(const Field& field) {
    uint32_t value = time_.microsecond;
    size_t digits = kFractionDigits;
    // Cuts without rounding: 129999 microseconds in "sss" give 129.
    for (; digits > field.length(); --digits) value /= 10;
    if (!field.pads()) {
      // Without padding the trailing zeros go, but one digit stays: 120000 in "Ssssss" gives "12".
      for (; digits > 1 && value % 10 == 0; --digits) value /= 10;
    }
    PutDigits(value, digits);
  }

  void PutNumber(uint32_t value, const Field& field) {
    PutDigits(value, field.pads() ? field.length() : std::min(field.length(), DigitCount(value)));
  }

  // Exactly `width` digits, or asterisks when the value has more.
  void PutDigits(uint32_t value, size_t width) {
    char* const first = next_;
    const size_t stored = std::min(width, room());
    next_ = first + stored;
    if (stored == width && width < std::size(kPowersOfTen) && value < kPowersOfTen[width]) {
      // Two digits at a time: the usual fields fit, and whole.
      size_t i = width;
      for (; i >= 2; i -= 2, value /= 100) {
        std::memcpy(first + i - 2, &kDigitPairs[2 * (value % 100)], 2);
      }
      // An odd width leaves one digit, and the test above ensures that the value is below 10 by
      // now.
      if (i == 1) first[0] = static_cast<char>('0' + value);
      return;
    }
    // Goes through the full width even when the buffer is short, so that the leading digits are
    // the ones kept: 2013 with a width of 4 and room for 2 gives "20". Whatever remains of the
    // value afterwards did not fit the width.
    for (size_t i = width; i-- > 0; value /= 10) {
      if (i < stored) first[i] = static_cast<char>('0' + value % 10);
    }
    if (value != 0) std::fill_n(first, stored, '*');
  }

  // The name's case is mapped as a whole, so that a language's rules for the end of a word hold.
  void PutName(std::string_view name, size_t max_characters, const Field& field) {
    // A missing name shows as zeros: "000" for "mmm".
    if (name.empty()) return PutNumber(0, field);
    name = characters_.Prefix(name, max_characters);
    char mapped[kMappedNameRoom];
    if (!field.mixes_case()) name = characters_.MapCase(name, field.starts_upper(), mapped);
    // Tested after the mapping, since a change of case can change the length in bytes.
    if (name.size() <= room()) return PutCut(name);
    while (!name.empty() && next_ != end_) {
      const std::string_view character = characters_.First(name);
      PutWhole(character);
      name.remove_prefix(character.size());
    }
  }

  // Cuts by bytes, so callers pass only ASCII or text that fits.
  void PutCut(std::string_view text) { next_ += text.copy(next_, room()); }

  // A character that does not fit ends the output.
  void PutWhole(std::string_view character) {
    if (character.size() > room()) {
      // Closing the buffer keeps a later, shorter character from filling the gap.
      end_ = next_;
    } else if (character.size() == 1) {  // the usual case, and too short for memcpy to pay
      *next_++ = character.front();
    } else {
      PutCut(character);
    }
  }

  size_t room() const { return end_ - next_; }

  const datetime time_;
  const a_jdate_langstrings& names_;
  const DateCharacters characters_;
  const int zone_offset_;
  std::string_view ahead_;  // what follows the current field

  char* const begin_;
  char* next_;
  char* end_;

  bool after_colon_ = false;  // whether that was the last character copied
  bool after_plus_ = false;
  bool seen_marker_ = false;
  bool wrote_seconds_ = false;
};

}  // namespace

size_t timetostring_ex(const datetime& time, std::span<char> buffer, std::string_view picture,
                       const a_jdate_langstrings& names, const UTCollation* collation,
                       int zone_offset) {
  return PictureWriter(time, buffer, names, collation, zone_offset).Write(picture);
}

size_t timetostring_nullterm_ex(const datetime& time, std::span<char> buffer,
                                std::string_view picture, const a_jdate_langstrings& names,
                                const UTCollation* collation) {
  if (buffer.empty()) return 0;
  const size_t length =
      timetostring_ex(time, buffer.first(buffer.size() - 1), picture, names, collation);
  buffer[length] = '\0';
  return length;
}

}  // namespace admintool
