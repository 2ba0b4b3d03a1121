// The common CRC-32, the one that zlib computes ("abc" gives 0x352441C2), which stored pages carry.
// Where the processor multiplies without carries, it folds 64 bytes at a time and is several
// times faster than zlib's tables; the result is the same bit for bit.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace admintool {

// To continue over a further piece, pass the last result as `previous`.
uint32_t CommonCrc32(ByteView bytes, uint32_t previous = 0);

}  // namespace admintool
