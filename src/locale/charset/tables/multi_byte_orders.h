// The tables of the multi-byte character sets: binary order, with case for ASCII only. A character
// beyond ASCII counts as a letter, so that it can be part of a name.
#pragma once

#include <initializer_list>

#include "base/text/ascii.h"
#include "locale/charset/info/packed_order.h"

namespace admintool::charset_tables {

struct FirstBytes {
  uint8_t from;
  uint8_t to;
  uint8_t following = 1;
};

constexpr uint8_t AsciiAttributes(char c) {
  if (IsAsciiAlpha(c)) return char_attribute::kLetter;
  if (IsAsciiDigit(c)) return char_attribute::kDigit;
  return IsAsciiSpace(c) ? char_attribute::kSpace : 0;
}

constexpr a_packed_collation_order MultiByteOrder(std::initializer_list<FirstBytes> ranges,
                                                  uint8_t more_attributes = 0) {
  a_packed_collation_order order{};
  for (size_t byte = 0; byte < kByteValues; ++byte) {
    const char c = static_cast<char>(byte);
    order.sensitive[byte] = c;
    order.insensitive[byte] = order.tolower[byte] = AsciiToLower(c);
    order.toupper[byte] = AsciiToUpper(c);
    order.flags[byte] = AsciiAttributes(c);
  }
  for (const FirstBytes& range : ranges) {
    for (size_t byte = range.from; byte <= range.to; ++byte) {
      order.flags[byte] = range.following | char_attribute::kLetter | more_attributes;
    }
  }
  return order;
}

inline constexpr FirstBytes kHalfWidthKatakana = {0xA6, 0xDF, 0};
inline constexpr uint8_t kUndecided = char_attribute::kMaybeDigit | char_attribute::kMaybeSpace;

// The gaps, such as 0xED and 0xEE in Shift-JIS, are part of how stored data was read.
inline constexpr auto kShiftJisOrder =
    MultiByteOrder({{0x81, 0x84}, {0x87, 0x9F}, kHalfWidthKatakana, {0xE0, 0xEA}, {0xF0, 0xFC}});
inline constexpr auto kEucJpOrder =
    MultiByteOrder({{0x8E, 0x8E}, {0x8F, 0x8F, 2}, {0xA1, 0xA8}, {0xB0, 0xFE}});
inline constexpr auto kGb2312Order = MultiByteOrder({{0xA1, 0xFE}});
inline constexpr auto kEucTwOrder =
    MultiByteOrder({{0x8E, 0x8E, 3}, {0xA1, 0xA8}, {0xC2, 0xC2}, {0xC4, 0xFD}});
inline constexpr auto kBig5HkscsOrder = MultiByteOrder({{0x88, 0xFE}});
inline constexpr auto kDoubleByteOrder = MultiByteOrder({{0x81, 0xFE}});
inline constexpr auto kEucKrOrder = MultiByteOrder({{0xA1, 0xAC}, {0xB0, 0xFE}});
inline constexpr auto kUtf8Order = MultiByteOrder({{0xC2, 0xDF}, {0xE0, 0xEF, 2}, {0xF0, 0xF4, 3}},
                                                  kUndecided | char_attribute::kUnicodeLead);
inline constexpr auto kCesu8Order = MultiByteOrder({{0xC2, 0xDF}, {0xE0, 0xEF, 2}}, kUndecided);

}  // namespace admintool::charset_tables
