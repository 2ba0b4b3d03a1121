#include "sql/hooks/run_hook.h"

namespace admintool {
namespace {

sql::Status ForEachPair(sql::Connection& db, ZString query,
                        FunctionRef<void(const std::string&, const std::string&)> take) {
  sql::Cursor rows = db.Query(query);
  for (std::string first, second; rows.Next(first, second);) take(first, second);
  return rows.status().failed() ? rows.status() : rows.Close();
}

sql::Status Exchange(sql::Connection& db, HookCall& call) {
  const std::string fill = call.getFillDictEntrySql();
  sql::Status status = fill.empty() ? sql::Status() : db.Execute(fill);
  if (status) status = db.Execute(call.getCallSql());
  if (status) {
    status = ForEachPair(db, kSelectHookDict, [&](const auto& name, const auto& value) {
      call.setResultDictEntry(name, value);
    });
  }
  if (status) call.doneResults();
  return status;
}

}  // namespace

sql::Status ProbeHooks(sql::Connection& db, ToolHookList& hooks) {
  sql::Status status =
      ForEachPair(db, hooks.getHookProbeSql(),
                  [&](const auto& owner, const auto& name) { hooks.addProbedHook(owner, name); });
  if (status) hooks.finiHookProbe();
  return status;
}

sql::Status RunHook(sql::Connection& db, HookCall& call) {
  if (sql::Status created = db.Execute(kCreateHookDict); !created) return created;
  sql::Status status = Exchange(db, call);
  if (status) return db.Execute(kDropHookDict);
  const sql::KeptOutcome kept(db.ca());
  (void)db.Execute(kDropHookDict);
  return status;
}

}  // namespace admintool
