#pragma once

#include <cstdint>

namespace admintool {

// A size in which gfmt writes every finite value without rounding.
inline constexpr int32_t kExactDoubleTextSize = 24;

// Writes a value in at most `size` characters, without a terminator, and returns their number.
//
// The digits are the fewest that read back as the same double, rounded when the size is too small
// for them. The notation is fixed ("12.5", ".5", "1000") unless an exponent ("1.E20", "1.25E-7")
// shows more digits. Gives 0, with the buffer's contents unspecified, when the value does not fit,
// is infinite or is not a number.
int32_t gfmt(char* buffer, int32_t size, double value);

}  // namespace admintool
