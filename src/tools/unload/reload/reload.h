#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// The second half of a run that reloads: makes or connects the target, runs the closed script
// files and moves the rows, has the result verified, and for a replacement swaps the files.
bool DoReload(an_unload_info& ui);

}  // namespace admintool::unload
