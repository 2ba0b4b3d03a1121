#include "dbserver/catalog/system_tables.h"

#include <array>
#include <set>

#include "dbserver/catalog/passwords.h"
#include "dbserver/catalog/table_rows.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/statements/table_change.h"
#include "dbserver/values/text_rules.h"
#include "locale/collation/collation.h"

namespace dbserver {
namespace {

struct Entry {
  ObjectId id;
  std::string_view statement;
  Access access = Access::kPublic;
  Generation generation = Generation::kBoth;
};

constexpr auto kCatalog = std::to_array<Entry>({
    {1, "create table SYS.DUMMY(dummy_col int not null)"},
    {2, R"(create table SYS.SYSUSER(
  user_id unsigned int primary key, user_name varchar(128) not null,
  folded_name varbinary(128) not null unique, user_type tinyint not null))"},
    {3, R"(create table SYS.SYSPASSWORD(
  user_id unsigned int primary key references SYS.SYSUSER, password varchar(255) not null))",
     Access::kDbaOnly},
    {4, R"(create table SYS.SYSROLEGRANT(
  grantee unsigned int references SYS.SYSUSER, role_id unsigned int,
  grant_type varchar(10) not null, primary key (grantee, role_id)))"},
    {5, R"(create table SYS.SYSDBSPACE(
  dbspace_id smallint primary key, dbspace_name varchar(128) not null unique,
  file_name long varchar, store_type tinyint not null))"},
    {6, R"(create table SYS.SYSTAB(
  table_id unsigned int primary key, object_id unsigned int not null unique,
  creator unsigned int not null references SYS.SYSUSER, table_name varchar(128) not null,
  folded_name varbinary(128) not null, dbspace_id smallint not null references SYS.SYSDBSPACE,
  table_type tinyint not null, table_type_str varchar(13) not null, server_type char(2) not null,
  replicate char(1) not null, unique (creator, folded_name)))"},
    {7, "create table SYS.SYSDOMAIN(domain_id smallint primary key, domain_name varchar(128))"},
    {8, R"(create table SYS.SYSTABCOL(
  table_id unsigned int references SYS.SYSTAB, column_id unsigned int,
  column_name varchar(128) not null, domain_id smallint not null references SYS.SYSDOMAIN,
  width unsigned int not null, scale smallint not null, char_semantics char(1) not null,
  nulls char(1) not null, "default" long varchar, primary key (table_id, column_id)))"},
    {9, R"(create table SYS.SYSIDX(
  table_id unsigned int references SYS.SYSTAB, index_id unsigned int,
  index_name varchar(128) not null, index_category tinyint not null, "unique" tinyint not null,
  primary key (table_id, index_id)))"},
    {10, R"(create table SYS.SYSIDXCOL(
  table_id unsigned int, index_id unsigned int, sequence smallint, column_id unsigned int not null,
  "order" char(1) not null, primary_column_id unsigned int,
  primary key (table_id, index_id, sequence), foreign key references SYS.SYSIDX,
  foreign key references SYS.SYSTABCOL))"},
    {11, R"(create table SYS.SYSFKEY(
  foreign_table_id unsigned int, foreign_index_id unsigned int,
  primary_table_id unsigned int not null, primary_index_id unsigned int not null,
  on_update char(1) not null, on_delete char(1) not null, check_on_commit char(1) not null,
  primary key (foreign_table_id, foreign_index_id),
  foreign key foreign_index (foreign_table_id, foreign_index_id) references SYS.SYSIDX,
  foreign key primary_index (primary_table_id, primary_index_id) references SYS.SYSIDX))"},
    {12, R"(create table SYS.SYSCHECK(
  table_id unsigned int references SYS.SYSTAB, check_id unsigned int, check_name varchar(128),
  check_defn long varchar not null, primary key (table_id, check_id)))"},
    {13, R"(create table SYS.SYSVIEW(
  view_object_id unsigned int primary key references SYS.SYSTAB, view_def long varchar not null))"},
    {14, R"(create table SYS.SYSTRIGGER(
  trigger_id unsigned int primary key, table_id unsigned int not null references SYS.SYSTAB,
  trigger_name varchar(128) not null, folded_name varbinary(128) not null unique,
  trigger_defn long varchar not null))"},
    {15, R"(create table SYS.SYSPROCEDURE(
  proc_id unsigned int primary key, object_id unsigned int not null unique,
  creator unsigned int not null references SYS.SYSUSER, proc_name varchar(128) not null,
  folded_name varbinary(128) not null, proc_defn long varchar not null,
  unique (creator, folded_name)))"},
    {16, R"(create table SYS.SYSPERMISSION(
  object_id unsigned int, privilege varchar(7), grantee unsigned int references SYS.SYSUSER,
  primary key (object_id, privilege, grantee)))"},
    {17, R"(create table SYS.SYSOPTION(
  user_id unsigned int references SYS.SYSUSER, "option" varchar(128),
  setting long varchar not null, primary key (user_id, "option")))"},
    {18, R"(create table SYS.SYSIDENTITY(
  table_id unsigned int, column_id unsigned int, max_identity unsigned bigint not null,
  primary key (table_id, column_id), foreign key references SYS.SYSTABCOL))"},
    {19, "create table SYS.SYSCOUNTER(series varchar(32) primary key, next_id unsigned int)"},
    {20, R"(create table SYS.SYSCOLLATION(
  collation_id smallint primary key, collation_label varchar(32) not null,
  collation_name varchar(128) not null, collation_order binary(1280) not null))"},
    {21, R"(create table SYS.SYSCOLLATIONMAPPINGS(
  collation_label varchar(32) primary key, collation_name varchar(128) not null,
  cs_label varchar(128), so_case_label varchar(128), so_caseless_label varchar(128),
  jdk_label varchar(128)))"},
    {22, R"(create table SYS.SYSINFO(
  default_collation varchar(32) not null, case_sensitivity char(1) not null,
  blank_padding char(1) not null))"},
    {23, R"(create table SYS.SYSHISTORY(
  operation varchar(128), version varchar(128), last_time timestamp not null,
  primary key (operation, version)))"},
    {24, "create table dbo.EXCLUDEOBJECT(name varchar(128) not null, type char(1) not null)"},
    {200, R"(create table SYS.SYSVQFILE(
  file_id smallint primary key, file_name long varchar not null, segment_type char(4) not null,
  server_name varchar(30) not null))"},

    {50, R"(create view SYS.SYSUSERPERMS as select user_id, user_name,
  if exists(select * from SYS.SYSROLEGRANT where grantee = u.user_id and role_id = 5
            and grant_type <> 'ADMIN ONLY') then 'Y' else 'N' endif as resourceauth,
  if exists(select * from SYS.SYSROLEGRANT where grantee = u.user_id and role_id = 4
            and grant_type <> 'ADMIN ONLY') then 'Y' else 'N' endif as dbaauth,
  if exists(select * from SYS.SYSOPTION o where o.user_id = 2 and "option" = 'db_publisher'
            and setting = u.user_id) then 'Y' else 'N' endif as publishauth,
  if user_type = 12 then 'N' else 'Y' endif as user_group
  from SYS.SYSUSER u)"},
    {51, R"(create view SYS.SYSUSERPERM as select u.*,
  (select first password from SYS.SYSPASSWORD p where p.user_id = u.user_id) as password
  from SYS.SYSUSERPERMS u)",
     Access::kDbaOnly},
    {52, R"(create view SYS.SYSGROUP as
  select role_id as group_id, grantee as group_member from SYS.SYSROLEGRANT
  where grant_type <> 'ADMIN ONLY' union all
  select 2, user_id from SYS.SYSUSER where user_type <> 1)"},
    {53, R"(create view SYS.SYSTABLE as select table_id, object_id, dbspace_id as file_id, creator,
  table_name, table_type_str as table_type, server_type, replicate,
  table_row_count(table_id) as count,
  (select first view_def from SYS.SYSVIEW where view_object_id = table_id) as view_def
  from SYS.SYSTAB)"},
    {54, R"(create view SYS.SYSCOLUMN as select table_id, column_id, column_name, domain_id, width,
  scale, nulls, "default",
  if exists(select * from SYS.SYSIDXCOL i where i.table_id = c.table_id and index_id = 0
            and i.column_id = c.column_id) then 'Y' else 'N' endif as pkey
  from SYS.SYSTABCOL c)"},
    {55, R"(create view SYS.SYSOPTIONS as
  select user_name, "option", setting from SYS.SYSOPTION key join SYS.SYSUSER)"},
    {56, R"(create view SYS.SYSCATALOG as select user_name as creator, table_name as tname,
  dbspace_name as dbspacename, if table_type = 1 then 'TABLE' else 'VIEW' endif as tabletype
  from SYS.SYSTAB key join SYS.SYSUSER key join SYS.SYSDBSPACE)"},
    {57, "create view SYS.ISYSTAB as select * from SYS.SYSTAB", Access::kPublic,
     Generation::kCurrent},
});

