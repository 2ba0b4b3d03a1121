/*
 * Reads the columns and constraints of a table definition and builds them into a TableDef. Parsing
 * only collects syntax and looks nothing up, so an element may name a column or key written
 * further on. AddElements resolves the names afterwards: columns first, then primary and unique
 * keys, and foreign keys last, as each step looks for what the earlier ones have added. Ids,
 * generated names and the order of key columns are settled there too. The definition is changed in
 * place, and a failure midway leaves it partly filled.
 */
#include "dbserver/statements/table_elements.h"

#include <algorithm>

#include "dbserver/query/execution.h"
#include "dbserver/rows/column_default.h"
#include "dbserver/sql/parser.h"

namespace dbserver {
namespace {

// A name that is made up keeps this much of what it is made from.
constexpr size_t kMaxStemLength = 100;

ReferentialAction ParseAction(Parser& parser) {
  if (parser.Accept("cascade")) return ReferentialAction::kCascade;
  if (parser.Accept("set null")) return ReferentialAction::kSetNull;
  if (parser.Accept("set default")) return ReferentialAction::kSetDefault;
  // NO ACTION and RESTRICT come to the same action. Any other word is a syntax error, raised by
  // Expect.
  if (!parser.Accept("no action")) parser.Expect("restrict");
  return ReferentialAction::kRestrict;
}

void ParseReferences(Parser& parser, KeySyntax& key) {
  key.category = IndexCategory::kForeignKey;
  parser.Expect("references");
  key.parent = parser.Qualified();
  // Left empty if no list follows, which later selects the parent's primary key.
  if (parser.Sees("(")) key.parent_columns = parser.NamesInParentheses();
  // The clauses may come in any order, and a repeated one replaces the earlier.
  for (;;) {
    if (parser.Accept("on update")) {
      key.rules.on_update = ParseAction(parser);
    } else if (parser.Accept("on delete")) {
      key.rules.on_delete = ParseAction(parser);
    } else if (parser.Accept("check on commit")) {
      key.rules.check_on_commit = true;
    } else {
      return;
    }
  }
}

// False if none follows. Behind a column, `column` names it; else it is empty.
bool ParseConstraint(Parser& parser, const std::string& column, TableElements& elements) {
  KeySyntax key{.name = parser.Accept("constraint") ? parser.Name() : ""};
  if (!column.empty()) key.columns = {column};

  if (parser.Accept("check (")) {
    // The mark lies behind the opening parenthesis and the text is taken before the closing one,
    // so "check (a > 0)" keeps a > 0. The expression is parsed only to find its end and its
    // errors.
    const size_t mark = parser.Mark();
    parser.Expression();
    elements.checks.push_back({key.name, parser.TextSince(mark)});
    parser.Expect(")");
    return true;
  }
  if (const bool primary = parser.Accept("primary key"); primary || parser.Accept("unique")) {
    key.category = primary ? IndexCategory::kPrimaryKey : IndexCategory::kUnique;
    key.unique = true;
    // Behind a column the key consists of that column, and no list is read.
    if (column.empty()) ParseKeyColumns(parser, key);
  } else if (column.empty() && parser.Accept("foreign key")) {
    // A name in this place replaces one given with CONSTRAINT.
    if (parser.SeesName()) key.name = parser.Name();
    // Without a list the columns stay empty, and AddForeignKey takes the names of the parent's.
    if (parser.Sees("(")) ParseKeyColumns(parser, key);
    ParseReferences(parser, key);
  } else if (!column.empty() && parser.Sees("references")) {
    ParseReferences(parser, key);
  } else {
    // Once a constraint name has been read, something must follow it. Without one nothing has been
    // consumed, so the caller can go on to try a column.
    if (!key.name.empty()) parser.RejectHere();
    return false;
  }
  elements.keys.push_back(std::move(key));
  return true;
}

void ParseColumn(Parser& parser, TableElements& elements) {
  ColumnDef column{.name = parser.Name(), .type = parser.DataType()};
  for (;;) {
    if (parser.Accept("not null")) {
      column.nullable = false;
    } else if (parser.Accept("null")) {
      column.nullable = true;
    } else if (parser.Accept("default")) {
      // The default is kept as text, not as a value.
      column.default_text = ColumnDefault::ParseText(parser);
    } else if (!ParseConstraint(parser, column.name, elements)) {
      // A constraint here joins the elements before its own column does, which is harmless because
      // AddElements adds all columns before any key.
      break;
    }
  }
  elements.columns.push_back(std::move(column));
}

// One more than the highest id, wherever it stands: 1, 4, 2 give 5, and an empty list gives 1.
// Gaps are not filled.
template <typename Item>
uint32_t NextId(const std::vector<Item>& items) {
  uint32_t last = 0;
  for (const Item& item : items) last = std::max(last, item.id);
  return last + 1;
}

Status AddColumn(TableDef& table, ColumnDef column) {
  if (table.FindColumn(column.name)) {
    return Fail(Code::kNotUnique, "Table '", table.name, "' already has a column '", column.name,
                "'.");
  }
  // The new column is not yet counted, so a table that already has the maximum is refused.
  if (table.columns.size() >= kMaxSourceColumns) {
    return Fail(Code::kTooComplex, "A table can have at most ", kMaxSourceColumns, " columns.");
  }
  column.id = NextId(table.columns);
  table.columns.push_back(std::move(column));
  return {};
}

// A foreign key is named after the table it refers to, so that a key join can choose it.
Result<std::string> KeyName(const TableDef& table, const KeySyntax& key) {
  const auto is_taken = [&](const std::string& name) {
    const IndexDef* index = table.FindIndex(name);
    // The primary key does not block a name, as it usually bears the table's own. A key from table
    // emp to itself can therefore still be called emp.
    return index != nullptr && index->id != kPrimaryKeyId;
  };
  if (!key.name.empty()) {
    if (!is_taken(key.name)) return key.name;
    return Fail(Code::kNotUnique, "Table '", table.name, "' already has an index or a key '",
                key.name, "'.");
  }
  if (key.category == IndexCategory::kPrimaryKey) return table.name;
  // A unique key on code becomes code_unique, then code_unique_2 if that is taken. The stem is cut
  // before the number is added, so the number is never lost and each turn tries a different name.
  const std::string stem =
      (key.category == IndexCategory::kForeignKey ? key.parent.name
                                                  : key.columns.front() + "_unique")
          .substr(0, kMaxStemLength);
  std::string name = stem;
  for (int number = 2; is_taken(name); ++number) name = Concat(stem, '_', number);
  return name;
}

Status AddIndex(TableDef& table, const KeySyntax& key) {
  const bool primary = key.category == IndexCategory::kPrimaryKey;
  if (primary && table.primary_key() != nullptr) {
    return Fail(Code::kTableHasPrimaryKey, "Table '", table.name, "' already has a primary key.");
  }
  IndexDef index{primary ? kPrimaryKeyId : NextId(table.indexes), TRY(KeyName(table, key)),
                 key.category, key.unique};
  for (const size_t position : TRY(table.GetColumns(key.columns))) {
    const size_t part = index.parts.size();
    index.parts.push_back(
        {table.columns[position].id, part < key.descending.size() && key.descending[part]});
    // A primary key makes its columns NOT NULL, even those declared NULL.
    if (primary) table.columns[position].nullable = false;
  }
  // The primary key goes to the front and any other index to the end, where AddForeignKey picks up
  // the one it has just added.
  table.indexes.insert(primary ? table.indexes.begin() : table.indexes.end(), std::move(index));
  return {};
}

Result<const IndexDef*> ReferencedIndex(const TableDef& parent,
                                        const std::vector<size_t>& positions) {
  for (const IndexDef& index : parent.indexes) {
    // Without named columns only the primary key will do. Otherwise the same columns in any order
    // fit, but not a part of them. The pointer returned leads into `parent` and is good only while
    // that lives.
    const bool fits = positions.empty()
                          ? index.id == kPrimaryKeyId
                          : std::ranges::is_permutation(positions, parent.PositionsOf(index));
    if (index.unique && fits) return &index;
  }
  return Fail(Code::kNoPrimaryKey, "Table '", parent.name,
              "' has no primary or unique key for the foreign key to refer to.");
}

// The foreign key's index gets its columns in the order of the parent's.
Status AddForeignKey(TableDef& table, KeySyntax key, const TableDef& parent) {
  // Say the parent's key is (a, b) at positions 0 and 1, and the text says "foreign key (x, y)
  // references p (b, a)". Then `written` is 1, 0 and `ordered` is 0, 1. Position 0 is found at
  // place 1, which gives y, and position 1 at place 0, which gives x, so the new index is on (y,
  // x).
  std::vector<size_t> written = TRY(parent.GetColumns(key.parent_columns));
  const IndexDef& parent_index = *TRY(ReferencedIndex(parent, written));
  const std::vector<size_t> ordered = parent.PositionsOf(parent_index);
  if (written.empty()) written = ordered;
  if (key.columns.empty()) {
    // With no columns of its own, the key uses columns of this table that have the same names as
    // the parent's.
    for (const size_t position : written) key.columns.push_back(parent.columns[position].name);
  }
  const std::vector<size_t> own = TRY(table.GetColumns(key.columns));

  ForeignKeyDef definition = key.rules;
  definition.foreign_table_id = table.id;
  definition.primary_table_id = parent.id;
  definition.primary_index_id = parent_index.id;
  key.columns.clear();
  for (const size_t position : ordered) {
    const size_t place = std::ranges::find(written, position) - written.begin();
    // The counts are compared first, which keeps own[place] within its range.
    if (own.size() != written.size() ||
        table.columns[own[place]].type.family() != parent.columns[position].type.family()) {
      return Fail(Code::kKeyColumnsDiffer, "The foreign key of '", table.name,
                  "' does not match the columns of the key of '", parent.name, "'.");
    }
    key.columns.push_back(table.columns[own[place]].name);
    definition.primary_column_ids.push_back(parent.columns[position].id);
  }
  TRY(AddIndex(table, key));
  // The name and id are settled only by AddIndex, so they are read back from the index it has put
  // last.
  definition.name = table.indexes.back().name;
  definition.foreign_index_id = table.indexes.back().id;
  table.foreign_keys.push_back(std::move(definition));
  return {};
}

}  // namespace

void ParseKeyColumns(Parser& parser, KeySyntax& key) {
  parser.Expect("(");
  do {
    key.columns.push_back(parser.Name());
    // One entry goes in for each column, so both lists keep step. Ascending is the default, and
    // ASC only says so.
    key.descending.push_back(!parser.Accept("asc") && parser.Accept("desc"));
  } while (parser.Accept(","));
  parser.Expect(")");
}

void ParseTableElement(Parser& parser, TableElements& elements) {
  // Constraints are tried first, with an empty column name to mark them as the table's own.
  // Whatever does not begin one is read as a column.
  if (!ParseConstraint(parser, "", elements)) ParseColumn(parser, elements);
}

TableElements ParseTableElements(Parser& parser) {
  TableElements elements;
  parser.Expect("(");
  do {
    ParseTableElement(parser, elements);
  } while (parser.Accept(","));
  parser.Expect(")");
  return elements;
}

Status AddElements(TableDef& table, const TableElements& elements, FindParent find_parent) {
  for (const ColumnDef& column : elements.columns) TRY(AddColumn(table, column));
  // Tested after the additions, so elements without a column are fine for a table that already has
  // some.
  if (table.columns.empty()) return Fail(Code::kSyntax, "A table needs at least one column.");
  table.checks.insert(table.checks.end(), elements.checks.begin(), elements.checks.end());
  for (const KeySyntax& key : elements.keys) {
    // Foreign keys wait for the second pass, so that one can refer to a key of the same table
    // written after it.
    if (key.category != IndexCategory::kForeignKey) TRY(AddIndex(table, key));
  }
  for (const KeySyntax& key : elements.keys) {
    if (key.category != IndexCategory::kForeignKey) continue;
    if (table.kind == TableKind::kTemporary) {
      return Fail(Code::kNotImplemented, "A temporary table cannot have a foreign key.");
    }
    const bool to_itself = SameName(key.parent.name, table.name) &&
                           (key.parent.owner.empty() || SameName(key.parent.owner, table.owner));
    // A table being created is not in the catalog yet, so a key to itself gets a copy of the
    // definition so far. The copy also stays as it is while AddForeignKey adds to the table.
    const TableDefPtr parent =
        to_itself ? std::make_shared<const TableDef>(table) : TRY(find_parent(key.parent));
    TRY(AddForeignKey(table, key, *parent));
  }
  return {};
}

}  // namespace dbserver
