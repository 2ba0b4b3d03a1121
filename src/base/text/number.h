// Integers to and from text, independent of the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace admintool {

// Buffer sizes, terminator included, that hold any value: in any radix, and in radix 10 or above.
inline constexpr size_t kNumberTextSize = 65;
inline constexpr size_t kDecimalTextSize = 21;

// Write the digits (lower case) and a terminator, and return the buffer. A radix outside 2 to 36
// writes an empty text. Only radix 10 writes a sign; any other shows the two's complement.
char* u32toa(uint32_t value, char* buffer, int radix);
char* u64toa(uint64_t value, char* buffer, int radix);
char* i32toa(int32_t value, char* buffer, int radix);
char* i64toa(int64_t value, char* buffer, int radix);

// Read an optional "+" (the signed forms also "-") and digits; white space is not skipped. Radix 0
// takes "0x" as hexadecimal and another leading "0" as octal. `end`, which may be null, receives
// the position after the last digit used. Overflow sets errno to ERANGE and gives the type's
// nearest limit; a bad radix sets EINVAL and gives 0. Otherwise errno is left alone.
uint32_t strtou32(const char* text, const char** end, int radix);
uint64_t strtou64(const char* text, const char** end, int radix);
int32_t strtoi32(const char* text, const char** end, int radix);
int64_t strtoi64(const char* text, const char** end, int radix);

// Reads a size: optional white space, then decimal digits or "0x" and hexadecimal digits, then
//   - "k", "m" or "g" (powers of 1024), when `allow_letters` is set, or
//   - "p" or "%" for at most 100 percent of `percentage_base`, when that is not 0.
// A suffix must end the text. Any other character ends the number, and is a failure only with
// `fail_on_bad_character`. Overflow is a failure. A null text is a success with the value 0.
bool knumber(const char* text, uint64_t& value, uint64_t percentage_base, bool allow_letters,
             bool fail_on_bad_character, const char** next = nullptr);

}  // namespace admintool
