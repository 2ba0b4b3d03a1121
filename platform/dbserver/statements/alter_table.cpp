// ALTER TABLE. Each of its actions is carried out in full before the next.
#include <algorithm>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/rows/column_default.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/statements/table_change.h"

namespace dbserver {
namespace {

using Action = std::function<Status(SchemaChange&, TableDef&)>;

Action ParseAdd(Parser& parser) {
  TableElements elements;
  // Sees only looks, so the parenthesis is still the next token for ParseTableElements. Without
  // one, a single element is read, and ParseAlterTable takes a comma after it as the start of
  // another action.
  if (parser.Sees("(")) {
    elements = ParseTableElements(parser);
  } else {
    parser.Accept("column");
    ParseTableElement(parser, elements);
  }
  // The action runs after parsing is over, so it keeps its own copy of the elements.
  return [elements](SchemaChange& change, TableDef& table) {
    return AddElements(change, table, elements);
  };
}

Status DropColumn(TableDef& table, const std::string& name) {
  const size_t position = TRY(table.GetColumn(name));
  for (const IndexDef& index : table.indexes) {
    // Tested before anything is erased, since erasing moves the later columns down by one
    // position.
    if (std::ranges::count(table.PositionsOf(index), position) > 0) {
      return Fail(Code::kColumnInIndex, "Column '", name, "' is in the key or index '", index.name,
                  "'.");
    }
  }
  if (table.columns.size() == 1) return Fail(Code::kSyntax, "A table needs at least one column.");
  table.columns.erase(table.columns.begin() + static_cast<ptrdiff_t>(position));
  return {};
}

Status DropConstraint(TableDef& table, const std::string& name) {
  // The number of erased checks serves as the condition: a check of that name settles the matter,
  // and the indexes are searched only if there was none.
  if (std::erase_if(table.checks,
                    [&](const CheckDef& check) { return SameName(check.name, name); })) {
    return {};
  }
  const IndexDef* index = table.FindIndex(name);
  // A plain index is no constraint, so its name gets the same error as one that does not exist.
  if (index == nullptr || index->category == IndexCategory::kPlain) {
    return Fail(Code::kForeignKeyNotFound, "Table '", table.name, "' has no constraint '", name,
                "'.");
  }
  RemoveIndex(table, index->id);
  return {};
}

Status DropPrimaryKey(SchemaChange&, TableDef& table) {
  if (table.primary_key() == nullptr) {
    return Fail(Code::kNoPrimaryKey, "Table '", table.name, "' has no primary key.");
  }
  RemoveIndex(table, kPrimaryKeyId);
  return {};
}

Status DropUnnamedChecks(SchemaChange&, TableDef& table) {
  // Checks without a name cannot be reached by DropConstraint, so they go all at once. Having none
  // is no error.
  std::erase_if(table.checks, [](const CheckDef& check) { return check.name.empty(); });
  return {};
}

Action ParseDrop(Parser& parser) {
  // PRIMARY and CHECK are reserved, so an unquoted column name cannot be mistaken for them.
  if (parser.Accept("primary key")) return DropPrimaryKey;
  if (parser.Accept("check")) return DropUnnamedChecks;
  const bool constraint = parser.Accept("constraint") || parser.Accept("foreign key");
  if (!constraint) parser.Accept("column");
  // The name is read now, as the closure is made; only the body waits until the statement runs.
  return [constraint, name = parser.Name()](SchemaChange&, TableDef& table) {
    return constraint ? DropConstraint(table, name) : DropColumn(table, name);
  };
}

// An empty optional means that the clause was not written and the column keeps what it has. An
// empty default_text that is set, on the other hand, removes the default.
struct ColumnChange {
  std::string name;
  std::optional<Type> type;
  std::optional<bool> nullable;
  std::optional<std::string> default_text;

