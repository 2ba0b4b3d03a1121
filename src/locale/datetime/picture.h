// Writes a date and time by a picture such as "yyyy-mm-dd hh:nn:ss.Ssssss". docs/dates.md describes
// the picture language; JDate::Format is the short way to use it.
#pragma once

#include <span>
#include <string_view>

#include "locale/datetime/date.h"
#include "locale/datetime/names.h"

namespace admintool {

class UTCollation;

// Returns the bytes written, without a terminator; what does not fit is cut between characters.
// A null `collation` means ASCII. `zone_offset` is in minutes, for the "+" field.
size_t timetostring_ex(const datetime& time, std::span<char> buffer, std::string_view picture,
                       const a_jdate_langstrings& names, const UTCollation* collation,
                       int zone_offset = 0);

// The same with a terminator, unless the buffer is empty.
size_t timetostring_nullterm_ex(const datetime& time, std::span<char> buffer,
                                std::string_view picture, const a_jdate_langstrings& names,
                                const UTCollation* collation);

}  // namespace admintool