// The DBA role holds each of these. Their ids follow kResourceRole.
constexpr auto kSystemPrivileges = std::to_array<std::string_view>({
    "SELECT ANY TABLE",
    "INSERT ANY TABLE",
    "UPDATE ANY TABLE",
    "DELETE ANY TABLE",
    "EXECUTE ANY PROCEDURE",
    "MANAGE REPLICATION",
    "SERVER OPERATOR",
});

Status AddUser(Session& session, UserId id, std::string_view name, UserType type) {
  return session.Run("insert into SYS.SYSUSER values (?, ?, ?, ?)",
                     {Value::Integer(id), Value::Text(name), NameKeyOf(name),
                      Value::Integer(static_cast<int>(type))});
}

Status AddGrant(Session& session, UserId grantee, UserId role) {
  return session.Run("insert into SYS.SYSROLEGRANT values (?, ?, 'ADMIN')",
                     {Value::Integer(grantee), Value::Integer(role)});
}

Status SeedUsers(Session& session, const CatalogOptions& options) {
  TRY(AddUser(session, kSysUser, "SYS", UserType::kRole));
  TRY(AddUser(session, kPublicRole, "PUBLIC", UserType::kRole));
  TRY(AddUser(session, kDboUser, "dbo", UserType::kRole));
  TRY(AddUser(session, kDbaRole, "SYS_AUTH_DBA_ROLE", UserType::kRole));
  TRY(AddUser(session, kResourceRole, "SYS_AUTH_RESOURCE_ROLE", UserType::kRole));
  UserId role = kResourceRole;
  TRY(AddGrant(session, kDbaRole, role));
  for (const std::string_view name : kSystemPrivileges) {
    TRY(AddUser(session, ++role, name, UserType::kRole));
    TRY(AddGrant(session, kDbaRole, role));
  }

  TRY(AddUser(session, kFirstDbaUser, options.dba_user.empty() ? "DBA" : options.dba_user,
              UserType::kUser));
  TRY(AddGrant(session, kFirstDbaUser, kDbaRole));
  return session.Run(
      "insert into SYS.SYSPASSWORD values (?, ?)",
      {Value::Integer(kFirstDbaUser), Value::Text(TRY(HashPassword(options.dba_password)))});
}

