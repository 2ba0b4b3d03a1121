#pragma once

#include "report/tool_result.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

// The unload proper, once the source is connected: refuses what cannot be migrated, has the server
// work out the schema, opens the script files and writes the data files.
ToolResult StaticDoUnload(an_unload_info& ui);

}  // namespace admintool::unload
