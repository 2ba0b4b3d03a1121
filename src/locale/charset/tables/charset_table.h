// The character-set rows as constants, for the tables that point at them.
#pragma once

#include "locale/charset/info/charset_info.h"

namespace admintool::charset_tables {

// The rows are in the order of their ids, of which one is not in use.
inline constexpr size_t kUnusedId = 26;

extern const CharsetInfo kCharsets[kCharsetIdLimit - 1];

constexpr const CharsetInfo* RowOf(CharsetId id) {
  const size_t number = static_cast<size_t>(id);
  return &kCharsets[number < kUnusedId ? number : number - 1];
}

}  // namespace admintool::charset_tables
