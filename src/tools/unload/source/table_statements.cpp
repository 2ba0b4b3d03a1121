#include "tools/unload/source/table_statements.h"

#include <algorithm>

#include "base/text/ascii.h"
#include "messages/unload.h"
#include "sql/quoting.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

void AppendIdent(std::string& list, std::string_view name) {
  if (!list.empty()) list += ", ";
  list += QuoteIdentifier(name);
}

// Which rows one subscription takes; empty for all of them.
std::string SubscriptionCondition(const Row& row) {
  const Value &where_expr = row[0], &by_expr = row[1], &by_value = row[2], &is_query = row[3];
  std::string condition = where_expr ? '(' + *where_expr + ')' : "";
  if (by_expr && !Text(by_value).empty()) {
    if (where_expr) condition += " AND ";
    const char* comparison = EqualsIgnoreCase(Text(is_query), "Y") ? " IN " : " = ";
    condition += "( " + QuoteLiteral(*by_value) + comparison + *by_expr + " )";
  }
  return condition;
}

std::string SubscriberRestriction(an_unload_info& ui, const Table& table) {
  const std::string query = StringFormat(
      "SELECT where_expr, subscribe_by_expr, subscribe_by, %s FROM SYS.SYSUSERPERM u,"
      " SYS.SYSREMOTEUSER r, SYS.SYSSUBSCRIPTION s, SYS.SYSPUBLICATION p, SYS.SYSARTICLE a"
      " WHERE u.user_id = r.user_id AND r.user_id = s.user_id"
      " AND s.publication_id = p.publication_id AND p.publication_id = a.publication_id"
      " AND table_id = %u AND user_name = %s ",
      ui.article_queries ? "query" : "'N'", table.id,
      QuoteLiteral(FromOsCharset(ui, ui.uinfo.subscriber_username)).c_str());
  std::string restriction;
  for (const Row& row : SelectRows(*ui.cs, query, C_REMOTE)) {
    const std::string condition = SubscriptionCondition(row);
    if (condition.empty()) return "";
    restriction += (restriction.empty() ? "WHERE (" : "OR (") + condition + ") ";
  }
  return restriction;
}

std::string EscapeClause(const an_unload_info& ui) {
  if (ui.escape_char() == kDefaultEscape) return "";
  return "\tESCAPE CHARACTER " + QuoteLiteral(std::string(1, ui.escape_char())) + '\n';
}

// Later releases gave these tables of the synchronization server more columns.
bool NeedsDefaults(const Table& table) {
  constexpr std::string_view kTables[] = {"tv_script", "tv_user", "tv_subscription"};
  return EqualsIgnoreCase(table.owner, "dbo") && std::ranges::any_of(kTables, [&](auto name) {
           return EqualsIgnoreCase(table.name, name);
         });
}

}  // namespace

std::string SelectList(an_unload_info& ui, const Table& table) {
  const std::string query =
      StringFormat("SELECT column_name FROM %s WHERE table_id = %u ORDER BY column_id",
                   ui.uinfo.extract ? "qd_extract_columns" : "SYS.SYSCOLUMN", table.id);
  std::string list;
  for (const Row& row : SelectRows(*ui.cs, query, C_REMOTE)) AppendIdent(list, Text(row[0]));
  return list;
}

std::vector<Table> ListTables(an_unload_info& ui, std::string_view work_table, a_cursor_id cid) {
  const std::string query = "select table_id, user_name, table_name from " +
                            std::string(work_table) + " order by table_id";
  std::vector<Table> tables;
  for (const Row& row : SelectRows(*ui.cs, query, cid)) {
    tables.push_back({static_cast<uint32_t>(Number(row[0])), Text(row[1]), Text(row[2])});
  }
  return tables;
}

void ReportTableProgress(const an_unload_info& ui, size_t done, size_t count) {
  constexpr size_t kInterval = 50;
  if (done % kInterval == 0) MessageByID(ui.uinfo.msgrtn, msg::kUnloadTableProgress, done, count);
}

