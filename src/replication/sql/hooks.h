// The procedures "sp_hook_duzoderu_<event>" that a database's owner may define, which the agent
// calls at fixed points of its work. A hook that does not exist costs nothing; an SQL error inside
// one is reported and does not stop the agent.
#pragma once

#include <admintool/replicate.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "replication/sql/connection.h"
#include "sql/hooks/tool_hooks.h"

namespace admintool {

// An entry handed to the hook.
struct HookInput {
  std::string_view name;
  std::string_view value;
};

// An entry read back after the call, into a yes/no (true when the value is "TRUE" in any case) or a
// text. Without such an entry the destination keeps what it had.
struct HookOutput {
  std::string_view name;
  std::variant<bool*, std::string*> destination;
};

// The hooks that the database has; null if they cannot be read, which is reported.
std::unique_ptr<ToolHookList> InitDuzoderuHookList(a_sql_connect& conn, const a_remote_sql& record);

// Calls hook `hook_name` on `conn` if it exists, and commits.
void CallDuzoderuHook(a_sql_connect& conn, const ToolHookList& hooks, std::string_view hook_name,
                      std::initializer_list<HookInput> inputs = {},
                      std::initializer_list<HookOutput> outputs = {});

}  // namespace admintool
