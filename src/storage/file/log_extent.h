#pragma once

#include "storage/file/db_file.h"

namespace admintool {

// How much of a transaction-log file is in use.
struct LogExtent {
  a_redo_pos end_pos = 0;  // just behind the last record
  a_physical_page total_pages = 0;
  a_physical_page used_pages = 0;  // the number of the last page with records
  a_page_offset offset = 0;        // of that page's first free byte
  bool partial_page = false;       // the file goes on behind its last whole page
};

// Searches back from the end of the file. False when it meets a page that is damaged or not this
// log's, or when the file ends in part of a page; `used_pages` is then `total_pages`, and the rest
// 0. Reports nothing.
[[nodiscard]] bool GetLogFileInfo(const a_headpage_info& hdi, LogExtent& extent);

}  // namespace admintool
