// Reads dates and times from text, by a picture or free-form; docs/dates.md lists what is accepted.
// JDate::Parse is the short way to do either.
//
// A null collation means ASCII, without regard to case. A year of one or two digits is in the 2000s
// when it is below the century cutoff, and otherwise in the 1900s.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "locale/datetime/date.h"
#include "locale/datetime/names.h"

namespace admintool {

class UTCollation;

enum class a_date_order { YMD = 1, MDY = 2, DMY = 3 };

inline constexpr unsigned kDefaultCenturyCutoff = 50;

// The zone offset of a text that names no zone.
inline constexpr int kNoZoneOffset = -1;

// The text may end before the picture does. Date fields that it does not give are today's.
std::optional<datetime> strtotimefmt_with_century_ex(std::string_view text,
                                                     std::string_view picture,
                                                     const UTCollation* collation,
                                                     unsigned century_cutoff,
                                                     const a_jdate_langstring_set& languages);

// Reads a date, a time or both. On success `*zone_offset` receives the minutes east of UTC, or
// kNoZoneOffset; the result is not shifted by it.
std::optional<datetime> strtotime_with_century_ex(std::string_view text, a_date_order order,
                                                  const UTCollation* collation,
                                                  unsigned century_cutoff,
                                                  const a_jdate_langstring_set& languages,
                                                  int* zone_offset = nullptr);

// The day of the week (0 is Sunday) whose full or short name begins `text`.
std::optional<int> strtoweekday_ex(std::string_view text, const UTCollation* collation,
                                   const a_jdate_langstring_set& languages);

struct NameMatch {
  int index;
  size_t length;  // bytes of the text
};

// The first name that agrees with the start of `text` for at least two bytes, and up to a point
// where the text ends or has no letter: "Mo" and "Mon," match "Monday", but "Monx" does not.
std::optional<NameMatch> nicontains(std::span<const std::string_view> names, std::string_view text,
                                    const UTCollation* collation);

}  // namespace admintool
