#pragma once

#include <cstddef>

#include "tools/unload/source/table_statements.h"

namespace admintool::unload {

// Fetches the table's rows from the source, puts them into the target, and commits them.
bool CopyRows(an_unload_info& ui, const Table& table);

// How many rows to fetch at once, when the declared sizes of the columns add up to `row_size`.
int RowsPerFetch(size_t row_size, size_t columns);

}  // namespace admintool::unload
