#include "dbserver/unload/selection.h"

#include <algorithm>
#include <map>
#include <set>

#include "dbserver/engine/session.h"
#include "dbserver/query/translate.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/table_change.h"
#include "dbserver/unload/work_area.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

ObjectId IdOf(const Value& value) { return static_cast<ObjectId>(value.integer()); }

// Collects the tables, views and procedures that a query reads from.
struct Sources {
  void Add(const Query& query) {
    for (const Select& select : query.selects) {
      for (const SelectItem& item : select.items) Add(item.expr);
      for (const TableExpr& table : select.from) Add(table);
      for (const Expr& group : select.group_by) Add(group);
      if (select.where) Add(*select.where);
      if (select.having) Add(*select.having);
    }
    for (const OrderItem& item : query.order) Add(item.expr);
  }

  void Add(const TableExpr& table) {
    if (table.kind == TableExpr::Kind::kTable) tables.push_back(table.name);
    if (table.kind == TableExpr::Kind::kProcedure) calls_procedure = true;
    for (const Argument& argument : table.arguments) Add(argument.value);
    for (const TableExpr& side : table.sides) Add(side);
    if (table.query) Add(*table.query);
    if (table.on) Add(*table.on);
  }

  void Add(const Expr& expr) {
    for (const Expr& argument : expr.args) Add(argument);
    for (const OrderItem& item : expr.order) Add(item.expr);
    if (expr.query) Add(*expr.query);
  }

  std::vector<QualifiedName> tables;
  bool calls_procedure = false;
};

bool IsBroken(Session& session, TableDef view) { return !DescribeView(session, view).ok(); }

// The tables and views that users have made.
Result<std::vector<TableDefPtr>> UserTables(Session& session) {
  const std::string query =
      Concat("select table_id from SYS.SYSTAB where table_id >= ? order by ",
             IsSet(session, "@name_order") ? "table_name, table_id" : "table_id");
  std::vector<TableDefPtr> tables;
  for (const Row& row : TRY(session.Query(query, {Value::Integer(kFirstCreatedObject)}))) {
    tables.push_back(TRY(session.catalog().GetTable(IdOf(row[0]))));
  }
  return tables;
}

class Selector {
 public:
  explicit Selector(Session& session)
      : session_(session),
        only_listed_(IsSet(session, "@table_list_provided") && !IsSet(session, "@exclude_tables")) {
  }

  Result<Selection> Run() {
    selection_.schema = !IsSet(session_, "@data_only");
    selection_.data = !IsSet(session_, "@no_data");
    TRY(ReadList());
    if (extracting_) TRY(ReadSubscribed());
    const std::vector<TableDefPtr> all = TRY(UserTables(session_));
    for (const TableDefPtr& table : all) {
      if (table->kind == TableKind::kBase) taken_[table->id] = IsWanted(*table);
    }
    for (const TableDefPtr& table : all) {
      if (table->kind == TableKind::kBase && taken_[table->id]) AddTable(*table);
    }
    if (!selection_.schema) return std::move(selection_);

    TRY(AddUsers());
    if (!only_listed_ && !Excludes("@exclude_procedures")) TRY(AddProcedures());
    if (!Excludes("@exclude_views")) {
      for (const TableDefPtr& table : all) TRY(Takes(table));
    }
    return std::move(selection_);
  }

 private:
  Status ReadList() {
    for (const Row& row :
         TRY(Work(session_, "select user_name, table_name from qd_unload_listed_table"))) {
      const QualifiedName name{row[0].bytes(), row[1].bytes()};
      listed_.insert(TRY(session_.catalog().GetTable(name, kSysUser))->id);
    }
    return {};
  }

  // The tables that the subscriber's publications have articles of.
  Status ReadSubscribed() {
    for (const Row& row : TRY(session_.Query(
             "select distinct a.table_id from SYS.SYSARTICLE a join SYS.SYSSUBSCRIPTION s"
             " on s.publication_id = a.publication_id join SYS.SYSUSER u on u.user_id = s.user_id"
             " where u.user_name = ?",
             {Value::Text(VariableText(session_, "@subscriber_username"))}))) {
      subscribed_.insert(IdOf(row[0]));
    }
    return {};
  }

  bool Excludes(std::string_view flag) const { return extracting_ && IsSet(session_, flag); }

  bool IsWanted(const TableDef& table) const {
    if (extracting_ && table.kind == TableKind::kBase && !subscribed_.contains(table.id)) {
      return false;
    }
    return listed_.contains(table.id) == only_listed_;
  }

  void AddTable(TableDef table) {
    if (Excludes("@exclude_foreign_keys")) table.foreign_keys.clear();
    if (Excludes("@exclude_triggers")) table.triggers.clear();
    std::erase_if(table.foreign_keys,
                  [&](const ForeignKeyDef& key) { return !taken_[key.primary_table_id]; });
    selection_.tables.push_back(std::make_shared<const TableDef>(std::move(table)));
  }

  Status AddUsers() {
    for (const Row& row : TRY(session_.Query(
             "select user_id from SYS.SYSUSER where user_id = ? or user_id >= ? order by user_id",
             {Value::Integer(kFirstDbaUser), Value::Integer(kFirstCreatedUser)}))) {
      selection_.users.push_back(TRY(session_.catalog().GetUser(IdOf(row[0]))));
    }
    return {};
  }

  Status AddProcedures() {
    const std::string query = Concat(
        "select proc_id, user_name, proc_name, proc_defn from SYS.SYSPROCEDURE key join SYS.SYSUSER"
        " where proc_id >= ? order by ",
        IsSet(session_, "@name_order") ? "proc_name, proc_id" : "proc_id");
    for (const Row& row : TRY(session_.Query(query, {Value::Integer(kFirstCreatedObject)}))) {
      selection_.procedures.push_back(
          {IdOf(row[0]), row[1].bytes(), row[2].bytes(), row[3].bytes()});
    }
    return {};
  }

  // Whether the new database will have it. A view is added, after those that it reads, if the new
  // database will have all of those.
  Result<bool> Takes(const TableDefPtr& table) {
    if (table->id < kFirstCreatedObject) return true;
    if (const auto known = taken_.find(table->id); known != taken_.end()) return known->second;
    taken_[table->id] = false;
    if (!IsWanted(*table) || IsBroken(session_, *table)) return false;

    Parser parser(table->view_text, session_.engine().registry(), session_.text().lead_bytes());
    parser.Expect("create view");
    Sources sources;
    sources.Add(*ParseView(parser).query);
    if (sources.calls_procedure && only_listed_) return false;
    for (const QualifiedName& name : sources.tables) {
      if (!TRY(Takes(TRY(session_.catalog().GetTable(name, table->owner_id))))) return false;
    }
    selection_.views.push_back(table);
    return taken_[table->id] = true;
  }

  Session& session_;
  const bool only_listed_;
  const bool extracting_ = IsSet(session_, "@extracting");
  std::set<ObjectId> listed_;
  std::set<ObjectId> subscribed_;
  std::map<ObjectId, bool> taken_;
  Selection selection_;
};

}  // namespace

Result<Selection> SelectObjects(Session& session) { return Selector(session).Run(); }

Result<std::vector<TableDefPtr>> BrokenViews(Session& session) {
  std::vector<TableDefPtr> views = TRY(UserTables(session));
  std::erase_if(views, [&](const TableDefPtr& table) {
    return table->kind != TableKind::kView || !IsBroken(session, *table);
  });
  return views;
}

}  // namespace dbserver
