#include "storage/file/log_extent.h"

#include <algorithm>
#include <optional>

#include "storage/file/page_io.h"

namespace admintool {
namespace {

// The whole pages, 0 when that cannot be found out. A file that goes on behind them was cut short.
a_physical_page CountPages(const a_headpage_info& hdi, MutableByteView page, bool& partial_page) {
  if (hdi.DB.HasOption(file_option::kRecordedSize)) {
    if (!ReadDBPage(hdi, page, 0, nullptr)) return 0;
    return hdi.ts->GetPageInfo(page)._def.last_known_dbspace_size;
  }
  const int64_t length = _posix_filelength(hdi.file.get());
  partial_page = length > 0 && length % hdi.page_size != 0;
  return static_cast<a_physical_page>(std::clamp<int64_t>(length / hdi.page_size, 0, UINT32_MAX));
}

// The free offset of a sound page of this log. A page may be filled right up to its footer.
std::optional<a_page_offset> ReadFreeOffset(const a_headpage_info& hdi, MutableByteView page,
                                            a_physical_page page_no) {
  if (!ReadDBPage(hdi, page, page_no, nullptr)) return std::nullopt;
  if (GetPageId(hdi, page) != a_page_id{page_no, kLogFile}) return std::nullopt;
  const a_page_offset free = hdi.ts->GetFree(page);
  const a_page_offset empty = hdi.ts->GetLogFreeForEmptyPage();
  if (free < empty || free > empty + hdi.DB.Endpage_offset) return std::nullopt;
  return free;
}

}  // namespace

bool GetLogFileInfo(const a_headpage_info& hdi, LogExtent& extent) {
  PageBuffer page(hdi.page_size);
  bool partial_page = false;
  const a_physical_page count = CountPages(hdi, page, partial_page);
  extent = {.total_pages = count, .used_pages = count, .partial_page = partial_page};
  if (partial_page) return false;

  for (a_physical_page page_no = count; page_no-- > 0;) {
    const std::optional<a_page_offset> free = ReadFreeOffset(hdi, page, page_no);
    if (!free) return false;
    if (*free == hdi.ts->GetLogFreeForEmptyPage() && page_no != 0) continue;
    extent.used_pages = page_no;
    extent.offset = *free;
    extent.end_pos = hdi.DB.Redo_begin + (a_redo_pos{page_no} << hdi.page_bits) + *free;
    return true;
  }
  return false;
}

}  // namespace admintool
