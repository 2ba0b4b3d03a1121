// CREATE and DROP for tables, permanent and temporary, and for indexes.
#include <algorithm>

#include "dbserver/catalog/table_rows.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/statements/table_change.h"

namespace dbserver {
namespace {

struct TableSyntax {
  bool if_not_exists = false;
  QualifiedName name;
  TableElements elements;
  std::string dbspace = "system";
};

TableSyntax ParseTable(Parser& parser) {
  TableSyntax table{parser.Accept("if not exists"), parser.Qualified(), ParseTableElements(parser)};
  if (parser.Accept("in")) table.dbspace = parser.AnyName();
  return table;
}

class CreateTemporaryTable final : public Statement {
 public:
  CreateTemporaryTable(Parser& parser, TableSyntax syntax, TemporaryRows rows)
      : syntax_(std::move(syntax)), rows_(rows) {
    if (parser.Accept("on commit preserve rows")) rows_ = TemporaryRows::kPreserve;
    if (parser.Accept("on commit delete rows")) rows_ = TemporaryRows::kDeleteOnCommit;
    if (parser.Accept("not transactional")) rows_ = TemporaryRows::kNotTransactional;
  }

  Status Execute(Frame& frame) const override {
    TableSet& tables = frame.session.tables();
    const std::string& name = syntax_.name.name;
    if (syntax_.if_not_exists && tables.FindTemporary(name) != nullptr) return {};
    TableDef table{.kind = TableKind::kTemporary, .owner_id = frame.user, .name = name};
    TRY(AddElements(table, syntax_.elements, [](const QualifiedName&) { return TableDefPtr(); }));
    TRY(tables.CreateTemporary(std::move(table), rows_));
    Status status = tables.FindTemporary(name)->table->CheckDefinition();
    if (!status.ok()) tables.DropTemporary(name);
    return status;
  }

  // A procedure's result may come from a table that it declares. Whoever describes a procedure
  // drops the table again.
  Status Describe(Frame& frame, Description&) const override {
    return frame.describes_procedure ? Execute(frame) : Status();
  }

 private:
  TableSyntax syntax_;
  TemporaryRows rows_;
};

StatementPtr ParseTemporaryTable(Parser& parser) {
  return std::make_shared<CreateTemporaryTable>(parser, ParseTable(parser),
                                                TemporaryRows::kDeleteOnCommit);
}

Result<uint32_t> DbspaceId(Session& session, const std::string& name) {
  const std::vector<Row> rows = TRY(
      session.Query("select dbspace_id from SYS.SYSDBSPACE where lcase(dbspace_name) = lcase(?)",
                    {Value::Text(name)}));
  if (rows.empty()) return Fail(Code::kItemNotFound, "There is no dbspace '", name, "'.");
  return static_cast<uint32_t>(rows[0][0].integer());
}

Status CreateTable(SchemaChange& change, const TableSyntax& syntax) {
  Session& session = change.session;
  const User owner = TRY(session.catalog().OwnerOfNew(syntax.name, change.user));
  Status free = CheckNameIsFree(session, owner.name, syntax.name.name);
  if (free.code() == Code::kNotUnique && syntax.if_not_exists) return {};
  TRY(free);

  TableDef table{.id = TRY(session.catalog().NextObjectId()),
                 .owner_id = owner.id,
                 .owner = owner.name,
                 .name = syntax.name.name,
                 .dbspace_id = TRY(DbspaceId(session, syntax.dbspace))};
  TRY(AddElements(change, table, syntax.elements));
  TRY(SaveTable(session, table));
  TRY(CreatePhysicalTable(session, table));
  session.ForgetCatalog();
  return TRY(session.tables().Open(table.id))->CheckDefinition();
}

StatementPtr ParseCreateTable(Parser& parser) {
  TableSyntax syntax = ParseTable(parser);
  if (syntax.name.name.starts_with('#')) {
    return std::make_shared<CreateTemporaryTable>(parser, std::move(syntax),
                                                  TemporaryRows::kPreserve);
  }
  return MakeSchemaStatement(
      [syntax = std::move(syntax)](SchemaChange& change) { return CreateTable(change, syntax); });
}

// The foreign keys that refer to the table go with it.
Status DropTable(SchemaChange& change, const QualifiedName& name) {
  Session& session = change.session;
  const TableDefPtr table = TRY(GetOwnTable(change, name));
  for (const auto& listener : session.listeners())
    TRY(listener->BeforeTableChange(*table, nullptr));
  for (const ForeignKeyDef& key : table->referenced_by) {
    if (key.foreign_table_id == table->id) continue;
    const TableDefPtr child = TRY(session.catalog().GetTable(key.foreign_table_id));
    TableDef changed = *child;
    RemoveIndex(changed, key.foreign_index_id);
    TRY(ChangeTable(session, *child, changed));
  }
  TRY(RemoveTable(session, table->id));
  return DropPhysicalTable(session, *table);
}

StatementPtr ParseDropTable(Parser& parser) {
  const bool if_exists = parser.Accept("if exists");
  return MakeStatement([if_exists, name = parser.Qualified()](Frame& frame) -> Status {
    Catalog& catalog = frame.session.catalog();
    if (if_exists && !TRY(catalog.FindTable(name, frame.user))) return {};
    // Not even a temporary table that does not exist may cause a commit.
    if (TRY(catalog.GetTable(name, frame.user))->kind == TableKind::kTemporary) {
      frame.session.tables().DropTemporary(name.name);
      return {};
    }
    return ChangeSchema(frame, [&](SchemaChange& change) { return DropTable(change, name); },
                        {name});
  });
}

StatementPtr ParseCreateIndex(Parser& parser, bool unique) {
  const bool if_not_exists = parser.Accept("if not exists");
  KeySyntax key{.unique = unique, .name = parser.Name()};
  parser.Expect("on");
  const QualifiedName name = parser.Qualified();
  ParseKeyColumns(parser, key);
  const auto create = [=](SchemaChange& change) -> Status {
    const TableDefPtr table = TRY(GetOwnTable(change, name));
    if (if_not_exists && table->FindIndex(key.name) != nullptr) return {};
    TableDef changed = *table;
    TRY(AddElements(change, changed, {.keys = {key}}));
    return ChangeTable(change.session, *table, changed);
  };
  return MakeSchemaStatement(create, {name});
}

// [[owner.]table.]index
struct IndexName {
  explicit IndexName(Parser& parser) {
    const Expr reference = parser.Reference();
    table = reference.qualifier;
    index = reference.name;
  }