std::string OrderingKey(an_unload_info& ui, const Table& table) {
  if (ui.uinfo.unordered) return "";
  constexpr char kExtracted[] =
      "AND column_id IN (SELECT ec.column_id FROM qd_extract_columns ec"
      " WHERE ec.table_id = c.table_id) ";
  const std::string query = StringFormat(
      "SELECT column_name, pkey FROM SYS.SYSCOLUMN c WHERE table_id = %u %sORDER BY column_id",
      table.id, ui.uinfo.extract ? kExtracted : "");
  std::string key;
  for (const Row& row : SelectRows(*ui.cs, query, C_COLUMNS)) {
    if (StartsWithIgnoreCase(Text(row[1]), "Y")) AppendIdent(key, Text(row[0]));
  }
  return key;
}

std::string BuildSelect(an_unload_info& ui, const Table& table, std::string_view pkey,
                        bool for_update) {
  const std::string columns = SelectList(ui, table);
  if (columns.empty()) return "";
  std::string select =
      "SELECT " + columns + " FROM " + QuoteIdentifier(table.owner, table.name) + ' ';
  if (ui.uinfo.extract) select += SubscriberRestriction(ui, table);
  if (!pkey.empty())
    select.append("ORDER BY ").append(pkey).append(for_update ? " FOR UPDATE" : "");
  return select;
}

std::string MakeUnloadStatement(const an_unload_info& ui, const Table& table,
                                std::string_view filename, std::string_view select) {
  const an_unload_db& uinfo = ui.uinfo;
  std::string stmt = "UNLOAD ";
  stmt += uinfo.extract ? select : "TABLE " + QuoteIdentifier(table.owner, table.name);
  stmt.append(" TO '").append(filename).append("' FORMAT ASCII ORDER ");
  stmt += uinfo.unordered ? "OFF " : "ON ";
  stmt += "QUOTES ON ESCAPES ON DELIMITED BY ',' " + EscapeClause(ui);
  // The LOAD at the other end of a pipe is given no key.
  if (ui.reloading()) return stmt;

  if (uinfo.compress_output) stmt += "COMPRESSED ";
  if (ui.encryption_key) {
    stmt += "ENCRYPTED KEY " + QuoteLiteral(*ui.encryption_key) + ' ';
    if (uinfo.encryption_algorithm != nullptr) {
      stmt += "\tALGORITHM " + QuoteLiteral(uinfo.encryption_algorithm) + ' ';
    }
  }
  return stmt;
}

std::string MakeLoadTable(const an_unload_info& ui, const Table& table, std::string_view filename,
                          std::string_view encoding, std::string_view columns) {
  std::string stmt = "LOAD TABLE " + QuoteIdentifier(table.owner, table.name);
  if (!columns.empty()) stmt.append(" ( ").append(columns).append(" )");
  stmt += " \n";
  stmt.append("\tFROM '").append(filename).append("'\n");
  if (NeedsDefaults(table)) stmt += "\tDEFAULTS ON\n";
  stmt += "\tFORMAT 'TEXT' QUOTES ON\n";
  // The loader sorts what the unloader did not.
  stmt += ui.uinfo.unordered ? "\tORDER ON " : "\tORDER OFF ";
  stmt += "ESCAPES ON\n" + EscapeClause(ui);
  stmt += "\tCHECK CONSTRAINTS OFF COMPUTES OFF\n\tSTRIP OFF DELIMITED BY ','\n";
  return stmt + "\tWITH CHECKPOINT OFF\n\tENCODING " + QuoteLiteral(encoding);
}

std::string TableEncoding(an_unload_info& ui, const Table& table) {
  if (!ui.faked_db_charset.empty()) return ui.faked_db_charset;
  return GetTableCharset(*ui.cs, table.owner, table.name, /*authority=*/nullptr);
}

}  // namespace admintool::unload
