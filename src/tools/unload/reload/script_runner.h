#pragma once

#include <string_view>

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Runs the script files on the target, with the rows moving between the first and the second, and
// commits after each. The first statement that fails ends it, and goes into the report.
// `connectparms` reach the target, for a script that connects as another user.
bool ReloadDB(an_unload_info& ui, std::string_view connectparms);

}  // namespace admintool::unload
