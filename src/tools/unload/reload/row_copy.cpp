#include "tools/unload/reload/row_copy.h"

#include <algorithm>

#include "messages/unload.h"
#include "tools/unload/queries.h"

namespace admintool::unload {

int RowsPerFetch(size_t row_size, size_t columns) {
  constexpr size_t kBudget = 24576;
  constexpr size_t kOverhead = 72;
  constexpr size_t kPerValue = 58;
  const size_t rows = std::min(kBudget / (row_size + kOverhead),
                               (kBudget - kOverhead) / (columns * kPerValue + row_size + 1));
  return std::max(static_cast<int>(rows / 2), 1);
}

bool CopyRows(an_unload_info& ui, const Table& table) {
  a_cursor_state &source = *ui.cs, &target = *ui.reload_cs;
  const std::string select = BuildSelect(ui, table, OrderingKey(ui, table), /*for_update=*/true);
  if (select.empty()) return true;
  if (ui.detailed() && ui.uinfo.extract) Message(ui.uinfo.msgrtn, "%1", select);
  const std::string shown_name = ToOsCharset(ui, table.name);

  OpenCursor(source, C_TABLEDATA, select);
  int size = RowsPerFetch(RowSize(source, C_TABLEDATA, /*use_cursor=*/false),
                          NBFields(source, C_TABLEDATA));
  OpenCursor(target, C_TABLEDATA, select, /*for_update=*/true);

  uint64_t total = 0;
  for (bool first = true; const int fetched = WideFetch(source, C_TABLEDATA, first, size);
       first = false) {
    // The rest of a cut value can be read only while the cursor stands on its row.
    if (fetched < -1) {
      if (!Refetch(source, C_TABLEDATA, fetched)) return false;
      size = 1;
      continue;
    }
    if (!WidePut(target, source, C_TABLEDATA, fetched)) return false;
    total += std::abs(fetched);
    if (ui.detailed()) MessageByID(ui.uinfo.msgrtn, msg::kUnloadRowCount, shown_name, total);
  }
  CloseCursor(target, C_TABLEDATA);
  DoCommit(target);
  CloseCursor(source, C_TABLEDATA);
  return true;
}

}  // namespace admintool::unload