Value TextOrNull(const char* text) { return text != nullptr ? Value::Text(text) : Value(); }

Status SeedCollation(Session& session) {
  const TextRules& text = session.text();
  const admintool::CollationInfo& info = *text.collation(Family::kText).collinfo();
  const admintool::CharsetInfo& charset = *text.charset();
  // A Unicode collation has no order of bytes; the tools then get that of the character set.
  admintool::a_packed_collation_order order = *charset.get_packed_collation();
  if (info.is_legacy()) info.get_packed_legacy_collation(&order);
  const auto flag = [](bool on) { return Value::Text(on ? "Y" : "N"); };
  return session.Run(
      "insert into SYS.SYSCOLLATION values (1, :label, :name, ?);"
      "insert into SYS.SYSCOLLATIONMAPPINGS values (:label, :name, ?, ?, ?, ?);"
      "insert into SYS.SYSINFO values (:label, ?, ?)",
      {Value::Text(info.orv_collation_label()),
       Value::Text(Concat(info.orv_collation_label(), " order of ", charset.orv_label())),
       Value::Binary({reinterpret_cast<const char*>(&order), sizeof order}),
       TextOrNull(charset.orv_label()), TextOrNull(info.so_case()), TextOrNull(info.so_caseless()),
       TextOrNull(charset.java_label()), flag(text.case_sensitive()), flag(text.blank_padding())});
}

