// Which host variable a downloaded column's values go into: the host domain of each column
// domain, the client library's type code of each host domain, and the variable's length.
#pragma once

#include <array>
#include <cstdint>

#include "sync/rows/packed_row.h"

namespace admintool::sync {

inline constexpr uint16_t kZoneTextLength = 33;  // room of a zoned timestamp's text
inline constexpr uint16_t kZoneTextMost = 32;    // characters kept of it
inline constexpr uint16_t kVariableNameLength = 128;

using DomainMap = std::array<a_defined_domain, LAST_DOMAIN>;

// Column domain to host domain; DOMAIN_ANY for a domain that is never bound.
extern const DomainMap defaultDomainMap;

// The type code of a host domain's variables; DT_NOTYPE for DOMAIN_ANY.
uint16_t HostSqlType(a_defined_domain host);

// The `sqllen` of a column's variable: fixed by the host domain, or the column's width; for a
// decimal scale * 256 + precision.
uint32_t HostSqlLength(a_defined_domain column, a_defined_domain host, uint32_t width,
                       uint16_t scale);

}  // namespace admintool::sync
