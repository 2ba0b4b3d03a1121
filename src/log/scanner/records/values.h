// Reads the values of columns and parameters into the form in which back-ends want them: as text,
// or with `use_binary_values` as they lie in memory. The bytes are in operation memory.
#pragma once

#include "log/scanner/scan_state.h"

namespace admintool {

// The value is never treated as a long one.
a_log_value RL_ReadExpr(a_readlog_info& scan, a_domain domain);

// Fills in a value whose column is set. A long value goes into a store of its own, or is dropped if
// the scan does not keep such values. A value marked `is_blob` is long whatever its length.
void ReadColumnValue(a_readlog_info& scan, a_column_value& value);

// Reads over a column's value, with the checks of ReadColumnValue and none of its work. `is_blob`
// is as the value's would be.
void SkipColumnValue(a_readlog_info& scan, const a_log_column& column, bool is_blob);

// A date by the scan's `date_format`.
std::string_view DateText(a_readlog_info& scan, a_date date);

}  // namespace admintool
