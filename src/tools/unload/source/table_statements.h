// The tables of a run, and the statements that read and load one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// The names are in the source connection's character set.
struct Table {
  uint32_t id;
  std::string owner;
  std::string name;
};

// The tables that the server has chosen, from one of its work tables.
std::vector<Table> ListTables(an_unload_info& ui, std::string_view work_table, a_cursor_id cid);

// After every fiftieth table.
void ReportTableProgress(const an_unload_info& ui, size_t done, size_t count);

// The quoted columns of the primary key. Empty if the rows are wanted in no order.
std::string OrderingKey(an_unload_info& ui, const Table& table);

// In an extraction, of the subscriber's rows and columns only; empty if no column is left.
// `for_update` counts only with a `pkey`.
std::string BuildSelect(an_unload_info& ui, const Table& table, std::string_view pkey,
                        bool for_update);

// `filename` is already escaped, and `select` is used only in an extraction.
std::string MakeUnloadStatement(const an_unload_info& ui, const Table& table,
                                std::string_view filename, std::string_view select);

// Reads what that statement writes into a pipe. `encoding` is TableEncoding's. `columns`, the
// select list of an extraction, names the columns that the rows hold; the others take their
// defaults.
std::string MakeLoadTable(const an_unload_info& ui, const Table& table, std::string_view filename,
                          std::string_view encoding, std::string_view columns = {});

// The select list of BuildSelect.
std::string SelectList(an_unload_info& ui, const Table& table);

// The character set in which the table's rows are unloaded.
std::string TableEncoding(an_unload_info& ui, const Table& table);

}  // namespace admintool::unload
