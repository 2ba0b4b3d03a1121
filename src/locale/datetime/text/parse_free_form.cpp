// Reading a date and time without a picture. A text has a date, a time and a zone, in that order;
// each may be left out, and each collects the numbers that fall to it.

#include <initializer_list>
#include <utility>

#include "locale/datetime/calendar.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/parse.h"
#include "locale/datetime/text/scanner.h"

namespace admintool {

using namespace calendar;

namespace {

using Field = std::optional<int>;

// Gives `value` to the first of the fields that has none.
bool Place(int value, std::initializer_list<Field*> fields) {
  // Zero counts as a value, so a field that was given 0 is not filled again.
  for (Field* field : fields) {
    if (*field) continue;
    *field = value;
    return true;
  }
  return false;
}

// Takes a number of `count` digits off the front.
int Cut(std::string_view& digits, size_t count) {
  // `digits` must hold at least `count` characters, since remove_prefix does not check.
  const int value = DigitsValue(digits.substr(0, count));
  digits.remove_prefix(count);
  return value;
}

void SetDay(ParsedTime& time, int64_t day_number) {
  const datetime date = DateOfDay(day_number);
  time.year = date.year;
  // DateOfDay counts months from 0, ParsedTime from 1.
  time.month = date.month + 1;
  time.day = date.day;
}

// Collects the parts of the date and settles late what they mean: a number goes to a field by the
// order, and may move to the day when a month's name or a long year follows. Resolve then fills
// the gaps and converts weeks and days of the year.
class DatePart {
 public:
  explicit DatePart(a_date_order order) : order_(order) {}

  // The ordinal and the week need no test, because both are accepted only after a year.
  bool empty() const { return !year_ && !month_ && !day_; }
  // A week alone does not complete the date, so the last number of "2013-W05-2" still comes here
  // as its weekday.
  bool complete() const { return (year_ && month_ && day_) || ordinal_ || weekday_; }
  bool only_year() const { return year_ && !month_ && !day_ && !ordinal_ && !week_; }

  bool AddNumber(std::string_view digits) {
    if (week_) return digits.size() == 1 && SetWeekday(DigitsValue(digits));
    switch (digits.size()) {
      case 1:
      case 2:
        return AddShortNumber(digits);
      case 3:
        return AddOrdinal(digits);
      case 4:
        return AddLongYear(digits);
      case 6:  // YYMMDD
      case 7:  // YYYYDDD
      case 8:  // YYYYMMDD
        return AddWholeDate(digits);
      default:
        return false;
    }
  }

  // With MDY, "5 Feb" first has 5 as its month; the name then moves it to the day. This fails for
  // a second name, or when the day is taken as well.
  bool AddMonthName(int month) {
    // A number that was taken for the month must be the day.
    if (month_named_ || week_ || (month_ && !Place(*month_, {&day_}))) return false;
    month_ = month;
    month_named_ = true;
    return true;
  }

  // "nn", or "nnd" with the day of the week.
  bool AddWeek(std::string_view digits) {
    constexpr int kLastWeek = 53;
    if (!only_year() || digits.size() > 3) return false;
    // "053" is cut into week 5 and weekday 3.
    week_ = Cut(digits, std::min<size_t>(digits.size(), 2));
    return *week_ >= 1 && *week_ <= kLastWeek && (digits.empty() || SetWeekday(Cut(digits, 1)));
  }

  // Gives back a number that is all there is of the date, since it has turned out to be an hour.
  Field TakeLoneNumber() {
    // In "3 PM" the 3 has gone to the date. It is handed over and the date emptied, so that
    // Resolve will use today.
    const int count = year_.has_value() + month_.has_value() + day_.has_value();
    if (count != 1 || month_named_ || ordinal_ || week_) return std::nullopt;
    const Field number = year_ ? year_ : month_ ? month_ : day_;
    *this = DatePart(order_);
    return number;
  }

  bool Resolve(unsigned century_cutoff, ParsedTime& time) const {
    if (!year_) {
      const datetime today = timenow();
      time.year = today.year;
      time.month = month_.value_or(today.month + 1);
      // A month's name without a day means its first day: "Feb" is February 1 of this year.
      time.day = day_.value_or(month_named_ ? 1 : today.day);
      return true;
    }
    if (only_year() && has_short_year()) {
      time.year = *year_ * 100;  // a century
      // With YMD, "19" alone gives 1900, while a single digit is refused.
      return year_digits_ == 2;
    }
    time.year = has_short_year() ? CompleteYear(*year_, century_cutoff) : *year_;
    time.month = month_.value_or(1);
    time.day = day_.value_or(1);
    if (time.year == 0) return false;
    // Both replace the month and day set above.
    return week_ ? ResolveWeek(time) : !ordinal_ || ResolveOrdinal(time);
  }