  QualifiedName table;
  std::string index;
};

// Changes the definition of the table that has the index.
Status ChangeIndex(SchemaChange& change, const IndexName& name,
                   FunctionRef<Status(TableDef&, uint32_t index_id)> apply) {
  QualifiedName table_name = name.table;
  if (table_name.name.empty()) {
    const std::vector<Row> rows = TRY(change.session.Query(
        "select user_name, table_name from SYS.SYSIDX key join SYS.SYSTAB key join SYS.SYSUSER "
        "where lcase(index_name) = lcase(?) and index_category = ?",
        {Value::Text(name.index), Value::Integer(static_cast<int>(IndexCategory::kPlain))}));
    if (rows.size() > 1) {
      return Fail(Code::kNotUnique, "Several tables have an index '", name.index, "'; name one.");
    }
    if (rows.empty()) return Fail(Code::kIndexNotFound, "There is no index '", name.index, "'.");
    table_name = {rows[0][0].bytes(), rows[0][1].bytes()};
  }
  const TableDefPtr table = TRY(GetOwnTable(change, table_name));
  const IndexDef* index = table->FindIndex(name.index);
  if (index == nullptr || index->category != IndexCategory::kPlain) {
    return Fail(Code::kIndexNotFound, "Table '", table->name, "' has no index '", name.index, "'.");
  }
  TableDef changed = *table;
  TRY(apply(changed, index->id));
  return ChangeTable(change.session, *table, changed);
}

StatementPtr ParseDropIndex(Parser& parser) {
  const bool if_exists = parser.Accept("if exists");
  return MakeSchemaStatement([if_exists, name = IndexName(parser)](SchemaChange& change) {
    const Status status = ChangeIndex(change, name, [](TableDef& table, uint32_t index_id) {
      RemoveIndex(table, index_id);
      return Status();
    });
    return if_exists && status.code() == Code::kIndexNotFound ? Status() : status;
  });
}

StatementPtr ParseAlterIndex(Parser& parser) {
  IndexName name(parser);
  if (parser.Accept("on")) name.table = parser.Qualified();
  parser.Expect("rename");
  parser.Accept("to");
  return MakeSchemaStatement([name, new_name = parser.Name()](SchemaChange& change) {
    return ChangeIndex(change, name, [&](TableDef& table, uint32_t index_id) -> Status {
      if (table.FindIndex(new_name) != nullptr) {
        return Fail(Code::kNotUnique, "Table '", table.name, "' already has an index '", new_name,
                    "'.");
      }
      std::ranges::find(table.indexes, index_id, &IndexDef::id)->name = new_name;
      return {};
    });
  });
}

}  // namespace

void RegisterTables(Registry& registry) {
  registry.AddStatement("create table", ParseCreateTable);
  registry.AddStatement("create local temporary table", ParseTemporaryTable);
  registry.AddStatement("declare local temporary table", ParseTemporaryTable);
  registry.AddStatement("drop table", ParseDropTable);
  registry.AddStatement("create index",
                        [](Parser& parser) { return ParseCreateIndex(parser, false); });
  registry.AddStatement("create unique index",
                        [](Parser& parser) { return ParseCreateIndex(parser, true); });
  registry.AddStatement("alter index", ParseAlterIndex);
  registry.AddStatement("drop index", ParseDropIndex);
}

}  // namespace dbserver
