// A table's definition to and from the rows of SYSTAB and the tables around it.
#pragma once

#include "dbserver/catalog/definitions.h"

namespace dbserver {

class Session;

// Use Catalog::GetTable, which keeps the result.
Result<TableDef> LoadTable(Session& session, ObjectId id);

// Writes the rows that describe a table or a view, in place of any it had. Triggers have rows of
// their own, and `referenced_by` follows from those of other tables.
Status SaveTable(Session& session, const TableDef& table);

// Removes them, with the table's triggers, counters and grants.
Status RemoveTable(Session& session, ObjectId id);

}  // namespace dbserver
