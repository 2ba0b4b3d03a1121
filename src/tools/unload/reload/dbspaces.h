#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Gives the target the source's dbspaces, in files with the new suffix, and room for their rows.
void CreateDBSpaces(an_unload_info& ui);

}  // namespace admintool::unload
