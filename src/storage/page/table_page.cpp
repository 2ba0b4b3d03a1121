/*
 * Checks the row directory of table pages and finds and parses single rows. AccessRow yields the
 * bytes from a row onward, which GetRowInfo can then decode.
 */
#include "storage/page/table_page.h"

namespace admintool {
namespace {

constexpr uint8_t kRowDeleted = 1, kRowShadow = 2, kRowContinued = 4;

ByteView RowArea(ByteView page) { return page.subspan(sizeof(a_table_page_head)); }

}  // namespace

bool PageVersionFixupEx(ByteView page, bool read) {
  const auto& table = Overlay<a_table_page_head>(page);
  if (table.head._page_type != TABLE_PAGE) return true;

  const size_t room = RowArea(page).size() - kPageFootSize;
  // On a 4096-byte page `room` is 4096 - 28 - 4 = 4064, which allows at most 2032 directory
  // entries.
  if (table.free > room || table.count > room / sizeof(a_page_offset)) return false;
  if (!read) return true;

  ByteReader directory(RowArea(page));
  for (unsigned i = 0; i < table.count; ++i) {
    if (directory.Read<a_page_offset>() + kPageHeadSize >= page.size()) return false;
  }
  return true;
}

RowSlot AccessRow(ByteView page, unsigned index) {
  const ByteView area = RowArea(page);
  ByteReader directory(area);
  directory.Skip(index * sizeof(a_page_offset));
  const auto start = directory.Read<a_page_offset>();
  // An offset of 0 marks an absent row. One past the area also gives an empty view, while `start`
  // keeps the stored value for the caller.
  return {start, start != 0 && start < area.size() ? area.subspan(start) : ByteView()};
}

std::optional<a_row_info> GetRowInfo(ByteView row) {
  ByteReader reader(row);
  a_row_info info;
  info._size = reader.Read<uint16_t>();
  const auto flags = reader.Read<uint8_t>();
  info._deleted = (flags & kRowDeleted) != 0;
  info._shadow = (flags & kRowShadow) != 0;
  info._continued = (flags & kRowContinued) != 0;
  if (info._continued) {
    info._continue_page = {reader.Read<a_physical_page>(), kMainFile};
    info._continue_index = reader.Read<uint16_t>();
  }
  info._hdrsize = static_cast<uint16_t>(reader.position());
  // Tested once after all reads, so it also catches a continued row whose longer header, 9 bytes
  // instead of 3, is cut off.
  if (!reader.ok()) return std::nullopt;
  return info;
}

}  // namespace admintool
