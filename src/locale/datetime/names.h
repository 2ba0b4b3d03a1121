// The names of days and months, and the AM and PM markers, in one or several languages.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace admintool {

// Refers to texts that others own. An empty name is a missing one.
struct a_jdate_langstrings {
  std::array<std::string_view, 7> _days;  // from Sunday
  std::array<std::string_view, 7> _short_days;
  std::array<std::string_view, 12> _months;
  std::array<std::string_view, 12> _short_months;
  std::string_view _ante_meridiem;
  std::string_view _post_meridiem;
  std::string_view _am;
  std::string_view _pm;
};

inline constexpr a_jdate_langstrings JDT_english_langstrings = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    "am",
    "pm",
    "am",
    "pm"};

// The languages in which a parser looks for a name, in order.
struct a_jdate_langstring_set {
  static constexpr size_t kMaxLanguages = 3;

  const a_jdate_langstrings* const* begin() const { return _lang; }
  const a_jdate_langstrings* const* end() const { return _lang + _nlang; }

  size_t _nlang = 0;
  const a_jdate_langstrings* _lang[kMaxLanguages] = {};
};

}  // namespace admintool
