#include "base/encoding/crc32.h"

#include <array>

#include "base/bytes.h"

namespace admintool {
namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

// What shifting each value of the top byte out, bit by bit, does to the checksum.
constexpr std::array<uint32_t, 256> kTopByteEffects = [] {
  std::array<uint32_t, 256> effects{};
  for (uint32_t top = 0; top < effects.size(); ++top) {
    uint32_t value = top << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value >> 31) != 0 ? kPolynomial : 0);
    effects[top] = value;
  }
  return effects;
}();

}  // namespace

uint32_t CRC32(const void* data, size_t length, uint32_t previous) {
  uint32_t checksum = previous;
  for (const uint8_t byte : ByteView(static_cast<const uint8_t*>(data), length)) {
    checksum = (checksum << 8) ^ kTopByteEffects[checksum >> 24] ^ byte;
  }
  return ~checksum;
}

}  // namespace admintool