 private:
  bool has_short_year() const { return year_ && year_digits_ <= 2; }

  bool SetWeekday(int weekday) {
    weekday_ = weekday;
    return weekday >= 1 && weekday <= kDaysPerWeek;
  }

  bool AddShortNumber(std::string_view digits) {
    // If the number lands in the day or month instead, the next short number or long year
    // overwrites this.
    if (!year_) year_digits_ = digits.size();  // in case it becomes the year
    const int value = DigitsValue(digits);
    // After a month's name the day comes next in every order: "Feb 5 13" has day 5 and year 13.
    if (month_named_ || order_ == a_date_order::DMY) return Place(value, {&day_, &month_, &year_});
    if (order_ == a_date_order::MDY) return Place(value, {&month_, &day_, &year_});
    return Place(value, {&year_, &month_, &day_});
  }

  bool AddOrdinal(std::string_view digits) {
    // Only a long year can come before it: "2013-045" passes, "13-045" does not.
    return only_year() && !has_short_year() && Place(DigitsValue(digits), {&ordinal_});
  }

  bool AddLongYear(std::string_view digits) {
    // In "5 Feb 2013", the 5 was not the year after all.
    if (year_ && !(has_short_year() && month_named_ && Place(*year_, {&day_}))) return false;
    year_ = DigitsValue(digits);
    year_digits_ = digits.size();
    return true;
  }

  bool AddWholeDate(std::string_view digits) {
    if (!empty()) return false;
    // The year stands first whatever the order. What is left is four digits of month and day, or
    // three of the day of the year: "2013045" is day 45 of 2013.
    year_digits_ = digits.size() == 6 ? 2 : 4;
    year_ = Cut(digits, year_digits_);
    if (digits.size() == 3) return AddOrdinal(digits);
    month_ = Cut(digits, 2);
    day_ = Cut(digits, 2);
    return true;
  }

  bool ResolveOrdinal(ParsedTime& time) const {
    if (*ordinal_ < 1 || *ordinal_ > DaysInYear(time.year)) return false;
    // The day may run past the end of January: January 45 is February 14.
    SetDay(time, DayNumber(time.year, 1, *ordinal_));
    return true;
  }

  // Week 1 holds January 4, so a year's last week ends by January 3.
  bool ResolveWeek(ParsedTime& time) const {
    // The anchor less its weekday is the Sunday before week 1. For "2013-W05-2" the anchor is a
    // Friday, so that Sunday is December 30, and 4 weeks and 2 days later is January 29. Without a
    // weekday, Monday is taken.
    const int64_t anchor = DayNumber(time.year, 1, 4);
    const int64_t day =
        anchor - IsoDayOfWeek(anchor) + (*week_ - 1) * kDaysPerWeek + weekday_.value_or(1);
    if (day >= DayNumber(time.year + 1, 1, 4)) return false;
    SetDay(time, day);
    return true;
  }

  a_date_order order_;
  Field year_;
  size_t year_digits_ = 0;
  Field month_;
  bool month_named_ = false;
  Field day_;
  Field ordinal_;
  Field week_;
  Field weekday_;  // 1 is Monday
};

// Numbers fill the hour, minute, second and fraction in this order. Their ranges are not tested
// here; FreeFormParser::Resolve passes the values on to ParsedTime::Checked.
class TimePart {
 public:
  bool empty() const { return !hour_; }

  // `separator` is the one directly before the number, or 0.
  bool AddNumber(std::string_view digits, char separator) {
    // Once there are seconds, only a fraction may follow, directly after its separator: "10:30:15
    // 20" is refused.
    if (second_) {
      const bool is_fraction = separator == '.' || separator == ',' || separator == ':';
      return is_fraction && Place(FractionValue(digits), {&microsecond_});
    }
    if (digits.size() <= 2) return Place(DigitsValue(digits), {&hour_, &minute_, &second_});
    // Joined digits must open the time: "1030" is 10:30 and "103015" is 10:30:15.
    if (hour_ || (digits.size() != 4 && digits.size() != 6)) return false;
    while (!digits.empty()) Place(Cut(digits, 2), {&hour_, &minute_, &second_});
    return true;
  }

