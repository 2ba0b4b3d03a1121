/*
 * Turns table definitions into SQLite statements and runs them through the session's bridge.
 * Physical names are built from ids, so the statements do not depend on what users call things.
 * Schema changes pass through Execute, which asks the transaction for the schema writer first,
 * while ScanRows and CountRows just read. RowIdColumn decides whether the primary key becomes the
 * row id, and table creation, index creation and the layout comparison all follow its answer.
 */
#include "dbserver/rows/physical_schema.h"

#include <sqlite3.h>

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/query/bridge.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

Status Execute(Session& session, const std::string& sql) {
  TRY(session.transaction().SchemaWriter());
  return TRY(Bridge::Write(session, sql)).Step().status();
}

Status CreateIndex(Session& session, const TableDef& table, const IndexDef& index) {
  if (index.id == kPrimaryKeyId && RowIdColumn(table)) return {};
  std::string sql = Concat(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ",
                           PhysicalName(table, index), " ON ", PhysicalName(table), '(');
  for (const IndexDef::Part& part : index.parts) {
    sql += PhysicalName(table.columns[table.PositionOf(part.column_id)]);
    sql += part.descending ? " DESC," : ",";
  }
  // Takes the place of the last comma, so an index needs at least one part. Index 2 of table 5 on
  // column 1 and column 3 descending ends as "i5_2 ON t5(c1,c3 DESC)".
  sql.back() = ')';
  Status status = Execute(session, sql);
  if (status.code() != Code::kIndexNotUnique) return status;
  // Gives the names from the catalog, as the statement itself holds nothing but physical ones.
  return Fail(Code::kIndexNotUnique, "Rows of table '", table.name,
              "' have equal values in the columns of '", index.name, "'.");
}

bool HasIndex(const TableDef& table, const IndexDef& index) {
  const IndexDef* found = table.FindIndex(index.id);
  // An index altered under its old id counts as missing, so that ChangePhysicalIndexes builds it
  // anew.
  return found != nullptr && found->unique == index.unique && found->parts == index.parts;
}

}  // namespace

std::string PhysicalName(const TableDef& table) { return Concat('t', table.id); }

std::string PhysicalName(const ColumnDef& column) { return Concat('c', column.id); }

std::string PhysicalName(const TableDef& table, const IndexDef& index) {
  return Concat('i', table.id, '_', index.id);
}

std::string PhysicalColumns(const TableDef& table) {
  std::string sql;
  for (const ColumnDef& column : table.columns)
    sql += (sql.empty() ? "" : ",") + PhysicalName(column);
  return sql;
}

std::optional<size_t> RowIdColumn(const TableDef& table) {
  const IndexDef* key = table.primary_key();
  if (key == nullptr || key->parts.size() != 1) return std::nullopt;
  const size_t position = table.PositionOf(key->parts.front().column_id);
  const Family family = table.columns[position].type.family();
  // A key of any other family gets a unique index of its own, as does a key of several columns.
  if (family != Family::kInteger && family != Family::kUnsignedBig) return std::nullopt;
  return position;
}

bool SameLayout(const TableDef& a, const TableDef& b) {
  const auto same = [](const ColumnDef& x, const ColumnDef& y) {
    return x.id == y.id && x.type == y.type;
  };
  // Columns are compared by position, so their order counts, while a new name does not. Making
  // integer column 0 the primary key turns the row id column from none into 0, and the layouts
  // differ.
  return std::ranges::equal(a.columns, b.columns, same) && RowIdColumn(a) == RowIdColumn(b);
}

Status CreatePhysicalTable(Session& session, const TableDef& table) {
  const std::optional<size_t> row_id = RowIdColumn(table);
  std::string sql = Concat("CREATE TABLE ", PhysicalName(table), '(');
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& column = table.columns[i];
    // An empty row_id equals no position, so without such a key no column gets this clause.
    sql += Concat(PhysicalName(column),
                  i == row_id ? " INTEGER PRIMARY KEY" : CollateClause(column.type.family()), ',');
  }
  sql.back() = ')';
  TRY(Execute(session, sql));
  for (const IndexDef& index : table.indexes) TRY(CreateIndex(session, table, index));
  return {};
}

Status DropPhysicalTable(Session& session, const TableDef& table) {
  return Execute(session, "DROP TABLE " + PhysicalName(table));
}

Status ChangePhysicalIndexes(Session& session, const TableDef& before, const TableDef& after) {
  // Drops come first, because an altered index keeps its physical name and could not be created
  // beside the old one.
  for (const IndexDef& index : before.indexes) {
    if (HasIndex(after, index)) continue;
    // A primary key that is the row id has no index to drop, hence IF EXISTS.
    TRY(Execute(session, "DROP INDEX IF EXISTS " + PhysicalName(before, index)));
  }
  for (const IndexDef& index : after.indexes) {
    if (!HasIndex(before, index)) TRY(CreateIndex(session, after, index));
  }
  return {};
}

Status ScanRows(Session& session, const TableDef& table, RowVisitor visit) {
  Plan plan{.sql = Concat("SELECT ", PhysicalColumns(table), " FROM ", PhysicalName(table))};
  for (const ColumnDef& column : table.columns) plan.columns.push_back({column.name, column.type});
  Frame frame(session, kSysUser);
  return RunPlan(frame, plan, visit);
}

Result<int64_t> CountRows(Session& session, const TableDef& table) {
  Bridge::Lease count = TRY(Bridge::Read(session, "SELECT count(*) FROM " + PhysicalName(table)));
  // A count without grouping gives exactly one row, even for an empty table, so one step is
  // enough.
  TRY(count.Step());
  return sqlite3_column_int64(count.get(), 0);
}

}  // namespace dbserver
