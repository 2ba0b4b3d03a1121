// Reads the values that can be of any length: character, byte and bit strings.
#pragma once

#include "log/scanner/scan_state.h"

namespace admintool {

// The whole value, in operation memory.
a_log_value ReadString(a_readlog_info& scan, a_domain domain);

// As ReadColumnValue, for a column of such a type.
void ReadColumnString(a_readlog_info& scan, a_column_value& value);

// As SkipColumnValue, for a column of such a type.
void SkipColumnString(a_readlog_info& scan, const a_log_column& column, bool is_blob);

}  // namespace admintool
