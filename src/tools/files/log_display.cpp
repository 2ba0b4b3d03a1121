#include "tools/files/log_display.h"

#include <charconv>
#include <string>

#include "locale/messages/output.h"
#include "messages/file_tools.h"
#include "messages/storage.h"
#include "storage/file/log_extent.h"

namespace admintool {
namespace {

// As "12.50%", whatever the host program's locale.
std::string Percentage(uint64_t part, uint64_t whole) {
  char text[sizeof "100.00"];
  const double share = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  char* end = std::to_chars(text, std::end(text), share, std::chars_format::fixed, 2).ptr;
  return std::string(text, end) + '%';
}

}  // namespace

void DisplayOffsetInfo(const a_headpage_info& hdi, ByteView defpage, MSG_CALLBACK msgrtn) {
  const auto show = [msgrtn](uint32_t id, a_redo_pos position) {
    MessageByID(msgrtn, id, RedoPosToString(position));
  };
  const auto show_if_set = [&show](uint32_t id, a_redo_pos position) {
    if (position != kNoRedoPos) show(id, position);
  };

  const a_dezudid_vars& header = hdi.DB;
  show(msg::kShowLogStart, header.Redo_begin);
  if (header.LTM_trunc != kNoRedoPos || header.Generation != 0) {
    MessageByID(msgrtn, msg::kShowGeneration, header.Generation);
  }
  show_if_set(msg::kShowTransferTruncation, header.LTM_trunc);
  show_if_set(msg::kShowTransferSent, header.LTM_sent);
  show_if_set(msg::kShowRemoteTruncation, header.Remote_trunc);
  show_if_set(msg::kShowSyncTruncation, header.DBSync_trunc);

  const a_redo_pos redo_page = GetRedoLogPageId(hdi, defpage)._page_no;
  show(msg::kShowCurrentOffset, (redo_page << hdi.page_bits) + hdi.ts->redo_offset(defpage));
}

void DisplayLogFile(const a_headpage_info& hdi, std::string_view name, MSG_CALLBACK msgrtn,
                    MSG_CALLBACK errorrtn) {
  MessageByID(msgrtn, msg::kLogFileName, name);
  MessageByID(msgrtn, msg::kLogFileVersion, hdi.DB.Version);
  MessageByID(msgrtn, msg::kLogFileStart, RedoPosToString(hdi.DB.Redo_begin));

  LogExtent extent;
  if (!GetLogFileInfo(hdi, extent)) {
    const a_redo_pos partial = hdi.DB.Redo_begin + a_redo_pos{extent.total_pages} * hdi.page_size;
    if (extent.partial_page) {
      MessageByID(errorrtn, msg::kLogPartialPage, name, RedoPosToString(partial));
    } else {
      MessageByID(errorrtn, msg::kLogIsDamaged);
    }
    return;
  }
  const uint64_t total = uint64_t{extent.total_pages} * hdi.page_size;
  const uint64_t used = uint64_t{extent.used_pages} * hdi.page_size + extent.offset;
  MessageByID(msgrtn, msg::kLogFileEnd, RedoPosToString(extent.end_pos));
  MessageByID(msgrtn, msg::kLogFilePages, extent.total_pages, hdi.page_size);
  MessageByID(msgrtn, msg::kLogFileUsage, used, Percentage(used, total), total - used,
              Percentage(total - used, total));
}

}  // namespace admintool
