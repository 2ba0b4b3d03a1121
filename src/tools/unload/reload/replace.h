#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Stops both databases and puts the new files in the place of the old. Every old file is only moved
// aside, through the clean-up list, so a failure at any point can be undone.
bool ReplaceDB(an_unload_info& ui);

}  // namespace admintool::unload
