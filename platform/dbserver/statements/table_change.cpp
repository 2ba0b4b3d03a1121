/*
 * Carries a table from one definition to another and works out the columns of views. A change is
 * first held against the foreign keys on both sides, then announced to the listeners and saved,
 * and only then applied to the stored data. Rows are rewritten only if their layout differs;
 * otherwise the indexes alone change, and the rows are read again just when the rules for them may
 * have become stricter. Foreign keys come last, because they can be judged only on the final rows.
 * The smaller functions guard names and ownership for the statements that build definitions.
 */
#include "dbserver/statements/table_change.h"

#include <algorithm>

#include "dbserver/catalog/table_rows.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/translate.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

bool HasColumn(const TableDef& table, uint32_t id) {
  // PositionOf gives a position past the last column for an id that the table lacks.
  return table.PositionOf(id) < table.columns.size();
}

Status CheckKeysStillFit(const TableDef& before, const TableDef& after) {
  const auto check = [&](const ForeignKeyDef& key, uint32_t index_id) -> Status {
    const IndexDef* index = after.FindIndex(index_id);
    // A key column may change its type within a family but may not leave it, as both ends of a key
    // have to stay comparable.
    const auto keeps_family = [&](const IndexDef::Part& part) {
      return before.columns[before.PositionOf(part.column_id)].type.family() ==
             after.columns[after.PositionOf(part.column_id)].type.family();
    };
    if (index != nullptr && std::ranges::all_of(index->parts, keeps_family)) return {};
    return Fail(Code::kKeyColumnsDiffer, "Foreign key '", key.name,
                "' depends on what this would "
                "change in table '",
                before.name, "'.");
  };
  // Keys of other tables need their index here to survive, so dropping it fails while one of them
  // refers to it.
  for (const ForeignKeyDef& key : before.referenced_by) TRY(check(key, key.primary_index_id));
  for (const ForeignKeyDef& key : before.foreign_keys) {
    // The table's own keys may go together with their index, so only those that remain are
    // checked.
    if (after.FindIndex(key.foreign_index_id) != nullptr) TRY(check(key, key.foreign_index_id));
  }
  return {};
}

// The rows go around the listeners: to them it is the statement that has changed them.
Status Rebuild(Session& session, const TableDef& before, Table& table) {
  const TableDef& after = table.definition();
  RowSpool rows(session.transaction());
  // All rows are set aside before the physical table is dropped, since the new one takes its
  // place. The scan uses the old definition, which still describes them.
  TRY(ScanRows(session, before, [&](Row& row) { return rows.Append(row); }));
  TRY(DropPhysicalTable(session, before));
  TRY(CreatePhysicalTable(session, after));

  Row old_row;
  Row row(after.columns.size());
  for (int64_t i = 0; i < rows.size(); ++i) {
    TRY(rows.Read(i, old_row));
    for (size_t c = 0; c < row.size(); ++c) {
      const ColumnDef& column = after.columns[c];
      // Columns are matched by id, not by place. If the ids were 1, 2, 3 and become 1, 3, 4, the
      // new row takes old values 0 and 2 and then the default of the new column.
      row[c] = HasColumn(before, column.id) ? std::move(old_row[before.PositionOf(column.id)])
                                            : TRY(table.DefaultOf(c));
      // Defaults are converted as well as old values, and Validate below sees the result of that.
      TRY(session.caster().Assign(row[c], column.type));
    }
    TRY(table.Validate(row));
    TRY(table.store().Insert(row));
  }
  return {};
}

// Any difference in nullability counts, even a loosening one, which costs no more than a needless
// scan. Checks are compared by number alone.
bool HasStricterRules(const TableDef& before, const TableDef& after) {
  return after.checks.size() > before.checks.size() ||
         !std::ranges::equal(before.columns, after.columns, {}, &ColumnDef::nullable,
                             &ColumnDef::nullable);
}

Status CheckForeignKey(Session& session, const ForeignKeyDef& key) {
  // The key names its child table by id, so this works for keys that leave a table and for keys
  // that point to it.
  const TableDefPtr child = TRY(session.catalog().GetTable(key.foreign_table_id));
  if (!TRY(session.references().IsBroken(*child, key))) return {};
  return References::Violation{child, key.name}.ToFailure();
}

}  // namespace

