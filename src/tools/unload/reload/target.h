// The database that a reload fills.
#pragma once

#include <string>

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Creates it with the source's settings, and connects `ui.reload_cs` to it. `connectparms` receives
// the string that does so. Its files are on the clean-up list.
bool CreateTarget(an_unload_info& ui, std::string& connectparms);

// Takes the database for the reload, and makes the connection read the older server's SQL.
void PrepareTargetConnection(an_unload_info& ui);

}  // namespace admintool::unload
