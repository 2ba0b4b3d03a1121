#pragma once

#include <cstdint>

namespace admintool {

// Names an entry of a store for as long as the entry is there.
struct a_v_entry_hdl {
  uint32_t page_index = 0;
  uint32_t entry_index : 13 = 0;  // from 1; 0 names no entry
  uint32_t entry_type : 3 = 0;    // the user's own tag
  uint32_t unused : 16 = 0;

  bool operator==(const a_v_entry_hdl&) const = default;
};
static_assert(sizeof(a_v_entry_hdl) == 8);

}  // namespace admintool
