// Reading a date and time by a picture.

#include "locale/datetime/clock.h"
#include "locale/datetime/parse.h"
#include "locale/datetime/text/scanner.h"

namespace admintool {
namespace {

constexpr std::string_view kDateSeparators = "-./";
constexpr std::string_view kTimeSeparators = ":.";
constexpr size_t kFractionDigits = 6;
constexpr size_t kMonthNameBytes = 3;
constexpr size_t kMarkerBytes = 2;

// One character of the picture, repeated; letters in either case.
struct Run {
  std::string_view character;
  char letter;  // the first byte, in upper case
  size_t count;

  bool Is(char other, size_t other_count) const { return letter == other && count == other_count; }
};

class PictureParser {
 public:
  PictureParser(DateScanner text, std::string_view picture, unsigned century_cutoff)
      : text_(text), picture_(picture), century_cutoff_(century_cutoff) {}

  std::optional<datetime> Parse() {
    for (SkipSpaces(); !text_.at_end() && !picture_.empty(); SkipSpaces()) {
      if (!ReadField(NextRun())) return std::nullopt;
    }
    text_.SkipBlanks();
    if (!text_.at_end()) return std::nullopt;

    const datetime today = year_ && month_ && day_ ? datetime{} : timenow();
    time_.year = year_.value_or(today.year);
    time_.month = month_.value_or(today.month + 1);
    time_.day = day_.value_or(today.day);
    return time_.Checked();
  }

 private:
  void SkipSpaces() {
    while (text_.TakeOneOf(" \t")) continue;
  }

  Run NextRun() {
    const std::string_view character = text_.characters().First(picture_);
    Run run{character, AsciiToUpper(character.front()), 0};
    while (character.size() == 1 ? StartsWithIgnoreCase(picture_, character)
                                 : picture_.starts_with(character)) {
      picture_.remove_prefix(character.size());
      ++run.count;
    }
    return run;
  }

  bool ReadField(const Run& run) {
    switch (run.letter) {
      case ' ':
        return true;
      case '-':
      case '.':
      case '/':
        return ReadSeparators(run.count);
      case 'Y':
        return ReadYear(run.count);
      case 'M':
        return run.count == kMonthNameBytes ? ReadMonthName()
                                            : run.count == 2 && ReadNumber(month_, 2);
      case 'D':
        return run.count == 2 && ReadNumber(day_, 2);
      case 'H':
        return run.count == 2 && RestOfPictureIsTime() && ReadTime();
      case 'A':
      case 'N':
      case 'S':
        return false;
      default:
        return ReadLiteral(run);
    }
  }

  bool ReadSeparators(size_t count) {
    while (count > 0 && text_.TakeOneOf(kDateSeparators)) --count;
    return count == 0;
  }

  bool ReadNumber(std::optional<int>& field, size_t max_digits) {
    const std::string_view digits = text_.TakeDigits(max_digits);
    if (field || digits.empty()) return false;
    field = DigitsValue(digits);
    return true;
  }

  bool ReadYear(size_t digits) {
    if ((digits != 2 && digits != 4) || !ReadNumber(year_, digits)) return false;
    if (digits == 2) year_ = CompleteYear(*year_, century_cutoff_);
    return true;
  }

  bool ReadMonthName() {
    if (month_) return false;
    month_ = DateScanner(text_).TakeMonth(kMonthNameBytes);
    text_.Skip(kMonthNameBytes);
    return month_.has_value();
  }

  bool ReadLiteral(const Run& run) {
    char room[DateCharacters::kCharacterRoom];
    const std::string_view wanted = text_.characters().ToUpper(run.character, room);
    for (size_t i = 0; i < run.count; ++i) {
      if (!text_.rest().starts_with(wanted)) return false;
      text_.Skip(wanted.size());
    }
    return true;
  }

  // Uses up the picture after "HH". The time is read in the same way whatever stands there.
  bool RestOfPictureIsTime() {
    enum { kHours, kMinutes, kSeconds, kFraction } reached = kHours;
    while (!picture_.empty()) {
      const Run run = NextRun();
      if (run.Is('N', 2) && reached == kHours) {
        reached = kMinutes;
      } else if (run.Is('S', 2) && reached == kMinutes) {
        reached = kSeconds;
      } else if ((run.Is('S', 3) || run.Is('S', kFractionDigits)) && reached == kSeconds) {
        reached = kFraction;
      } else if (!IsAsciiSpace(run.letter) && !run.Is('.', 1) && !run.Is(':', 1) &&
                 !run.Is('A', 2)) {
        return false;
      }
    }
    return true;
  }

  std::string_view ReadTimePart(size_t max_digits) {
    const std::string_view digits = text_.TakeDigits(max_digits);
    if (!digits.empty()) text_.TakeOneOf(kTimeSeparators);
    text_.SkipBlanks();
    return digits;
  }

  bool ReadTime() {
    for (int* field : {&time_.hour, &time_.minute, &time_.second}) {
      *field = DigitsValue(ReadTimePart(2));
    }
    time_.microsecond = FractionValue(ReadTimePart(kFractionDigits));

    const auto marker = text_.TakeMarker(kMarkerBytes);
    const auto hour = marker ? HourWithMarker(time_.hour, *marker) : time_.hour;
    time_.hour = hour.value_or(0);
    return hour.has_value();
  }

  DateScanner text_;
  std::string_view picture_;
  const unsigned century_cutoff_;

  std::optional<int> year_;
  std::optional<int> month_;
  std::optional<int> day_;
  ParsedTime time_;
};

}  // namespace

std::optional<datetime> strtotimefmt_with_century_ex(std::string_view text,
                                                     std::string_view picture,
                                                     const UTCollation* collation,
                                                     unsigned century_cutoff,
                                                     const a_jdate_langstring_set& languages) {
  return PictureParser({text, collation, languages}, picture, century_cutoff).Parse();
}

}  // namespace admintool
