// The steps of which the statements that create, alter and drop tables are made. All belong inside
// a schema statement.
#pragma once

#include "dbserver/engine/statement.h"
#include "dbserver/statements/table_elements.h"

namespace dbserver {

// A permanent table that the statement's user may alter or drop.
Result<TableDefPtr> GetOwnTable(SchemaChange& change, const QualifiedName& name);

// Fails if the owner has a table or a view of that name.
Status CheckNameIsFree(Session& session, const std::string& owner, const std::string& name);

// AddElements, with the tables and the rights of the statement's user.
Status AddElements(SchemaChange& change, TableDef& table, const TableElements& elements);

// Brings the catalog, the stored rows and the indexes from one definition to the other. Fails if a
// row or another table's foreign key does not fit the new one.
Status ChangeTable(Session& session, const TableDef& before, const TableDef& after);

// Removes an index from the definition, and with it the key that it serves.
void RemoveIndex(TableDef& table, uint32_t index_id);

// Fills the columns of a view from its text. Fails if the query is not valid for its owner.
Status DescribeView(Session& session, TableDef& view);

}  // namespace dbserver
