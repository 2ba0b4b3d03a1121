// What must hold before anything is unloaded. Each check reports why it fails.
#pragma once

#include "base/text/key_value.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {

// The user may read everything.
bool CheckPermission(an_unload_info& ui);

// The server is the one that the unload started, and a database that is to be replaced is ours
// alone. Also connects `ui.reload_cs` to a target that exists already.
bool check_setup(an_unload_info& ui, a_string_parms& sp);

// The new main store would overwrite nothing.
bool CheckMainStore(an_unload_info& ui);

// The source is no query node. The writer of a multiplex is restarted as a single node.
bool check_mpx(an_unload_info& ui, a_string_parms& sp);

// Whether replication or synchronization depends on the positions in the source's log.
bool NeedLogOffsets(an_unload_info& ui);

// Reports a message that names the source, and gives false.
bool RefuseDatabase(an_unload_info& ui, uint32_t message);

}  // namespace admintool::unload
