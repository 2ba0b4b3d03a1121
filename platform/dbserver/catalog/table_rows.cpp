#include "dbserver/catalog/table_rows.h"

#include <algorithm>

#include "dbserver/engine/session.h"

namespace dbserver {
namespace {

// The values of SYSTAB.table_type, and of SYSIDX."unique".
enum TableType : uint8_t { kBaseTable = 1, kView = 21 };
enum Uniqueness : uint8_t { kUnique = 1, kNotUnique = 4 };

// Hands out the values of a row in turn.
class Fields {
 public:
  explicit Fields(const Row& row) : next_(row.begin()) {}

  uint32_t Number() { return static_cast<uint32_t>((next_++)->integer()); }
  const std::string& Text() { return (next_++)->bytes(); }
  char Letter() { return Text()[0]; }
  bool Flag() { return Letter() == 'Y'; }

 private:
  Row::const_iterator next_;
};

Value Number(int64_t number) { return Value::Integer(number); }
Value Letter(char letter) { return Value::Text({&letter, 1}); }
Value Flag(bool flag) { return Letter(flag ? 'Y' : 'N'); }
Value TextOrNull(const std::string& text) { return text.empty() ? Value() : Value::Text(text); }

// A width in characters shows as scale 1, as the log's definitions have it too.
int64_t ScaleOf(const Type& type) { return type.counts_characters() ? 1 : type.scale; }

Status LoadColumns(Session& session, TableDef& table) {
  for (const Row& row : TRY(session.Query(
           "select column_id, column_name, domain_id, width, scale, char_semantics, nulls, "
           "\"default\" from SYS.SYSTABCOL where table_id = ? order by column_id",
           {Number(table.id)}))) {
    Fields fields(row);
    table.columns.push_back({fields.Number(),
                             fields.Text(),
                             {static_cast<Domain>(fields.Number()), fields.Number(),
                              static_cast<uint16_t>(fields.Number()), fields.Flag()},
                             fields.Flag(),
                             fields.Text()});
    Type& type = table.columns.back().type;
    if (type.counts_characters()) type.scale = 0;
  }
  return {};
}

Status LoadIndexes(Session& session, TableDef& table) {
  for (const Row& row : TRY(session.Query(
           "select i.index_id, index_name, index_category, \"unique\", column_id, \"order\" "
           "from SYS.SYSIDX i key join SYS.SYSIDXCOL where i.table_id = ? "
           "order by i.index_id, sequence",
           {Number(table.id)}))) {
    Fields fields(row);
    const IndexDef index{fields.Number(), fields.Text(),
                         static_cast<IndexCategory>(fields.Number()), fields.Number() == kUnique};
    if (table.indexes.empty() || table.indexes.back().id != index.id)
      table.indexes.push_back(index);
    table.indexes.back().parts.push_back({fields.Number(), fields.Letter() == 'D'});
  }
  return {};
}

Status LoadForeignKeys(Session& session, TableDef& table) {
  std::vector<ForeignKeyDef> keys;
  for (const Row& row : TRY(session.Query(
           "select sequence, index_name, foreign_table_id, foreign_index_id, primary_table_id, "
           "primary_index_id, on_update, on_delete, check_on_commit, primary_column_id "
           "from SYS.SYSFKEY join SYS.SYSIDX i on i.table_id = foreign_table_id "
           "and i.index_id = foreign_index_id key join SYS.SYSIDXCOL "
           "where foreign_table_id = :id or primary_table_id = :id "
           "order by foreign_table_id, foreign_index_id, sequence",
           {Number(table.id)}))) {
    Fields fields(row);
    const bool first_part = fields.Number() == 0;
    const ForeignKeyDef key{fields.Text(),
                            fields.Number(),
                            fields.Number(),
                            fields.Number(),
                            fields.Number(),
                            {},
                            static_cast<ReferentialAction>(fields.Letter()),
                            static_cast<ReferentialAction>(fields.Letter()),
                            fields.Flag()};
    if (first_part || keys.empty()) keys.push_back(key);
    keys.back().primary_column_ids.push_back(fields.Number());
  }
  for (const ForeignKeyDef& key : keys) {
    if (key.foreign_table_id == table.id) table.foreign_keys.push_back(key);
    if (key.primary_table_id == table.id) table.referenced_by.push_back(key);
  }
  return {};
}

Status LoadChecksAndTriggers(Session& session, TableDef& table) {
  for (const Row& row : TRY(session.Query(
           "select check_name, check_defn from SYS.SYSCHECK where table_id = ? order by check_id",
           {Number(table.id)}))) {
    table.checks.push_back({row[0].bytes(), row[1].bytes()});
  }
  for (const Row& row : TRY(session.Query("select trigger_id, trigger_name, trigger_defn from "
                                          "SYS.SYSTRIGGER where table_id = ? order by trigger_id",
                                          {Number(table.id)}))) {
    Fields fields(row);
    table.triggers.push_back({fields.Number(), fields.Text(), fields.Text()});
  }
  return {};
}

Status SaveIndex(Session& session, const TableDef& table, const IndexDef& index) {
  TRY(session.Run(
      "insert into SYS.SYSIDX values (?, ?, ?, ?, ?)",
      {Number(table.id), Number(index.id), Value::Text(index.name),
       Number(static_cast<int>(index.category)), Number(index.unique ? kUnique : kNotUnique)}));
  const auto key =
      std::ranges::find(table.foreign_keys, index.id, &ForeignKeyDef::foreign_index_id);
  const bool foreign = key != table.foreign_keys.end();
  for (size_t i = 0; i < index.parts.size(); ++i) {
    TRY(session.Run(
        "insert into SYS.SYSIDXCOL values (?, ?, ?, ?, ?, ?)",
        {Number(table.id), Number(index.id), Value::Unsigned(i), Number(index.parts[i].column_id),
         Letter(index.parts[i].descending ? 'D' : 'A'),
         foreign ? Number(key->primary_column_ids[i]) : Value()}));
  }
  if (!foreign) return {};
  return session.Run("insert into SYS.SYSFKEY values (?, ?, ?, ?, ?, ?, ?)",
                     {Number(table.id), Number(index.id), Number(key->primary_table_id),
                      Number(key->primary_index_id), Letter(static_cast<char>(key->on_update)),
                      Letter(static_cast<char>(key->on_delete)), Flag(key->check_on_commit)});
}

Status RemoveDescription(Session& session, ObjectId id) {
  return session.Run(
      "delete SYS.SYSTAB where table_id = :id; delete SYS.SYSTABCOL where table_id = :id;"
      "delete SYS.SYSIDX where table_id = :id; delete SYS.SYSIDXCOL where table_id = :id;"
      "delete SYS.SYSFKEY where foreign_table_id = :id; delete SYS.SYSCHECK where table_id = :id;"
      "delete SYS.SYSVIEW where view_object_id = :id",
      {Number(id)});
}

}  // namespace

Result<TableDef> LoadTable(Session& session, ObjectId id) {
  const std::vector<Row> rows = TRY(session.Query(
      "select table_type, creator, user_name, table_name, dbspace_id, replicate, view_def "
      "from SYS.SYSTAB key join SYS.SYSUSER left join SYS.SYSVIEW where table_id = ?",
      {Number(id)}));
  if (rows.empty()) return Fail(Code::kTableNotFound, "There is no table with the id ", id, '.');
  Fields fields(rows[0]);
  TableDef table{id,
                 fields.Number() == kView ? TableKind::kView : TableKind::kBase,
                 fields.Number(),
                 fields.Text(),
                 fields.Text(),
                 fields.Number(),
                 fields.Flag()};
  table.view_text = fields.Text();
  TRY(LoadColumns(session, table));
  TRY(LoadIndexes(session, table));
  TRY(LoadForeignKeys(session, table));
  TRY(LoadChecksAndTriggers(session, table));
  return table;
}

Status SaveTable(Session& session, const TableDef& table) {
  const bool view = table.kind == TableKind::kView;
  TRY(RemoveDescription(session, table.id));
  TRY(session.Run(
      "insert into SYS.SYSTAB values (:id, :id, ?, ?, ?, ?, ?, ?, 'QD', ?)",
      {Number(table.id), Number(table.owner_id), Value::Text(table.name), NameKeyOf(table.name),
       Number(table.dbspace_id), Number(view ? kView : kBaseTable),
       Value::Text(view ? "VIEW" : "BASE"), Flag(table.replicate)}));
  for (const ColumnDef& column : table.columns) {
    const Type& type = column.type;
    TRY(session.Run(
        "insert into SYS.SYSTABCOL values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Number(table.id), Number(column.id), Value::Text(column.name),
         Number(static_cast<int>(type.domain)), Number(type.width), Number(ScaleOf(type)),
         Flag(type.char_semantics), Flag(column.nullable), TextOrNull(column.default_text)}));
  }
  for (const IndexDef& index : table.indexes) TRY(SaveIndex(session, table, index));
  for (size_t i = 0; i < table.checks.size(); ++i) {
    TRY(session.Run("insert into SYS.SYSCHECK values (?, ?, ?, ?)",
                    {Number(table.id), Value::Unsigned(i), TextOrNull(table.checks[i].name),
                     Value::Text(table.checks[i].condition)}));
  }
  if (!view) return {};
  return session.Run("insert into SYS.SYSVIEW values (?, ?)",
                     {Number(table.id), Value::Text(table.view_text)});
}

Status RemoveTable(Session& session, ObjectId id) {
  TRY(RemoveDescription(session, id));
  return session.Run(
      "delete SYS.SYSTRIGGER where table_id = :id; delete SYS.SYSIDENTITY where table_id = :id;"
      "delete SYS.SYSPERMISSION where object_id = :id",
      {Number(id)});
}

}  // namespace dbserver
