// The layout constants that the writers and the readers of packed rows must agree on. Internal to
// rows/.
#pragma once

#include <cstdint>

namespace admintool::packed_layout {

// A number is stored in groups of seven bits, lowest first; a set top bit says another follows.
inline constexpr uint8_t kMore = 0x80;
inline constexpr unsigned kGroupBits = 7;
// The most bits that the bit area of one row may hold.
inline constexpr uint32_t kMaxBitIndex = 0xFFFF;

}  // namespace admintool::packed_layout