Result<TableDefPtr> GetOwnTable(SchemaChange& change, const QualifiedName& name) {
  Catalog& catalog = change.session.catalog();
  TableDefPtr table = TRY(catalog.GetTable(name, change.user));
  if (table->kind != TableKind::kBase) {
    return Fail(Code::kTableNotFound, '\'', name.ToText(), "' is not a permanent table.");
  }
  TRY(catalog.RequireOwner(change.user,
                           table->id < kFirstCreatedObject ? kSysUser : table->owner_id,
                           Concat("change or refer to table '", table->name, '\'')));
  return table;
}

Status CheckNameIsFree(Session& session, const std::string& owner, const std::string& name) {
  // Looked up as the system user, so the answer does not rest on the rights of whoever runs the
  // statement.
  if (!TRY(session.catalog().FindTable({owner, name}, kSysUser))) return {};
  return Fail(Code::kNotUnique, "User '", owner, "' already has a table or a view '", name, "'.");
}

Status AddElements(SchemaChange& change, TableDef& table, const TableElements& elements) {
  return AddElements(table, elements, [&](QualifiedName parent) -> Result<TableDefPtr> {
    // A key's own owner comes first, so that the statement means the same whoever runs it.
    if (parent.owner.empty() &&
        TRY(change.session.catalog().FindTable({table.owner, parent.name}, change.user))) {
      // If B alters a table of A and writes "references p", A.p is tried first. Only if it is not
      // found does p mean what it means to B.
      parent.owner = table.owner;
    }
    return GetOwnTable(change, parent);
  });
}

Status ChangeTable(Session& session, const TableDef& before, const TableDef& after) {
  // Comes before anything is saved or dropped, as do the listeners' objections below.
  TRY(CheckKeysStillFit(before, after));
  for (const auto& listener : session.listeners()) TRY(listener->BeforeTableChange(before, &after));
  TRY(SaveTable(session, after));
  session.ForgetCatalog();
  // Opened only after the catalog has been forgotten, so that it works from the definition just
  // saved.
  const std::shared_ptr<Table> table = TRY(session.tables().Open(after.id));
  const TableDef& saved = table->definition();

  const bool rebuild = !SameLayout(before, after);
  TRY(table->CheckDefinition());
  TRY(rebuild ? Rebuild(session, before, *table) : ChangePhysicalIndexes(session, before, saved));
  // Rebuild has validated each row already. Without it the rows have not been touched, and only
  // new rules can make them fail.
  if (!rebuild && HasStricterRules(before, after)) {
    TRY(ScanRows(session, saved, [&](Row& row) { return table->Validate(row); }));
  }
  // A new type may have rounded the values of a key.
  for (const ForeignKeyDef& key : saved.foreign_keys) {
    // With the rows unchanged, a key that had its index before still holds, and only one with a
    // new index needs the check.
    if (rebuild || !before.FindIndex(key.foreign_index_id)) TRY(CheckForeignKey(session, key));
  }
  for (const ForeignKeyDef& key : saved.referenced_by) {
    if (rebuild) TRY(CheckForeignKey(session, key));
  }
  return {};
}

// Only keys that leave this table are dropped. If another table refers to the index,
// CheckKeysStillFit refuses the change later.
void RemoveIndex(TableDef& table, uint32_t index_id) {
  std::erase_if(table.indexes, [&](const IndexDef& index) { return index.id == index_id; });
  std::erase_if(table.foreign_keys,
                [&](const ForeignKeyDef& key) { return key.foreign_index_id == index_id; });
}

Status DescribeView(Session& session, TableDef& view) {
  Parser parser(view.view_text, session.engine().registry(), session.text().lead_bytes());
  parser.Expect("create view");
  const ViewSyntax syntax = ParseView(parser);
  // Syntax errors show up here, so this has to come before the parsed query is used.
  TRY(parser.status());
  // The query is translated with the owner's rights, whoever runs the statement.
  Frame frame(session, view.owner_id);
  const std::vector<Column> columns = TRY(TranslateQuery(frame, *syntax.query)).columns;
  const std::vector<std::string>& names = syntax.column_names;
  if (!names.empty() && names.size() != columns.size()) {
    return Fail(Code::kViewColumnCount, "The column list of view '", view.name,
                "' does not match its query.");
  }

  TableElements elements;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Type& type = columns[i].type;
    elements.columns.push_back(
        {.name = names.empty() ? columns[i].name : names[i],
         .type = type.domain == Domain::kUnknown ? Type::Of(Domain::kVarchar) : type,
         .nullable = columns[i].nullable});
  }
  // AddColumn refuses names that are already there, so columns from an earlier description must go
  // first.
  view.columns.clear();
  // The elements hold no keys, so the function that finds parents is not called.
  return AddElements(view, elements, [](const QualifiedName&) { return TableDefPtr(); });
}

}  // namespace dbserver
