// Finding and calling hooks on a connection. A failure is returned, and is also the outcome in the
// connection's area; reporting it is up to the tool.
#pragma once

#include "sql/client/connection.h"
#include "sql/hooks/tool_hooks.h"

namespace admintool {

sql::Status ProbeHooks(sql::Connection& db, ToolHookList& hooks);

// Makes and fills #hook_dict, calls the hook, reads the entries back into `call` and drops the
// table, the last even after a failure.
sql::Status RunHook(sql::Connection& db, HookCall& call);

}  // namespace admintool
