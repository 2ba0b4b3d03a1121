#include "sync/protocol/wire/password_block.h"

#include <limits>

namespace admintool::sync {

// Each byte is XORed with the top byte of a linear congruential generator that starts from a
// fixed seed. The server knows the same numbers.
void ScramblePasswordBlock(MutableByteView block) {
  constexpr uint32_t kSeed = 0x2545F491;
  constexpr uint32_t kMultiplier = 1664525;
  constexpr uint32_t kIncrement = 1013904223;
  constexpr int kTopByteShift = 24;

  uint32_t state = kSeed;
  for (uint8_t& byte : block) {
    state = state * kMultiplier + kIncrement;
    byte ^= static_cast<uint8_t>(state >> kTopByteShift);
  }
}

std::optional<std::vector<uint8_t>> MakePasswordBlock(std::string_view password) {
  const size_t length = PasswordBlockLength(password.size());
  if (length > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  std::vector<uint8_t> block(length, 0);
  StoreLittle(block.data(), static_cast<uint16_t>(password.size()));
  std::copy(password.begin(), password.end(), block.begin() + sizeof(uint16_t));
  ScramblePasswordBlock(block);
  return block;
}

}  // namespace admintool::sync
