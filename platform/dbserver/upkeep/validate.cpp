#include <sqlite3.h>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/bridge.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/sql/parser.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/upkeep/dbspaces.h"
#include "dbserver/upkeep/upkeep.h"

namespace dbserver {
namespace {

// `subject` is like "Table 'x'". `check` is one of SQLite's pragmas, which answers "ok" or a fault.
Status CheckStructure(Session& session, const std::string& subject, const std::string& check) {
  Handle& handle = *TRY(session.transaction().Reader());
  TRY(Bridge::Of(handle, session.text()));
  sqlite3_db_release_memory(handle.db());  // it is the pages on disk that are in question
  const SqliteStatement query = TRY(handle.Prepare(check));
  std::string finding;
  if (sqlite3_step(query.get()) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(query.get(), 0);
    if (text != nullptr) finding = reinterpret_cast<const char*>(text);
    if (finding == "ok") return {};
    // Only the last line of a report is kept, so "a\nb" becomes "b.". Without a line break `rfind`
    // gives `npos`, and adding 1 wraps to 0, which keeps the whole text.
    finding = finding.substr(finding.rfind('\n') + 1) + '.';
  } else {
    // A cancelled statement also ends the step early. Asking first keeps it from being reported as
    // damage.
    TRY(session.transaction().CheckInterrupt());
    finding = handle.LastError().message;
  }
  return Fail(Code::kRunTime, subject, " is not sound: ", finding);
}

// A store with an empty path has no file to verify, so it succeeds once the user's right is
// established.
Status ValidateChecksums(Frame& frame) {
  Session& session = frame.session;
  TRY(session.catalog().RequireDba(frame.user, "validate the database"));
  Transaction& transaction = session.transaction();
  if (transaction.store().path().empty()) return {};
  TRY(transaction.store().VerifyPages([&] { return transaction.CheckInterrupt(); }));
  return VerifyDbspaces(session);
}

// Whether indexes and keys agree with the rows is for VALIDATE TABLE to say.
Status ValidateDatabase(Frame& frame) {
  // This holds the DBA check for both statements, so it has to come first. `quick_check(1)` then
  // stops at the first fault.
  TRY(ValidateChecksums(frame));
  return CheckStructure(frame.session, "The database", "PRAGMA quick_check(1)");
}

// Finds a permanent table that the user may validate: an owner needs no further right, anyone else
// must be a DBA.
Result<TableDefPtr> GetOwnTable(Frame& frame, const QualifiedName& name) {
  Catalog& catalog = frame.session.catalog();
  TableDefPtr table = TRY(catalog.GetTable(name, frame.user));
  if (table->kind != TableKind::kBase) {
    return Fail(Code::kTableNotFound, '\'', name.ToText(), "' is not a permanent table.");
  }
  if (table->owner_id != frame.user) {
    TRY(catalog.RequireDba(frame.user, Concat("validate table '", table->name, '\'')));
  }
  return table;
}

// SQLite checks a table and all of its indexes in one go.
Status ValidateTable(Session& session, const TableDefPtr& table, bool with_foreign_keys) {
  // The read lock is taken before either scan, so that both the structure and the foreign keys are
  // checked under it.
  TRY(session.transaction().LockTable(table->id, LockMode::kRead));
  TRY(CheckStructure(session, Concat("Table '", table->name, '\''),
                     Concat("PRAGMA integrity_check(", PhysicalName(*table), ')')));
  // The catalog's foreign keys serve key joins only.
  if (!with_foreign_keys || table->in_catalog()) return {};
  const auto violation = TRY(session.references().ScanTable(table));
  return violation ? violation->ToFailure() : Status();
}

StatementPtr ParseTable(Parser& parser) {
  const QualifiedName name = parser.Qualified();
  const bool express = parser.Accept("with express check");
  return MakeStatement([name, express](Frame& frame) -> Status {
    // The express check leaves out the scan of foreign keys and nothing else.
    return ValidateTable(frame.session, TRY(GetOwnTable(frame, name)), !express);
  });
}

// `table` may lack its owner, or its name too.
Result<TableDefPtr> TableOfIndex(Frame& frame, QualifiedName table, const std::string& index) {
  if (table.name.empty()) {
    // With only an index name, the catalog is searched regardless of case. Two matches are an
    // error; with none, `table` stays empty and the last line reports the missing index.
    const std::vector<Row> rows = TRY(frame.session.Query(
        "select user_name, table_name from SYS.SYSIDX i, SYS.SYSTAB t, SYS.SYSUSER u "
        "where i.table_id = t.table_id and creator = user_id and lcase(index_name) = lcase(?)",
        {Value::Text(index)}));
    if (rows.size() > 1)
      return Fail(Code::kNotUnique, "Several tables have an index '", index, "'.");
    if (rows.size() == 1) table = {rows[0][0].bytes(), rows[0][1].bytes()};
  }
  if (!table.name.empty()) {
    // A table found through the catalog passes the same checks of kind and ownership as one that
    // was named.
    TableDefPtr found = TRY(GetOwnTable(frame, table));
    if (found->FindIndex(index) != nullptr) return found;
  }
  return Fail(Code::kIndexNotFound, "There is no index '", index, "'.");
}

// "[[owner.]table.]index" or "index ON [owner.]table".
StatementPtr ParseIndex(Parser& parser) {
  QualifiedName table;
  std::string index = parser.Name();
  // Each dot shifts the names one place to the left. For "o.t.i", the first round makes `t` the
  // index and `o` the table; the second makes `i` the index and `o.t` the qualified table. A
  // filled owner ends the loop.
  while (table.owner.empty() && parser.Accept(".")) {
    table = {table.name, std::exchange(index, parser.Name())};
  }
  if (table.name.empty() && parser.Accept("on")) table = parser.Qualified();
  // Accepted but without effect, since validating an index does not scan foreign keys anyway.
  parser.Accept("with express check");
  return MakeStatement([table, index](Frame& frame) -> Status {
    return ValidateTable(frame.session, TRY(TableOfIndex(frame, table, index)), false);
  });
}

}  // namespace

void RegisterValidation(Registry& registry) {
  registry.AddStatement("validate checksum",
                        [](Parser&) { return MakeStatement(ValidateChecksums); });
  registry.AddStatement("validate database",
                        [](Parser&) { return MakeStatement(ValidateDatabase); });
  registry.AddStatement("validate table", ParseTable);
  registry.AddStatement("validate index", ParseIndex);
}

}  // namespace dbserver
