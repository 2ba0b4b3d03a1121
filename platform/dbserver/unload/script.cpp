#include "dbserver/unload/script.h"

#include <map>
#include <utility>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/transfer/file_clauses.h"
#include "dbserver/unload/ddl.h"
#include "dbserver/unload/replication_script.h"
#include "dbserver/unload/work_area.h"
#include "dbserver/values/text_rules.h"
#include "locale/charset/ut_locale.h"

namespace dbserver {
namespace {

// The option that names the publisher.
constexpr std::string_view kPublisherOption = "db_publisher";

// The user whom a database has from the start, when the unload creates it.
constexpr std::string_view kFirstUser = "DBA";

// That of the table's data file.
const char* EncodingOf(const TextRules& text, const TableDef& table) {
  return (HasNationalColumn(table) ? admintool::UTLocale::UTF8() : text.charset())->orv_label();
}

class ScriptWriter {
 public:
  ScriptWriter(Session& session, const Selection& selection)
      : session_(session), selection_(selection), ddl_(session.text().lead_bytes()) {}

  Result<ReloadScript> Write(const std::string& directory) {
    ReloadScript script;
    if (selection_.schema) TRY(BeforeData());
    if (selection_.data && !IsSet(session_, "@reloading")) TRY(Loads(directory));
    script.preload = std::exchange(text_, {});
    if (!selection_.schema) return script;

    Indexes();
    script.indexes = std::exchange(text_, {});
    TRY(AfterData());
    script.postload = std::exchange(text_, {});
    return script;
  }

 private:
  template <typename... Pieces>
  void Add(const Pieces&... pieces) {
    text_ += ddl_.Batch(Concat(pieces...));
  }
  std::string Name(const Value& name) const { return ddl_.Name(name.bytes()); }

  Status BeforeData();
  void Users();
  Status RoleGrants();
  Status Options();
  Status Tables();
  Status Loads(const std::string& directory);
  void Indexes();
  Status AfterData();
  Status Grants(ObjectId object, const std::string& name);
  Status Passwords();
  Status Password(std::string_view name, UserId whose);