Status SeedColumnStore(Session& session, const CatalogOptions& options) {
  int file_id = 0;
  for (const auto& [segment, name] :
       {std::pair{"Main", &options.main_store}, std::pair{"Temp", &options.temporary_store},
        std::pair{"Msg", &options.message_file}}) {
    if (name->empty()) continue;
    TRY(session.Run("insert into SYS.SYSVQFILE values (?, ?, ?, '')",
                    {Value::Integer(++file_id), Value::Text(*name), Value::Text(segment)}));
  }
  return {};
}

Status SeedCore(Session& session, const CatalogOptions& options) {
  TRY(SeedUsers(session, options));
  TRY(SeedCollation(session));
  TRY(SeedColumnStore(session, options));
  for (const DomainInfo& info : AllDomains()) {
    TRY(session.Run("insert into SYS.SYSDOMAIN values (?, ?)",
                    {Value::Integer(static_cast<int>(info.domain)), Value::Text(info.name)}));
  }
  return session.Run(
      "insert into SYS.DUMMY values (0); insert into SYS.SYSDBSPACE values (0, 'system', null, 1);"
      "insert into SYS.SYSHISTORY values ('INIT', ?, current timestamp);"
      "insert into dbo.EXCLUDEOBJECT select table_name, 'u' from SYS.SYSTAB where creator = ?",
      {Value::Text(ProductVersion(options.older_generation)), Value::Integer(kDboUser)});
}

Status CreateSystemTables(Session& session, const std::set<ObjectId>& present) {
  std::vector<TableDef> tables;
  for (const auto& [id, table] : session.engine().registry().system_tables()) {
    if (table.InGeneration(session.engine().older_generation()) && !present.contains(id)) {
      tables.push_back(*table.definition);
    }
  }
  for (const TableDef& table : tables) {
    if (table.kind == TableKind::kBase) TRY(CreatePhysicalTable(session, table));
  }
  for (TableDef& table : tables) {
    if (table.kind == TableKind::kView) TRY(DescribeView(session, table));
    TRY(SaveTable(session, table));
  }
  return {};
}

}  // namespace

std::string_view ProductVersion(bool older_generation) {
  return older_generation ? "12.7.0.5" : "16.0.0.428";
}

void RegisterCatalog(Registry& registry) {
  for (const Entry& entry : kCatalog) {
    registry.AddSystemTable(entry.id, entry.statement, entry.access, entry.generation);
  }
}

Status InstallCatalog(Session& session, const CatalogOptions& options) {
  const Registry& registry = session.engine().registry();
  TRY(CreateSystemTables(session, /*present=*/{}));
  TRY(SeedCore(session, options));
  session.ForgetCatalog();
  for (const Registry::Seed& seed : registry.seeds()) TRY(seed(session));
  return {};
}

Status AddMissingSystemTables(Session& session) {
  std::set<ObjectId> present;
  for (const Row& row : TRY(session.Query("select table_id from SYS.SYSTAB"))) {
    present.insert(static_cast<ObjectId>(row[0].integer()));
  }
  return CreateSystemTables(session, present);
}

}  // namespace dbserver
