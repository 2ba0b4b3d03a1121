#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Has the target's server compare its catalog and row counts with the source's, which reach it
// through files in the unload directory. What it finds goes into the report; warnings alone pass.
bool VerifyReload(an_unload_info& ui);

}  // namespace admintool::unload
