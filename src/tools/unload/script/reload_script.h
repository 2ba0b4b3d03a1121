// Between the server's schema text, the script files and the one script that the caller names.
// Failures are reported.
#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Fills the open script files with what this kind of run needs.
void UnloadSchemaText(an_unload_info& ui);

// Writes the caller's script, from the closed script files.
bool MergeFiles(an_unload_info& ui);

// The other way, for a script that `genscript` wrote. The script files are closed afterwards.
bool SplitScript(an_unload_info& ui);

}  // namespace admintool::unload
