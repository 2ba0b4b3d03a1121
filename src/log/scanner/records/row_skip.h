// Reading over a whole row whose values nobody wants, straight from the bytes of the page.
#pragma once

#include <span>
#include <vector>

#include "log/scanner/scan_state.h"

namespace admintool {

// The steps that read over a row of the columns, for a_log_table::value_shapes.
std::vector<a_value_shape> ValueShapes(const std::vector<a_log_column>& columns);

// Reads over a row of the table (its presence bits and its values) when all of it lies in the
// page, its values pass every check that reading them over one by one makes, and none of them
// would be reported on. Otherwise it reads nothing and gives false, and the row is to be read the
// long way, which then fails or reports just as it always did.
bool SkipRowInPage(a_readlog_info& scan, const a_log_table& table);

// The same checks, worked out once for many rows of a table while its definition stays.
struct RowShapes {
  std::span<const a_value_shape> shapes;  // empty when its rows take the long way
  size_t presence_size = 0;               // the bytes of the presence bits
};
RowShapes ShapesOf(const a_log_table& table);

// Strings of this many bytes or more are left to the long way, which reports them.
uint32_t ReportedLength(const a_readlog_info& scan);

// The end of the row that begins at `at`, when all of it lies before `end` and it passes the
// checks; otherwise null.
const uint8_t* PassRow(const RowShapes& row, const uint8_t* at, const uint8_t* end,
                       uint32_t reported);

}  // namespace admintool
