// The pictures (see picture.h) behind the style numbers of the T-SQL CONVERT function.
#pragma once

namespace admintool {

// Both give null for an unknown style. The time picture of a date-only style is empty.
const char* tsql_timestamp_format(int style);
const char* tsql_time_format(int style);

}  // namespace admintool