  Status operator()(SchemaChange&, TableDef& table) const {
    const size_t position = TRY(table.GetColumn(name));
    ColumnDef& column = table.columns[position];
    column.type = type.value_or(column.type);
    column.nullable = nullable.value_or(column.nullable);
    column.default_text = default_text.value_or(column.default_text);
    const IndexDef* key = table.primary_key();
    // Looks at the column as changed, so NULL is refused for a key column. The table is a working
    // copy by then, and a failure here keeps ParseAlterTable from passing it to ChangeTable.
    if (column.nullable && key && std::ranges::count(table.PositionsOf(*key), position) > 0) {
      return Fail(Code::kColumnInIndex, "Column '", name,
                  "' of the primary key cannot allow NULL.");
    }
    return {};
  }
};

Action ParseAlterColumn(Parser& parser) {
  parser.Accept("column");
  ColumnChange change{parser.Name()};
  // The words that begin the clauses below, such as NOT, SET and DROP, are all reserved, so a name
  // at this point can only be a type: "a INT NOT NULL" has one, "a NOT NULL" has none.
  if (parser.SeesName()) change.type = parser.DataType();
  // The clauses may come in any order, and of two that set the same thing the later wins. After an
  // error no word matches, which ends the loop.
  for (;;) {
    if (parser.Accept("not null")) {
      change.nullable = false;
    } else if (parser.Accept("null")) {
      change.nullable = true;
    } else if (parser.Accept("set default") || parser.Accept("default")) {
      change.default_text = ColumnDefault::ParseText(parser);
    } else if (parser.Accept("drop default")) {
      change.default_text = "";
    } else {
      break;
    }
  }
  if (!change.type && !change.nullable && !change.default_text) parser.RejectHere();
  return change;
}

Status RenameTable(Session& session, TableDef& table, const std::string& name) {
  if (!table.triggers.empty()) {
    return Fail(Code::kNotImplemented, "The triggers of table '", table.name,
                "' name it in their texts; drop them first.");
  }
  // A change of case only, such as T to t, skips the check, because the table itself holds that
  // name.
  if (!SameName(name, table.name)) TRY(CheckNameIsFree(session, table.owner, name));
  table.name = name;
  return {};
}

Action ParseRename(Parser& parser) {
  if (!parser.Accept("to")) parser.Accept("column");
  const std::string name = parser.Name();
  // The word TO after the first name decides: "RENAME a TO b" renames a column, "RENAME TO b" and
  // "RENAME b" the table.
  if (!parser.Accept("to")) {
    return [name](SchemaChange& change, TableDef& table) {
      return RenameTable(change.session, table, name);
    };
  }
  return [name, new_name = parser.Name()](SchemaChange&, TableDef& table) -> Status {
    const size_t position = TRY(table.GetColumn(name));
    // A new name that is free falls back to `position`, and one that finds the same column equals
    // it, so changing only the case of a name is allowed.
    if (table.FindColumn(new_name).value_or(position) != position) {
      return Fail(Code::kNotUnique, "Table '", table.name, "' already has a column '", new_name,
                  "'.");
    }
    table.columns[position].name = new_name;
    return {};
  };
}

Action ParseAction(Parser& parser) {
  if (parser.Accept("add")) return ParseAdd(parser);
  if (parser.Accept("drop") || parser.Accept("delete")) return ParseDrop(parser);
  if (parser.Accept("alter") || parser.Accept("modify")) return ParseAlterColumn(parser);
  if (parser.Accept("rename")) return ParseRename(parser);
  parser.Expect("replicate");
  // If the word was missing, the parser has already failed; Switch then returns false and takes
  // nothing.
  return [on = parser.Switch()](SchemaChange&, TableDef& table) {
    table.replicate = on;
    return Status();
  };
}

// Reading starts at the table's name, so the words ALTER TABLE must have been taken before.
StatementPtr ParseAlterTable(Parser& parser) {
  const QualifiedName name = parser.Qualified();
  std::vector<Action> actions;
  do {
    actions.push_back(ParseAction(parser));
  } while (parser.Accept(","));

  const auto alter = [name, actions](SchemaChange& change) -> Status {
    // Later actions find the table by its id, since an action such as RENAME TO may change the
    // name it was looked up by.
    const ObjectId id = TRY(GetOwnTable(change, name))->id;
    for (const Action& action : actions) {
      // Fetched again for each action, so that in "ADD a INT, RENAME a TO b" the second one finds
      // the column that the first one added.
      const TableDefPtr before = TRY(change.session.catalog().GetTable(id));
      // The action changes a copy, because ChangeTable needs the definitions from before and
      // after, and because a failed action must leave the catalog's definition as it was.
      TableDef after = *before;
      TRY(action(change, after));
      TRY(ChangeTable(change.session, *before, after));
    }
    return {};
  };
  return MakeSchemaStatement(alter, {name});
}

}  // namespace

void RegisterAlterTable(Registry& registry) {
  registry.AddStatement("alter table", ParseAlterTable);
}

}  // namespace dbserver
