// Hands the caller's wishes to the server's unload procedures.
#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// As connection variables.
void SetUnloadParameters(an_unload_info& ui);

// The new main store, on either connection.
void SetMainStoreParameters(an_unload_info& ui, a_cursor_state& cs);

// Into qd_unload_listed_table. A name that matches no table is passed over.
void DefineTableList(an_unload_info& ui);

}  // namespace admintool::unload
