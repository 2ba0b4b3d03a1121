// Bits kept in 32-bit words, lowest bit first: what a_set and BitSet have in common.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>

namespace admintool::bit_words {

inline constexpr uint32_t kWordBits = 32;

constexpr uint32_t WordOf(uint32_t bit) { return bit / kWordBits; }
constexpr uint32_t MaskOf(uint32_t bit) { return uint32_t{1} << (bit % kWordBits); }

// Words beyond the stored ones are zero.
inline uint32_t WordAt(std::span<const uint32_t> words, size_t index) {
  return index < words.size() ? words[index] : 0;
}

// The first bit at or after `start` that is set once its word is XORed with `invert`.
inline std::optional<uint32_t> FindFrom(std::span<const uint32_t> words, uint32_t start,
                                        uint32_t invert = 0) {
  uint32_t wanted = ~(MaskOf(start) - 1);
  for (uint32_t index = WordOf(start); index < words.size(); ++index) {
    const uint32_t bits = (words[index] ^ invert) & wanted;
    if (bits != 0) return index * kWordBits + static_cast<uint32_t>(std::countr_zero(bits));
    wanted = UINT32_MAX;
  }
  return std::nullopt;
}

}  // namespace admintool::bit_words
