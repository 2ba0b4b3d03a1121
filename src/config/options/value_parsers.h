// Sizes, percentages and time spans as users write them. Each parser takes a decimal number without
// a sign and tells whether the text was good. It writes `value` even if not: what it had read by
// then, or the type's largest value after an overflow.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text/yes_no.h"

namespace admintool {

// Bytes, optionally with k, m or g. The type's largest value is refused.
bool ParseMemoryValue(std::string_view str, uint32_t& value);
bool ParseBigMemoryValue(std::string_view str, uint64_t& value);

// A number and "p".
bool ParsePercentValue(std::string_view str, int32_t& value);

// Seconds from a number and s, m, h or d; minutes without a unit. Only the first letter of the unit
// is looked at, so "10min" works.
bool ParseTimeValue(std::string_view str, uint32_t& value);

// Seconds from a sum such as "1h30m". Digits at the very end are minutes.
bool ParseTimeValue_MultiFormat(std::string_view str, int32_t& value);

}  // namespace admintool
