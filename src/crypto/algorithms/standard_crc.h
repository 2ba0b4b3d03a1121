#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace admintool {

// Feeds bytes into the register of the common CRC-32 (ISO 3309), which is not base's CRC32. To get
// that checksum, start with all ones and complement the result.
uint32_t ECrc32Block(uint32_t crc, ByteView data);

}  // namespace admintool
