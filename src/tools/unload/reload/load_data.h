#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Moves the rows of every table from the source to the target: through a pipe between the servers
// for a replacement and with `use_internal_unload`, else through this process. A request to stop is
// heeded between tables, and gives false.
bool LoadData(an_unload_info& ui);

}  // namespace admintool::unload