  // As in "10:30:.5".
  bool SkipToFraction() { return hour_ && Place(0, {&second_}); }

  void SetHour(Field hour) { hour_ = hour; }

  bool ApplyMarker(Meridiem marker) {
    // Refuses a second marker.
    if (std::exchange(has_marker_, true)) return false;
    // With hour 0, or no hour yet, AM changes nothing and PM is refused.
    if (hour_.value_or(0) == 0) return marker == Meridiem::kAnte;
    hour_ = HourWithMarker(*hour_, marker);
    return hour_.has_value();
  }

  void Resolve(ParsedTime& time) const {
    time.hour = hour_.value_or(0);
    time.minute = minute_.value_or(0);
    time.second = second_.value_or(0);
    time.microsecond = microsecond_.value_or(0);
  }

 private:
  Field hour_;
  Field minute_;
  Field second_;
  Field microsecond_;
  bool has_marker_ = false;
};

class ZonePart {
 public:
  bool begun() const { return sign_ != 0; }

  // Fails if a zone has already begun.
  bool Begin(int sign) { return std::exchange(sign_, sign) == 0; }
  bool SetUtc() { return Begin(+1) && Place(0, {&hours_}); }

  bool AddNumber(std::string_view digits) {
    // Takes the hours off "0530" and leaves "30" for the minutes. Once there are hours, four
    // digits stay whole and are refused.
    if (digits.size() == 4 && !hours_) hours_ = Cut(digits, 2);
    return digits.size() <= 2 && Place(DigitsValue(digits), {&hours_, &minutes_});
  }

  // Minutes east of UTC; nothing for a zone that is not valid.
  std::optional<int> Resolve() const {
    constexpr int kMostHours = 14;
    if (!begun()) return kNoZoneOffset;
    const int minutes = minutes_.value_or(0);
    // A sign without hours is no zone, but the minutes may be missing. "-05:30" gives -330.
    if (!hours_ || *hours_ > kMostHours || minutes >= kMinutesPerHour) return std::nullopt;
    return sign_ * (*hours_ * kMinutesPerHour + minutes);
  }

 private:
  int sign_ = 0;
  Field hours_;
  Field minutes_;
};

// Hands each number to the zone, the date or the time. The date takes numbers until it is complete
// or until a "T", a number before a colon, a marker or a zone ends it, and the time takes them
// after that. Once a zone has begun, it gets all further numbers.
class FreeFormParser {
 public:
  FreeFormParser(DateScanner text, a_date_order order) : text_(text), date_(order) {}

  std::optional<datetime> Parse(unsigned century_cutoff, int* zone_offset) {
    for (text_.SkipBlanks(); !text_.at_end(); text_.SkipBlanks()) {
      if (!ReadToken()) return std::nullopt;
    }
    const std::optional<int> offset = zone_.Resolve();
    const std::optional<datetime> result = offset ? Resolve(century_cutoff) : std::nullopt;
    if (result && zone_offset) *zone_offset = *offset;
    return result;
  }

 private:
  static constexpr char kNotSeparator = 0;
  static constexpr char kOtherSeparator = '?';  // also stands before the first token

  bool in_date() const { return !date_ended_ && !date_.complete() && !zone_.begun(); }

  bool ReadToken() {
    // Takes over the separator before this token and clears it, so a number or word leaves none
    // behind. Blanks do not clear it.
    const char before = std::exchange(separator_, kNotSeparator);
    if (const std::string_view digits = text_.TakeDigits(); !digits.empty()) {
      return OnNumber(digits, before);
    }
    if (text_.characters().StartsWithLetter(text_.rest())) return ReadWord(before);
    if (text_.TakeOneOf("+")) {
      separator_ = '+';
      return zone_.Begin(+1);
    }
    const std::string_view character = text_.characters().First(text_.rest());
    text_.Skip(character.size());
    const bool has_meaning = std::string_view("-/:.,").find(character) != std::string_view::npos;
    return OnSeparator(has_meaning ? character.front() : kOtherSeparator, before);
  }