  Session& session_;
  const Selection& selection_;
  const Ddl ddl_;
  std::string text_;
};

Status ScriptWriter::BeforeData() {
  Users();
  TRY(RoleGrants());
  TRY(Options());
  for (const auto& [id, table] : session_.engine().registry().system_tables()) {
    if (table.InGeneration(/*older=*/false)) TRY(Grants(id, ddl_.Name(*table.definition)));
  }
  return Tables();
}

// Nobody can log in until the passwords follow, at the very end.
void ScriptWriter::Users() {
  const bool keep_ids = IsSet(session_, "@preserve_ids");
  for (const User& user : selection_.users) {
    const std::string name = ddl_.Name(user.name);
    if (user.type == UserType::kRole) {
      Add("CREATE ROLE ", name);
      continue;
    }
    Add("GRANT CONNECT TO ", name,
        keep_ids && user.id >= kFirstCreatedUser ? Concat(" AT ", user.id) : "");
    if (user.type == UserType::kUserAsRole) Add("GRANT GROUP TO ", name);
  }
}

Status ScriptWriter::RoleGrants() {
  // Every database has the grants of the system's privileges to the DBA role.
  for (const Row& row : TRY(session_.Query(
           "select r.user_name, u.user_name, grant_type from SYS.SYSROLEGRANT"
           " join SYS.SYSUSER r on r.user_id = role_id join SYS.SYSUSER u on u.user_id = grantee"
           " where not (grantee = :dba and role_id > :dba and role_id < ?) order by grantee, "
           "role_id",
           {Value::Integer(kDbaRole), Value::Integer(kFirstCreatedUser)}))) {
    Add("GRANT ROLE ", Name(row[0]), " TO ", Name(row[1]), " WITH ", row[2].bytes(), " OPTION");
  }
  return {};
}

// PUBLIC's come first, since they bring the options that users have invented into being.
Status ScriptWriter::Options() {
  for (const Row& row :
       TRY(session_.Query("select o.user_id, user_name, \"option\", setting from SYS.SYSOPTION o "
                          "key join SYS.SYSUSER"
                          " order by if o.user_id = ? then 0 else 1 endif, o.user_id, \"option\"",
                          {Value::Integer(kPublicRole)}))) {
    const std::string& setting = row[3].bytes();
    const OptionDef* option = session_.engine().registry().FindOption(row[2].bytes());
    if (row[0].integer() == kPublicRole && option && option->default_value == setting) continue;
    // It holds a user id, which GRANT PUBLISH sets anew.
    if (row[0].integer() == kPublicRole && SameName(row[2].bytes(), kPublisherOption)) continue;
    Add("SET OPTION ", Name(row[1]), '.', Name(row[2]), " = ", ddl_.Literal(setting));
  }
  return {};
}

Status ScriptWriter::Tables() {
  std::map<int64_t, std::string> dbspaces;
  if (!IsSet(session_, "@profiling_uses_single_dbspace")) {
    for (const Row& row : TRY(session_.Query("select dbspace_id, dbspace_name, file_name from "
                                             "SYS.SYSDBSPACE where dbspace_id > 0"))) {
      dbspaces[row[0].integer()] = row[1].bytes();
      // A direct reload makes them itself. The suffix keeps the file apart from the source's.
      if (IsSet(session_, "@reloading")) continue;
      Add("CREATE DBSPACE ", Name(row[1]), " AS ", ddl_.Literal(row[2].bytes() + 'R'));
    }
  }
  for (const TableDefPtr& table : selection_.tables) {
    Add(ddl_.CreateTable(*table, dbspaces[table->dbspace_id]));
    TRY(Grants(table->id, ddl_.Name(*table)));
  }
  return {};
}

Status ScriptWriter::Loads(const std::string& directory) {
  std::string clauses = " FORMAT 'TEXT' QUOTES ON ESCAPES ON CHECK CONSTRAINTS OFF";
  const std::string escape = VariableText(session_, "@escape_char");
  if (escape != "\\") clauses += " ESCAPE CHARACTER " + ddl_.Literal(escape);
  if (IsSet(session_, "@encrypted_output")) clauses += " ENCRYPTED KEY '{encryption_key}'";

  Add("SET TEMPORARY OPTION date_order = 'YMD'");
  // Tables that exist already have their foreign keys, which hold only when all rows are in.
  if (!selection_.schema) Add("SET TEMPORARY OPTION wait_for_commit = 'On'");
  const bool extracting = IsSet(session_, "@extracting");
  for (const TableDefPtr& table : selection_.tables) {
    std::string columns;
    std::vector<const ColumnDef*> loaded;
    for (const ColumnDef& column : table->columns) loaded.push_back(&column);
    // The other columns of an extracted table take their defaults.
    if (extracting) loaded = TRY(ExtractedColumns(session_, *table));
    for (const ColumnDef* column : loaded) {
      columns += (columns.empty() ? "" : ", ") + ddl_.Name(column->name);
    }
    Add("LOAD TABLE ", ddl_.Name(*table), " (", columns, ")\n  FROM ",
        ddl_.Literal(Concat(directory, table->id, ".dat")), " ENCODING ",
        ddl_.Literal(EncodingOf(session_.text(), *table)), "\n ", clauses);
  }
  if (!selection_.schema) Add("COMMIT");
  Add("SET TEMPORARY OPTION date_order =");
  return {};
}

void ScriptWriter::Indexes() {
  for (const TableDefPtr& table : selection_.tables) {
    for (const IndexDef& index : table->indexes) {
      if (index.category == IndexCategory::kPlain) Add(ddl_.CreateIndex(*table, index));
    }
  }
}

// Views may join along foreign keys and read from procedures; the rest is not checked until it
// runs.
Status ScriptWriter::AfterData() {
  for (const TableDefPtr& table : selection_.tables) {
    for (const ForeignKeyDef& key : table->foreign_keys) {
      Add(ddl_.AddForeignKey(*table, key, *TRY(session_.catalog().GetTable(key.primary_table_id))));
    }
  }
  for (const StoredProcedure& procedure : selection_.procedures) {
    Add(ddl_.WithOwner(procedure.text, procedure.owner));
    TRY(Grants(procedure.id, ddl_.Name(procedure.owner) + '.' + ddl_.Name(procedure.name)));
  }
  for (const TableDefPtr& view : selection_.views) {
    Add(ddl_.WithOwner(view->view_text, view->owner));
    TRY(Grants(view->id, ddl_.Name(*view)));
  }
  for (const TableDefPtr& table : selection_.tables) {
    for (const std::string& statement : ddl_.CompleteTable(*table)) Add(statement);
    for (const TriggerDef& trigger : table->triggers) {
      Add(ddl_.TriggerWithOwner(trigger.text, table->owner));
    }
  }
  text_ += TRY(ReplicationScript(session_, selection_, ddl_));
  return Passwords();
}

Status ScriptWriter::Grants(ObjectId object, const std::string& name) {
  for (const Row& row :
       TRY(session_.Query("select privilege, user_name from SYS.SYSPERMISSION key join SYS.SYSUSER"
                          " where object_id = ? order by grantee, privilege",
                          {Value::Integer(object)}))) {
    Add("GRANT ", row[0].bytes(), " ON ", name, " TO ", Name(row[1]));
  }
  return {};
}

Status ScriptWriter::Passwords() {
  for (const User& user : selection_.users) {
    if (!SameName(user.name, kFirstUser)) TRY(Password(user.name, user.id));
  }
  const std::optional<User> first = TRY(session_.catalog().FindUser(kFirstUser));
  if (first) TRY(Password(kFirstUser, first->id));

  // A new database must not keep the well-known password with which it was created.
  const bool has_own =
      first && !TRY(session_.Query("select 1 from SYS.SYSPASSWORD where user_id = ?",
                                   {Value::Integer(first->id)}))
                    .empty();
  if (has_own || !IsSet(session_, "@reloading")) return {};
  return Password(kFirstUser, session_.user().id);
}

Status ScriptWriter::Password(std::string_view name, UserId whose) {
  for (const Row& row : TRY(session_.Query("select password from SYS.SYSPASSWORD where user_id = ?",
                                           {Value::Integer(whose)}))) {
    Add("GRANT CONNECT TO ", ddl_.Name(name), " IDENTIFIED BY ENCRYPTED ",
        ddl_.Literal(row[0].bytes()));
  }
  return {};
}

}  // namespace

Result<ReloadScript> WriteReloadScript(Session& session, const Selection& selection,
                                       const std::string& directory) {
  return ScriptWriter(session, selection).Write(directory);
}

}  // namespace dbserver
