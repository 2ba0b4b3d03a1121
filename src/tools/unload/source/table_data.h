#pragma once

#include "report/tool_result.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Writes one data file for each table, or has the server write it. A run that reloads has none.
// After a file that cannot be created the other tables still follow, and the result is kFileError.
ToolResult UnloadTableData(an_unload_info& ui);

}  // namespace admintool::unload