  bool ReadWord(char before) {
    const std::string_view word = text_.rest();
    // Looks at the digit before taking the letter, so that "Wed" is left whole for TakeWeekday.
    if (word.size() > 1 && IsAsciiDigit(word[1]) && text_.TakeOneOf("Ww")) {
      return in_date() && date_.AddWeek(text_.TakeDigits());
    }
    if (text_.TakeLoneLetter('Z')) {
      text_.SkipBlanks();
      // Nothing but blanks may follow the "Z".
      return text_.at_end() && zone_.SetUtc();
    }
    if (const auto month = text_.TakeMonth()) return in_date() && date_.AddMonthName(*month);
    if (text_.TakeWeekday()) return true;  // the date decides which day it is
    if (const auto marker = text_.TakeMarker()) return OnMarker(*marker);
    return text_.TakeLoneLetter('T') && OnSeparator('T', before);
  }

  bool OnNumber(std::string_view digits, char before) {
    constexpr size_t kDateDigits = 8;
    constexpr size_t kDateAndTimeDigits = 14;

    // Lets the colon in "10 :30" be seen as well.
    text_.SkipBlanks();
    const bool before_colon = text_.rest().starts_with(':');
    // While the date is open, a "-" could be either its separator or a zone's sign, and the colon
    // after the number settles it. In "2013-02-05:00" the 05 is the zone's hour, and the offset is
    // -300.
    if (before == '-' && before_colon && !zone_.begun()) zone_.Begin(-1);
    if (zone_.begun()) return zone_.AddNumber(digits);

    if (in_date() && digits.size() > kDateDigits) {
      // The digits after the eighth are a number of their own, which begins the time.
      if (digits.size() > kDateAndTimeDigits) return false;
      if (!date_.AddNumber(digits.substr(0, kDateDigits))) return false;
      // "20130205103015" leaves "103015" for the time.
      digits.remove_prefix(kDateDigits);
    } else if (in_date() && !before_colon) {
      return date_.AddNumber(digits);
    }
    // Reached by a number before a colon or after the date; later numbers no longer go to the
    // date.
    date_ended_ = true;
    return time_.AddNumber(digits, before);
  }

  bool OnSeparator(char separator, char before) {
    separator_ = last_separator_ = separator;
    if (before == ':' && separator == '.') return !zone_.begun() && time_.SkipToFraction();
    // Two separators in a row are refused, as is one at the start, where `before` is
    // kOtherSeparator. "T-" passes, because a zone may directly follow the "T".
    if (before != kNotSeparator && !(before == 'T' && separator == '-')) return false;

    if (separator == 'T') date_ended_ = true;
    if (in_date()) return true;
    // After the date a "-" is the sign of a zone, and a "/" has no meaning.
    return separator == '-' ? zone_.Begin(-1) : separator != '/';
  }

  bool OnMarker(Meridiem marker) {
    if (time_.empty()) time_.SetHour(date_.TakeLoneNumber());
    // Without an hour the date stays open, so a marker at the very start does not end it.
    if (!time_.empty()) date_ended_ = true;
    return time_.ApplyMarker(marker);
  }

  std::optional<datetime> Resolve(unsigned century_cutoff) const {
    // Blank text ends here, and so does a lone weekday name or zone.
    if (date_.empty() && time_.empty()) return std::nullopt;
    // Refuses a year that is left open, as in "2013-".
    if (date_.only_year() && last_separator_ == '-') return std::nullopt;

    ParsedTime time;
    time_.Resolve(time);
    if (!date_.Resolve(century_cutoff, time)) return std::nullopt;

    const bool ends_day = !date_.empty() && time.hour == kHoursPerDay && time.minute == 0 &&
                          time.second == 0 && time.microsecond == 0;
    // "2013-12-31 24:00" is midnight of January 1, 2014. The date is checked with hour 0 before
    // the day is added, because the arithmetic on day numbers could turn a day that does not exist
    // into one of the next month.
    if (ends_day) {
      time.hour = 0;
      if (!time.Checked()) return std::nullopt;
      SetDay(time, DayNumber(time.year, time.month, time.day) + 1);
    }
    return time.Checked();
  }

  DateScanner text_;
  DatePart date_;
  TimePart time_;
  ZonePart zone_;
  bool date_ended_ = false;
  char separator_ = kOtherSeparator;  // the token just read, if it was one
  // Unlike separator_, this outlasts the tokens that follow, for the test in Resolve.
  char last_separator_ = kNotSeparator;
};

}  // namespace

std::optional<datetime> strtotime_with_century_ex(std::string_view text, a_date_order order,
                                                  const UTCollation* collation,
                                                  unsigned century_cutoff,
                                                  const a_jdate_langstring_set& languages,
                                                  int* zone_offset) {
  return FreeFormParser({text, collation, languages}, order).Parse(century_cutoff, zone_offset);
}

}  // namespace admintool
