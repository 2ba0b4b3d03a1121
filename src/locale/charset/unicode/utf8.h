// Single UTF-8 characters, for code that handles the encoding by hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace admintool {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;
inline constexpr char16_t kReplacementCharacter = 0xFFFD;
inline constexpr size_t kMaxUtf8Length = 4;

// The bytes that a character takes; 0 for a value that is no code point.
constexpr size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return c <= kMaxCodePoint ? 4 : 0;
}

// Writes as many bytes of the character as fit, and returns its full length.
size_t utf8_encode(MutableByteView dest, char32_t c);

// Reads the first character of `src` and returns its length. Like the converters it is lenient: a
// byte that begins no character stands for itself, and the following bytes are not checked. A
// character that `src` cuts off gives 0 in `c` and the size of `src`.
size_t utf8_decode(ByteView src, char32_t& c);

}  // namespace admintool
