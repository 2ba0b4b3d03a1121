/*
 * Advances a CRC-32 register one byte at a time through a 256-entry table that is built at compile
 * time.
 */
#include "crypto/algorithms/standard_crc.h"

#include <array>

namespace admintool {
namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320;

constexpr auto kTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? kReflectedPolynomial : 0);
    table[byte] = crc;
  }
  return table;
}();

}  // namespace

uint32_t ECrc32Block(uint32_t crc, ByteView data) {
  // The register goes in and out as it is, so data may be fed in pieces, and empty data changes
  // nothing.
  for (const uint8_t byte : data) crc = crc >> 8 ^ kTable[(crc ^ byte) & 0xFF];
  return crc;
}

}  // namespace admintool
