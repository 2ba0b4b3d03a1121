// The characters and tables of the single-byte character sets.
#pragma once

#include "base/text/ascii.h"
#include "locale/charset/info/packed_order.h"

namespace admintool::charset_tables {

struct CodePage {
  // Two hexadecimal digits for each byte value.
  using HexTable = const char (&)[2 * kByteValues + 1];

  // References to arrays keep the lengths in the types, so a literal with a digit or character too
  // many or too few does not compile.
  constexpr CodePage(const char16_t (&characters)[kAsciiValues + 1], HexTable sensitive,
                     HexTable insensitive, HexTable lower, HexTable upper, HexTable flags)
      : upper128(characters) {
    Decode(sensitive, order.sensitive);
    Decode(insensitive, order.insensitive);
    Decode(lower, order.tolower);
    Decode(upper, order.toupper);
    Decode(flags, order.flags);
  }

  static constexpr void Decode(const char* hex, uint8_t (&table)[kByteValues]) {
    for (uint8_t& entry : table) {
      // The high half comes first: the digits 4 and 1 give 4 << 4 | 1 = 65.
      entry = HexDigitValue(hex[0]) << 4 | HexDigitValue(hex[1]);
      hex += 2;
    }
  }

  // Points at the constructor's argument without copying it, so that array must outlive this
  // object.
  const char16_t* upper128;
  a_packed_collation_order order{};
};

#include "locale/charset/tables/code_pages.inc"

}  // namespace admintool::charset_tables
