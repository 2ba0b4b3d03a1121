/*
 * Parses the statements that lock tables and features or drop a connection, and lists the table
 * locks of a database. Each parser reads its clauses at once and returns a statement that carries
 * them; the catalog, the privileges and the transaction are consulted when that statement runs,
 * through the session in its frame. Dropping and listing reach the server, and its view of who is
 * connected, through Connection::Of.
 */
#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/features/features.h"
#include "dbserver/sql/parser.h"

namespace dbserver {
namespace {

constexpr std::string_view kLocksSignature =
    "qd_locks(in \"connection\" int default null, in creator char(128) default null,"
    " in table_name char(128) default null)"
    " result(conn_name varchar(128), conn_id int, user_id char(128), table_type char(6),"
    " creator char(128), table_name char(128), index_id int, lock_class char(8),"
    " lock_duration char(11), lock_type char(9), row_identifier bigint)";

StatementPtr ParseLockTable(Parser& parser) {
  const QualifiedName name = parser.Qualified();
  // The clauses are read in a fixed order, as in LOCK TABLE t WITH HOLD IN SHARE MODE.
  const bool with_hold = parser.Accept("with hold");
  parser.Expect("in");
  // Without SHARE the word EXCLUSIVE must follow, so a missing mode is an error and does not
  // become an exclusive lock.
  const LockMode mode = parser.Accept("share") ? LockMode::kShare : LockMode::kExclusive;
  if (mode == LockMode::kExclusive) parser.Expect("exclusive");
  parser.Expect("mode");

  // Captures by value, because the locals of the parser are gone by the time the statement runs.
  return MakeStatement([=](Frame& frame) -> Status {
    Catalog& catalog = frame.session.catalog();
    const TableDefPtr table = TRY(catalog.GetTable(name, frame.user));
    if (table->kind == TableKind::kTemporary) return {};  // nobody else can see it
    if (table->kind == TableKind::kView)
      return Fail(Code::kNotImplemented, "A view cannot be locked.");
    // A share lock asks for the right to read the table, an exclusive one has to pass the owner
    // check.
    TRY(mode == LockMode::kShare
            ? catalog.Require(frame.user, Privilege::kSelect, *table)
            : catalog.RequireOwner(frame.user, table->owner_id, "lock the table"));
    Transaction& transaction = frame.session.transaction();
    return with_hold ? transaction.HoldTable(table->id, mode)
                     : transaction.LockTable(table->id, mode);
  });
}

// Those who use a feature share its lock. What changes the feature takes it exclusively.
StatementPtr ParseLockFeature(Parser& parser) {
  const std::string name = FoldName(parser.String());
  // The switch is read here, during parsing and after the name, which is the order of the text.
  // Only its result is kept for the run.
  return MakeStatement([name, on = parser.Switch()](Frame& frame) -> Status {
    if (on) return frame.session.transaction().LockFeature(name, LockMode::kShare);
    frame.session.transaction().UnlockFeature(name);
    return {};
  });
}

StatementPtr ParseDropConnection(Parser& parser) {
  return MakeStatement([number = parser.Unsigned(UINT32_MAX)](Frame& frame) -> Status {
    // Comes before the lookup, so that a caller without the right does not learn which numbers
    // exist.
    TRY(frame.session.catalog().RequireDba(frame.user, "drop a connection"));
    Connection& connection = *TRY(Connection::Of(frame.session));
    // The caller's own transaction goes along so that its wait for the other connection to end can
    // be interrupted.
    return connection.server().DropConnection(connection.database(), number,
                                              connection.transaction());
  });
}

std::string_view LockTypeName(LockMode mode) {
  if (mode == LockMode::kWrite) return "Intent";
  return mode == LockMode::kShare ? "Shared" : "Exclusive";
}

// An argument that is NULL, and the connection 0, stand for all.
Status ListLocks(ProcedureCall& call) {
  Connection& connection = *TRY(Connection::Of(call.session));
  // Taken once, before the locks are read. A lock whose holder is not in this list, such as a
  // connection that has not been admitted, is left out.
  const auto connections = connection.server().Connections(connection.database());
  const Value& number = call.arguments[0];
  const auto excludes = [](const Value& wanted, const std::string& name) {
    return !wanted.is_null() && !SameName(wanted.bytes(), name);
  };

  for (const LockTable::Entry& lock : connection.database().data().locks().List()) {
    const auto holder = std::ranges::find(connections, lock.connection_id, &ConnectionInfo::number);
    if (lock.name.table_id == 0 || holder == connections.end()) continue;
    if (!number.is_null() && number.integer() != 0 && number.integer() != holder->number) continue;
    const Result<TableDefPtr> found = call.session.catalog().GetTable(lock.name.table_id);
    if (found.status().code() == Code::kTableNotFound) continue;  // dropped, or not yet committed
    if (!found.ok()) return found.status();
    const TableDefPtr& table = *found;
    if (excludes(call.arguments[1], table->owner) || excludes(call.arguments[2], table->name))
      continue;

    // The values must stand in the order of the columns in kLocksSignature.
    call.rows.push_back({Value::Text(holder->name), Value::Integer(holder->number),
                         Value::Text(holder->user), Value::Text("BASE"), Value::Text(table->owner),
                         Value::Text(table->name), Value::Integer(0), Value::Text("Table"),
                         Value::Text(lock.with_hold ? "Connection" : "Transaction"),
                         Value::Text(LockTypeName(lock.mode)), Value::Integer(0)});
  }
  return {};
}

}  // namespace

void RegisterLocking(Registry& registry) {
  registry.AddStatement("lock table", ParseLockTable);
  registry.AddStatement("lock feature", ParseLockFeature);
  registry.AddStatement("drop connection", ParseDropConnection);
  registry.AddProcedure(kLocksSignature, Access::kDbaOnly, ListLocks);
}

}  // namespace dbserver
