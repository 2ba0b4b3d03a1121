// The arithmetic of UTF-8 and of UTF-16 surrogates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace admintool {

inline constexpr char32_t kFirstHighSurrogate = 0xD800;
inline constexpr char32_t kFirstLowSurrogate = 0xDC00;
inline constexpr char32_t kFirstSupplementary = 0x10000;
inline constexpr unsigned kSurrogateBits = 10;

constexpr bool IsHighSurrogate(char32_t c) {
  return (c - kFirstHighSurrogate) >> kSurrogateBits == 0;
}
constexpr bool IsLowSurrogate(char32_t c) {
  return (c - kFirstLowSurrogate) >> kSurrogateBits == 0;
}

constexpr char16_t HighSurrogateOf(char32_t c) {
  return kFirstHighSurrogate + ((c - kFirstSupplementary) >> kSurrogateBits);
}
constexpr char16_t LowSurrogateOf(char32_t c) {
  return kFirstLowSurrogate + c % (1 << kSurrogateBits);
}
constexpr char32_t JoinSurrogates(char16_t high, char16_t low) {
  return kFirstSupplementary + ((high - kFirstHighSurrogate) << kSurrogateBits) +
         (low - kFirstLowSurrogate);
}

// A UTF-8 character of several bytes starts with as many one bits, and each following byte is 10
// and six bits of the value.
inline constexpr unsigned kUtf8TrailBits = 6;
inline constexpr uint8_t kUtf8TrailMask = 0x3F;
inline constexpr uint8_t kUtf8TrailMark = 0x80;

// `length` is utf8_length(c).
inline void WriteUtf8(uint8_t* bytes, char32_t c, size_t length) {
  static constexpr uint8_t kLeadMarks[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  for (size_t index = length - 1; index > 0; --index, c >>= kUtf8TrailBits) {
    bytes[index] = kUtf8TrailMark | (c & kUtf8TrailMask);
  }
  bytes[0] = kLeadMarks[length] | c;
}

// `length` is what the character set's attributes give for the first byte. Nothing is checked,
// because stored text that was never valid has to stay readable.
inline char32_t ReadUtf8(const uint8_t* bytes, size_t length) {
  const uint8_t lead = bytes[0];
  if (length == 1 && lead != 0xC0 && lead != 0xC1) return lead;
  char32_t c = lead & kUtf8TrailMask >> (length - 1);
  for (size_t index = 1; index < length; ++index) {
    c = c << kUtf8TrailBits | (bytes[index] & kUtf8TrailMask);
  }
  return c;
}

}  // namespace admintool
