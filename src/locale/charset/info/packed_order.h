// The five byte tables that describe a character set or a legacy collation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace admintool {

inline constexpr size_t kByteValues = 256;
inline constexpr size_t kAsciiValues = 128;

// The bits of an entry of a_packed_collation_order::flags.
namespace char_attribute {
inline constexpr uint8_t kFollowingBytes = 0x03;  // how many, when this byte begins a character
inline constexpr uint8_t kUnicodeLead = 0x04;     // carried by UTF-8 for other readers of the table
inline constexpr uint8_t kMaybeDigit = 0x08;      // the collation decides from the whole character
inline constexpr uint8_t kMaybeSpace = 0x10;      // likewise
inline constexpr uint8_t kLetter = 0x20;
inline constexpr uint8_t kDigit = 0x40;
inline constexpr uint8_t kSpace = 0x80;
}  // namespace char_attribute

// Each table is indexed by byte value. The layout is also that of stored collation records.
struct a_packed_collation_order {
  uint8_t sensitive[kByteValues];    // sort weight when case matters
  uint8_t insensitive[kByteValues];  // sort weight when it does not
  uint8_t tolower[kByteValues];
  uint8_t toupper[kByteValues];
  uint8_t flags[kByteValues];

  // The bytes in the character that `first_byte` begins.
  constexpr size_t character_size(uint8_t first_byte) const {
    return 1 + (flags[first_byte] & char_attribute::kFollowingBytes);
  }

  bool operator==(const a_packed_collation_order&) const = default;
};
static_assert(sizeof(a_packed_collation_order) == 1280);

}  // namespace admintool
