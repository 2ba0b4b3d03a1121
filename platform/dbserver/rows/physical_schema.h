// The SQLite table behind a permanent table: "t" and the table's id, with columns "c" and theirs.
// It has indexes and collations, but no types, defaults, checks, foreign keys or triggers.
#pragma once

#include <optional>
#include <string>

#include "dbserver/catalog/definitions.h"
#include "dbserver/query/plan.h"

namespace dbserver {

std::string PhysicalName(const TableDef& table);
std::string PhysicalName(const ColumnDef& column);
// Not for a primary key that is the row id, which has no index.
std::string PhysicalName(const TableDef& table, const IndexDef& index);
// "c1,c2,..."
std::string PhysicalColumns(const TableDef& table);

// A primary key of one integer column is SQLite's row id.
std::optional<size_t> RowIdColumn(const TableDef& table);

// Whether the rows that are stored for one definition suit the other as they are.
bool SameLayout(const TableDef& a, const TableDef& b);

// These need the schema writer.
Status CreatePhysicalTable(Session& session, const TableDef& table);
Status DropPhysicalTable(Session& session, const TableDef& table);
// The two have the same layout.
Status ChangePhysicalIndexes(Session& session, const TableDef& before, const TableDef& after);

// Visits every row, without locks or rights.
Status ScanRows(Session& session, const TableDef& table, RowVisitor visit);
Result<int64_t> CountRows(Session& session, const TableDef& table);

}  // namespace dbserver
