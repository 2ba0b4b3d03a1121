#include "replication/sql/hooks.h"

#include "base/text/ascii.h"
#include "sql/hooks/run_hook.h"

namespace admintool {

std::unique_ptr<ToolHookList> InitDuzoderuHookList(a_sql_connect& conn,
                                                   const a_remote_sql& record) {
  auto hooks = std::make_unique<ToolHookList>(
      record.errorrtn, record.logrtn != nullptr ? record.logrtn : record.msgrtn,
      record.verbose != 0, "duzoderu");
  if (sqlcode_okay_call(conn, ProbeHooks(conn.db, *hooks)) != SQL_SUCCESS) return nullptr;
  return hooks;
}

void CallDuzoderuHook(a_sql_connect& conn, const ToolHookList& hooks, std::string_view hook_name,
                      std::initializer_list<HookInput> inputs,
                      std::initializer_list<HookOutput> outputs) {
  const std::unique_ptr<HookCall> call = hooks.initHookCall(hook_name);
  if (!call) return;
  for (const HookInput& input : inputs) call->setInputDictEntry(input.name, input.value);
  // A failure is reported, and the outputs keep what the dictionary held.
  (void)sqlcode_okay_call(conn, RunHook(conn.db, *call));
  for (const HookOutput& output : outputs) {
    const char* value = call->getResultDictEntry(output.name);
    if (value == nullptr) continue;
    if (bool* const* yes_no = std::get_if<bool*>(&output.destination)) {
      **yes_no = EqualsIgnoreCase(value, "TRUE");
    } else {
      *std::get<std::string*>(output.destination) = value;
    }
  }
  (void)SQL_Commit(conn);
}

}  // namespace admintool
