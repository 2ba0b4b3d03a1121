// The library's own 32-bit checksum, used as a hash. It is NOT the common CRC-32 that zlib
// computes ("abc" gives 0x48FAE09C here), and stored data depends on the difference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace admintool {

constexpr uint32_t InitCRC32() { return 0xFFFFFFFF; }

// To continue over a further piece, pass the complement of the last result as `previous`.
uint32_t CRC32(const void* data, size_t length, uint32_t previous = InitCRC32());

}  // namespace admintool
