// The families into which the types of values fall.
#pragma once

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

}  // namespace admintool
