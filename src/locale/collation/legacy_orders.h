// The built-in orders of the legacy collations, which CollationInfo::get_packed_legacy_collation
// looks up. docs/collations.md gives the format.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/bytes.h"

namespace admintool {

// The one entry that is no collation of its own.
inline constexpr std::string_view kLegacyNcharOrderLabel = "10xLegacyNCHAR";

// The zlib stream that holds them all.
ByteView compressed_legacy_collations();
inline size_t compressed_legacy_collations_size() { return compressed_legacy_collations().size(); }

}  // namespace admintool
