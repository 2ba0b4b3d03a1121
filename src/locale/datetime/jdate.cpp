/*
 * Writes and reads dates with the names of a set of languages. JDateBase holds pointers to the
 * names and passes them, with the collation and conventions, to the formatting and parsing
 * functions. JDate adds a set of its own, which Init fills from the language resource and Fini
 * empties, with English behind it. The length of the longest name is cached, so recompute_longest
 * must follow every change to the names.
 */
#include "locale/datetime/jdate.h"

#include <algorithm>

#include "locale/datetime/picture.h"
#include "locale/datetime/text/characters.h"
#include "locale/messages/lang_string.h"
#include "messages/datetime.h"

namespace admintool {
namespace {

using namespace msg;

// Init fills the name arrays by position, so the order of these tables matters: Sunday and January
// come first, as in datetime's day_of_week and month.
constexpr uint32_t kDayIds[] = {kSunday,   kMonday, kTuesday, kWednesday,
                                kThursday, kFriday, kSaturday};
constexpr uint32_t kShortDayIds[] = {kSundayShort,   kMondayShort, kTuesdayShort, kWednesdayShort,
                                     kThursdayShort, kFridayShort, kSaturdayShort};
constexpr uint32_t kMonthIds[] = {kJanuary, kFebruary, kMarch,     kApril,   kMay,      kJune,
                                  kJuly,    kAugust,   kSeptember, kOctober, kNovember, kDecember};
constexpr uint32_t kShortMonthIds[] = {
    kJanuaryShort, kFebruaryShort, kMarchShort,     kAprilShort,   kMayShort,      kJuneShort,
    kJulyShort,    kAugustShort,   kSeptemberShort, kOctoberShort, kNovemberShort, kDecemberShort};

size_t Longest(std::span<const std::string_view> names) {
  size_t longest = 0;
  for (const std::string_view name : names) longest = std::max(longest, name.size());
  return longest;
}

size_t LongestName(const a_jdate_langstrings& names) {
  return std::max({Longest(names._days), Longest(names._short_days), Longest(names._months),
                   Longest(names._short_months), names._ante_meridiem.size(),
                   names._post_meridiem.size(), names._am.size(), names._pm.size()});
}

}  // namespace

JDate OSJDate(&OSCollation);

void JDateBase::SetStrings(std::span<const a_jdate_langstrings* const> languages) {
  // Only pointers are copied, so names loaded later into the same objects are seen here.
  languages_._nlang = std::min(languages.size(), a_jdate_langstring_set::kMaxLanguages);
  std::copy_n(languages.begin(), languages_._nlang, languages_._lang);
  recompute_longest();
}

void JDateBase::recompute_longest() {
  longest_date_string_ = 0;
  for (const a_jdate_langstrings* language : languages_) {
    longest_date_string_ = std::max(longest_date_string_, LongestName(*language));
  }
}

const a_jdate_langstrings& JDateBase::names() const {
  for (const a_jdate_langstrings* language : languages_) {
    // The first month's name stands for the whole set: if it is empty, the language counts as not
    // loaded. In a JDate before Init this leads to English.
    if (!language->_months.front().empty()) return *language;
  }
  return JDT_english_langstrings;
}

std::string JDateBase::Format(const datetime& time, std::string_view picture,
                              int zone_offset) const {
  // Most fields are no longer than their picture. A result within one character of the end may
  // have been cut.
  constexpr size_t kSlack = DateCharacters::kCharacterRoom;
  std::string text;
  for (size_t size = picture.size() + kSlack;; size *= 2) {
    text.resize(size);
    // The function writes into `text` and returns the length, to which the string is then cut. If
    // fewer than kSlack bytes are left over, the loop starts again with twice the room.
    text.resize(timetostring_ex(time, text, picture, names(), collation_, zone_offset));
    if (text.size() + kSlack <= size) return text;
  }
}

std::optional<datetime> JDateBase::Parse(std::string_view text, int* zone_offset) const {
  // Reading gets the whole set of languages, whereas Format writes with just one.
  return strtotime_with_century_ex(text, date_order_, collation_, century_cutoff_, languages_,
                                   zone_offset);
}

std::optional<datetime> JDateBase::Parse(std::string_view text, std::string_view picture) const {
  return strtotimefmt_with_century_ex(text, picture, collation_, century_cutoff_, languages_);
}

JDate::JDate(const UTCollation* collation) : JDateBase(collation) {
  // The object's own names come first, so names() prefers them once loaded. The base keeps a
  // pointer to this member, which is why a JDate cannot be copied.
  const a_jdate_langstrings* const languages[] = {&own_names_, &JDT_english_langstrings};
  SetStrings(languages);
}

void JDate::Init(const UTLangStringBase& strings) {
  Fini();
  const auto load = [&](uint32_t id) -> std::string_view {
    // The name arrays hold views into these strings. List nodes never move, so earlier views stay
    // valid as more texts are added; in a growing vector they could dangle.
    return texts_.emplace_front(strings.GetString(id));
  };
  std::ranges::transform(kDayIds, own_names_._days.begin(), load);
  std::ranges::transform(kShortDayIds, own_names_._short_days.begin(), load);
  std::ranges::transform(kMonthIds, own_names_._months.begin(), load);
  std::ranges::transform(kShortMonthIds, own_names_._short_months.begin(), load);
  own_names_._ante_meridiem = load(kAnteMeridiem);
  own_names_._post_meridiem = load(kPostMeridiem);
  own_names_._am = load(kAnteMeridiemShort);
  own_names_._pm = load(kPostMeridiemShort);
  recompute_longest();
}

void JDate::Fini() {
  // The views go before the strings they refer to. With the names empty, names() falls back to
  // English, and Init can load afresh.
  own_names_ = {};
  texts_.clear();
  recompute_longest();
}

}  // namespace admintool
