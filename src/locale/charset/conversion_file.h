// The installation's optional file of tables between single-byte character sets, "quen.cvf".
// docs/character-sets.md has its layout.
#pragma once

#include <span>

#include "base/bytes.h"
#include "locale/charset/info/charset_info.h"

namespace admintool {

// The destination bytes for the source bytes 0x80 to 0xFF, as a view into `file`. Empty when the
// file is damaged, of another version or does not hold the pair.
ByteView FindConversionFileTable(ByteView file, const CharsetInfo* dest, const CharsetInfo* src);

// The same from the installed file; false also when there is none.
bool read_cvf_conversion_table(std::span<uint8_t, kAsciiValues> upper128, const CharsetInfo* dest,
                               const CharsetInfo* src);

}  // namespace admintool
