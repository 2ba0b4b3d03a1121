// The families into which the types of values fall.
#pragma once

#include <cstddef>

#include "storage/log_records.h"

namespace admintool {

constexpr bool IsCharacter(a_domain domain) {
  return (domain >= DOMAIN_STRING && domain <= DOMAIN_LONGVARCHAR) || domain == DOMAIN_XML;
}

constexpr bool IsNational(a_domain domain) {
  return domain >= DOMAIN_NSTRING && domain <= DOMAIN_LONGNVARCHAR;
}

constexpr bool IsByteString(a_domain domain) {
  return domain == DOMAIN_BINARY || domain == DOMAIN_LONGBINARY || domain == DOMAIN_ST_GEOMETRY ||
         domain == DOMAIN_VARBINARY;
}

constexpr bool IsBitString(a_domain domain) {
  return domain == DOMAIN_VARBITSTRING || domain == DOMAIN_LONGBITSTRING;
}

constexpr bool IsBinary(a_domain domain) { return IsByteString(domain) || IsBitString(domain); }

// Whether a value can be of any length, and so a long value.
constexpr bool IsString(a_domain domain) {
  return IsCharacter(domain) || IsNational(domain) || IsBinary(domain);
}

// Whether SQL writes a value between quotes.
constexpr bool IsQuoted(a_domain domain) {
  return IsCharacter(domain) || domain == DOMAIN_DATE || domain == DOMAIN_TIMESTAMP ||
         domain == DOMAIN_TIME || domain == DOMAIN_TIMESTAMP_ZONE || domain == DOMAIN_UUID;
}

// Whether a column's length can be declared in characters.
constexpr bool HasDeclaredCharacters(a_domain domain) {
  return (domain >= DOMAIN_STRING && domain <= DOMAIN_VARCHAR) ||
         (domain >= DOMAIN_NSTRING && domain <= DOMAIN_NVARCHAR);
}

// The bytes that a value of the domain takes in the log when they are always the same number; 0
// for the others.
constexpr size_t FixedSize(a_domain domain) {
  switch (domain) {
    case DOMAIN_BIT:
    case DOMAIN_TINY:
      return 1;
    case DOMAIN_S_SHORT:
    case DOMAIN_SHORT:
      return 2;
    case DOMAIN_S_LONG:
    case DOMAIN_RECORD_ID:
    case DOMAIN_LONG:
    case DOMAIN_REAL:
    case DOMAIN_DATE:
      return 4;
    case DOMAIN_S_BIG:
    case DOMAIN_BIG:
    case DOMAIN_DOUBLE:
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIME:
      return 8;
    case DOMAIN_TIMESTAMP_ZONE:
      return 4 + 4 + 2;  // a date, its microseconds and the zone's minutes
    default:
      return 0;
  }
}
inline constexpr size_t kMostFixedSize = 10;

}  // namespace admintool
