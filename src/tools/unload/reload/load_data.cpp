#include "tools/unload/reload/load_data.h"

#include "messages/unload.h"
#include "sql/quoting.h"
#include "tools/unload/queries.h"
#include "tools/unload/reload/pipe_transfer.h"
#include "tools/unload/reload/row_copy.h"

namespace admintool::unload {
namespace {

Value RowCount(an_unload_info& ui, const Table& table) {
  return SelectValue(*ui.cs,
                     "select t.count from SYS.SYSTABLE t join  SYS.SYSUSERPERM u"
                     " on t.creator=u.user_id where u.user_name=" +
                         QuoteLiteral(table.owner) +
                         " and t.table_name=" + QuoteLiteral(table.name));
}

void Announce(an_unload_info& ui, const Table& table) {
  const MSG_CALLBACK msgrtn = ui.uinfo.msgrtn;
  if (const Value rows = ui.detailed() ? RowCount(ui, table) : std::nullopt) {
    UIMessageByID(ui, msgrtn, msg::kReloadLoadingTableRows, table.owner, table.name, *rows);
  } else {
    UIMessageByID(ui, msgrtn, msg::kReloadLoadingTable, table.owner, table.name);
  }
}

bool MoveTables(an_unload_info& ui, FunctionRef<bool(const Table&)> move) {
  const bool verbose = ui.uinfo.verbose != UNLOAD_QUIET;
  const std::vector<Table> tables = ListTables(ui, "qd_unload_data", C_TABLES);
  for (size_t i = 0; i < tables.size(); ++i) {
    if (verbose) Announce(ui, tables[i]);
    if (ui.interrupted() || !move(tables[i])) return false;
    if (verbose) ReportTableProgress(ui, i + 1, tables.size());
  }
  return true;
}

bool PipeTables(an_unload_info& ui) {
  PipeTransfer pipes(ui);
  return pipes.Start() && MoveTables(ui, [&](const Table& table) { return pipes.Move(table); });
}

bool CopyTables(an_unload_info& ui) {
  SetNCharCharset(*ui.cs, "utf-8");
  SetNCharCharset(*ui.reload_cs, "utf-8");
  return MoveTables(ui, [&](const Table& table) { return CopyRows(ui, table); });
}

}  // namespace

bool LoadData(an_unload_info& ui) {
  if (!ui.with_data()) return true;
  // Dates travel as texts that begin with the year. The script needs the database's own order.
  ExecImmediate(*ui.reload_cs, "SET TEMPORARY OPTION date_order='YMD'");
  const bool piped = ui.uinfo.use_internal_unload || ui.uinfo.replace_db;
  if (!(piped ? PipeTables(ui) : CopyTables(ui))) return false;
  ExecImmediate(*ui.reload_cs, "SET TEMPORARY OPTION date_order=");
  return true;
}

}  // namespace admintool::unload
