// Columns and constraints, as CREATE TABLE and ALTER TABLE give them.
#pragma once

#include <string>
#include <vector>

#include "base/function_ref.h"
#include "dbserver/catalog/definitions.h"
#include "dbserver/sql/syntax.h"

namespace dbserver {

class Parser;

// A primary key, a unique constraint, a foreign key or an index.
struct KeySyntax {
  IndexCategory category = IndexCategory::kPlain;
  bool unique = false;
  std::string name;  // empty to have one made up
  std::vector<std::string> columns;
  std::vector<bool> descending;

  QualifiedName parent;
  std::vector<std::string> parent_columns;
  ForeignKeyDef rules;  // its actions and `check_on_commit`
};

struct TableElements {
  std::vector<ColumnDef> columns;  // without ids
  std::vector<KeySyntax> keys;
  std::vector<CheckDef> checks;
};

// One column with its constraints, or one constraint of the table.
void ParseTableElement(Parser& parser, TableElements& elements);
// A list of them in parentheses.
TableElements ParseTableElements(Parser& parser);
// "(a, b DESC)"
void ParseKeyColumns(Parser& parser, KeySyntax& key);

// Looks up the table that a foreign key refers to, unless it is the key's own.
using FindParent = admintool::FunctionRef<Result<TableDefPtr>(const QualifiedName&)>;

// Changes only the definition in memory.
Status AddElements(TableDef& table, const TableElements& elements, FindParent find_parent);

}  // namespace dbserver
