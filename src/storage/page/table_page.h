// Table pages: a directory of row offsets, and rows that each begin with a small header.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/page/page_head.h"

namespace admintool {

// Index pages begin in the same way. One 16-bit offset for each row follows, counted from there.
struct ADMINTOOL_ON_DISK a_table_page_head {
  a_page_head head;
  a_page_offset free;
  uint16_t count;
  uint32_t table_id;
};
static_assert(sizeof(a_table_page_head) == 28);

struct a_row_info {
  uint16_t _size = 0;
  uint16_t _hdrsize = 0;
  bool _shadow = false;
  bool _deleted = false;
  bool _continued = false;
  a_page_id _continue_page;
  uint16_t _continue_index = 0;
};

struct RowSlot {
  a_page_offset start = 0;  // as the directory has it
  ByteView row;             // from the row to the end of the page; empty when there is none
};

// Whether a table page in working form is consistent. The row offsets are only checked on a
// `read`. Pages of other types pass.
bool PageVersionFixupEx(ByteView page, bool read);

RowSlot AccessRow(ByteView page, unsigned index);

// Nothing when the header is cut off.
std::optional<a_row_info> GetRowInfo(ByteView row);

}  // namespace admintool
