/*
 * Answers who a user is, what that user may do and which table or procedure a name means, mostly
 * by SQL queries on the SYS tables through the session. Those queries pass through the same name
 * lookup, so SYS, dbo and the system tables are resolved without a query, or the lookup would call
 * itself without end. Answers are kept in maps, including the answer that a name does not exist,
 * until Forget empties them. Permission checks build on RolesOf, which follows grants from role to
 * role, and name lookups try the owners from SearchPath in order.
 */
#include "dbserver/catalog/catalog.h"

#include <algorithm>
#include <array>

#include "dbserver/catalog/table_rows.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

// The columns must come as user_id, user_name, user_type, the order in which FindUser and GetUser
// select them.
User UserOf(const Row& row) {
  return {static_cast<UserId>(row[0].integer()), row[1].bytes(),
          static_cast<UserType>(row[2].integer())};
}

}  // namespace

std::string_view PrivilegeName(Privilege privilege) {
  // The order must follow the values of Privilege, which serve as the index. May also looks these
  // words up in SYS.SYSPERMISSION and builds role names from them, so a changed word would no
  // longer match the grants stored under it.
  constexpr auto kNames =
      std::to_array<std::string_view>({"SELECT", "INSERT", "UPDATE", "DELETE", "EXECUTE"});
  return kNames[static_cast<size_t>(privilege)];
}

Status PermissionDenied(std::string_view action) {
  return Fail(Code::kPermissionDenied, "Permission denied: you may not ", action, '.');
}

// Folding makes names that differ only in case give the same key, which is compared with the
// folded_name columns.
Value NameKeyOf(std::string_view name) { return Value::Binary(FoldName(name)); }

// The maps are emptied together because they depend on each other: dbas_ is worked out from the
// roles, and tables_by_name_ points to definitions that tables_ holds too. Definitions handed out
// earlier live on with whoever shares them.
void Catalog::Forget() {
  users_.clear();
  roles_.clear();
  dbas_.clear();
  tables_by_name_.clear();
  tables_.clear();
  procedures_.clear();
}

Result<std::optional<User>> Catalog::FindUser(std::string_view name) {
  // The catalog's own queries must be translated without a query.
  if (SameName(name, "SYS")) return User{kSysUser, "SYS", UserType::kRole};
  if (SameName(name, "dbo")) return User{kDboUser, "dbo", UserType::kRole};
  const std::string key = FoldName(name);
  if (const auto known = users_.find(key); known != users_.end()) return known->second;
  const std::vector<Row> rows = TRY(
      session_.Query("select user_id, user_name, user_type from SYS.SYSUSER where folded_name = ?",
                     {NameKeyOf(name)}));
  // A missing user is remembered as well, so one created later is found only after Forget.
  return users_[key] = rows.empty() ? std::nullopt : std::optional(UserOf(rows[0]));
}

Result<User> Catalog::GetUser(std::string_view name) {
  if (std::optional<User> user = TRY(FindUser(name))) return std::move(*user);
  return Fail(Code::kUnknownUser, "There is no user or role '", name, "'.");
}

// Asks the catalog each time, since users_ is keyed by name.
Result<User> Catalog::GetUser(UserId id) {
  const std::vector<Row> rows =
      TRY(session_.Query("select user_id, user_name, user_type from SYS.SYSUSER where user_id = ?",
                         {Value::Integer(id)}));
  if (rows.empty()) return Fail(Code::kUnknownUser, "There is no user with the id ", id, '.');
  return UserOf(rows[0]);
}

// Walks the grants breadth first. If a user has role A, and A has role B, the result is PUBLIC, A
// at level 1 and B at level 2, with A named as the role it came through.
Result<std::vector<RoleGrant>> Catalog::RolesOf(UserId user) {
  if (const auto known = roles_.find(user); known != roles_.end()) return known->second;
  std::vector<RoleGrant> grants{{kPublicRole, "PUBLIC", "", "NO ADMIN"}};
  // The walk starts from the user and from PUBLIC, which everyone has, so roles granted to PUBLIC
  // are found too.
  std::vector<RoleGrant> holders{{.role_id = user, .level = 0}, grants.front()};
  for (size_t i = 0; i < holders.size(); ++i) {
    // A copy, because push_back below may move the elements of `holders`.
    const RoleGrant holder = holders[i];
    for (const Row& row : TRY(session_.Query(
             "select role_id, user_name, grant_type from SYS.SYSROLEGRANT join SYS.SYSUSER "
             "on role_id = user_id where grantee = ? order by role_id",
             {Value::Integer(holder.role_id)}))) {
      const RoleGrant& grant =
          grants.emplace_back(RoleGrant{static_cast<UserId>(row[0].integer()), row[1].bytes(),
                                        holder.role_name, row[2].bytes(), holder.level + 1});
      // Every grant is listed, even an unusable or repeated one, but only a usable role that is
      // new is followed. This also ends the walk when roles are granted in a circle. Callers must
      // test usable() themselves.
      if (grant.usable() && std::ranges::count(holders, grant.role_id, &RoleGrant::role_id) == 0) {
        holders.push_back(grant);
      }
    }
  }
  return roles_[user] = std::move(grants);
}

Result<bool> Catalog::IsDba(UserId user) {
  // Answered without RolesOf, which would query the catalog.
  if (user == kSysUser || user == kDboUser) return true;
  if (const auto known = dbas_.find(user); known != dbas_.end()) return known->second;
  const bool is_dba = std::ranges::any_of(TRY(RolesOf(user)), [](const RoleGrant& grant) {
    return grant.role_id == kDbaRole && grant.usable();
  });
  return dbas_[user] = is_dba;
}

// A DBA counts as having every role, even one that does not exist.
Result<bool> Catalog::HasRole(UserId user, std::string_view role) {
  if (TRY(IsDba(user))) return true;
  return std::ranges::any_of(TRY(RolesOf(user)), [&](const RoleGrant& grant) {
    return grant.usable() && SameName(grant.role_name, role);
  });
}

Status Catalog::RequireDba(UserId user, std::string_view action) {
  return TRY(IsDba(user)) ? Status() : PermissionDenied(action);
}

Status Catalog::RequireOwner(UserId user, UserId owner, std::string_view action) {
  // Comes before the comparison of owners, so what SYS owns is closed to DBAs and to SYS itself.
  if (owner == kSysUser) return PermissionDenied(action);
  return user == owner ? Status() : RequireDba(user, action);
}

// Tries the grounds in turn: ownership or DBA authority, then a role for all objects such as
// "SELECT ANY TABLE" or "EXECUTE ANY PROCEDURE", and last a grant on this object to the user or to
// a usable role of the user.
Result<bool> Catalog::May(UserId user, Privilege privilege, ObjectId object, UserId owner) {
  if (user == owner || TRY(IsDba(user))) return true;
  const std::string_view name = PrivilegeName(privilege);
  const bool on_procedure = privilege == Privilege::kExecute;
  if (TRY(HasRole(user, Concat(name, on_procedure ? " ANY PROCEDURE" : " ANY TABLE")))) return true;

  const std::vector<RoleGrant> roles = TRY(RolesOf(user));
  const std::vector<Row> grantees = TRY(
      session_.Query("select grantee from SYS.SYSPERMISSION where object_id = ? and privilege = ?",
                     {Value::Integer(object), Value::Text(name)}));
  return std::ranges::any_of(grantees, [&](const Row& row) {
    return row[0].integer() == user || std::ranges::any_of(roles, [&](const RoleGrant& grant) {
             return grant.usable() && grant.role_id == row[0].integer();
           });
  });
}

// Ids from kFirstCreatedObject on belong to created tables, which go by ownership and grants.
// Lower ones are system tables: reading depends on the access they are registered with, and
// changing them takes a DBA.
Status Catalog::Require(UserId user, Privilege privilege, const TableDef& table) {
  if (user == kSysUser || table.kind == TableKind::kTemporary) return {};
  bool allowed = false;
  if (table.id >= kFirstCreatedObject) {
    allowed = TRY(May(user, privilege, table.id, table.owner_id));
  } else if (privilege == Privilege::kSelect) {
    allowed = session_.engine().registry().system_tables().at(table.id).access == Access::kPublic ||
              TRY(IsDba(user));
  } else {
    // Tables that are part of the catalog are closed to direct changes even by a DBA. Only SYS,
    // let through at the top, may write to them.
    allowed = !table.in_catalog() && TRY(IsDba(user));
  }
  if (allowed) return {};
  return PermissionDenied(Concat("use ", PrivilegeName(privilege), " on '", table.name, '\''));
}

// Two conditions must hold: the owner is the user, unless the user is a DBA, and the user has the
// role for creating objects. Nothing can be created for SYS, as RequireOwner refuses it.
Result<User> Catalog::OwnerOfNew(const QualifiedName& name, UserId user) {
  User owner = TRY(name.owner.empty() ? GetUser(user) : GetUser(name.owner));
  const std::string action = Concat("create '", name.ToText(), '\'');
  TRY(RequireOwner(user, owner.id, action));
  if (!TRY(HasRole(user, "SYS_AUTH_RESOURCE_ROLE"))) return PermissionDenied(action);
  return owner;
}

Result<std::vector<UserId>> Catalog::SearchPath(const QualifiedName& name, UserId user) {
  std::vector<UserId> owners;
  if (!name.owner.empty()) {
    // An unknown owner gives an empty path, so the lookup ends with "not found" for the table or
    // procedure and not with an unknown user.
    if (const std::optional<User> owner = TRY(FindUser(name.owner))) owners.push_back(owner->id);
    return owners;
  }
  // The first owner with a match wins, so a user's own table hides one of the same name that
  // belongs to dbo or to a role.
  owners = {user, kSysUser, kDboUser};
  // Stops before RolesOf, whose own queries on the catalog would lead back here.
  if (user == kSysUser) return owners;
  for (const RoleGrant& grant : TRY(RolesOf(user))) {
    // Of the built-in roles, only these two are searched. Roles that users created are searched if
    // their grant is usable.
    const bool may_own = grant.role_id == kFirstDbaUser || grant.role_id == kPublicRole ||
                         grant.role_id >= kFirstCreatedUser;
    if (may_own && grant.usable()) owners.push_back(grant.role_id);
  }
  return owners;
}

Result<TableDefPtr> Catalog::FindTable(const QualifiedName& name, UserId user) {
  // Only a "#" table is seen by the procedures and triggers of other users. Any other could be
  // slipped in for a table of theirs.
  const auto* temporary = name.owner.empty() ? session_.tables().FindTemporary(name.name) : nullptr;
  if (temporary && (name.name.starts_with('#') || temporary->definition->owner_id == user)) {
    return temporary->definition;
  }
  for (const UserId owner : TRY(SearchPath(name, user))) {
    if (TableDefPtr table = TRY(FindOwnedTable(owner, name.name))) return table;
  }
  return nullptr;
}

Result<TableDefPtr> Catalog::FindOwnedTable(UserId owner, const std::string& name) {
  const NameKey key{owner, FoldName(name)};
  if (const auto known = tables_by_name_.find(key); known != tables_by_name_.end()) {
    return known->second;
  }
  const Engine& engine = session_.engine();
  TableDefPtr table;
  if (const auto* system =
          engine.registry().FindSystemTable(owner, name, engine.older_generation())) {
    // For SYS the search ends with the registered tables. Looking into SYS.SYSTAB would mean
    // resolving that very name again.
    table = system->definition;
  } else if (owner != kSysUser) {
    const std::vector<Row> rows =
        TRY(session_.Query("select table_id from SYS.SYSTAB where creator = ? and folded_name = ?",
                           {Value::Integer(owner), NameKeyOf(name)}));
    if (!rows.empty()) table = TRY(GetTable(static_cast<ObjectId>(rows[0][0].integer())));
  }
  // Keeps null for a missing table too, which spares the query when SearchPath tries the same
  // owners again.
  return tables_by_name_[key] = table;
}

Result<TableDefPtr> Catalog::GetTable(const QualifiedName& name, UserId user) {
  if (TableDefPtr table = TRY(FindTable(name, user))) return table;
  return Fail(Code::kTableNotFound, "There is no table or view '", name.ToText(), "'.");
}

Result<TableDefPtr> Catalog::GetTable(ObjectId id) {
  const auto& system = session_.engine().registry().system_tables();
  if (const auto found = system.find(id); found != system.end()) return found->second.definition;
  if (const auto known = tables_.find(id); known != tables_.end()) return known->second;
  // It takes several queries, between which another session could change the table.
  for (;;) {
    const uint64_t version = session_.engine().catalog_version();
    TableDef table = TRY(LoadTable(session_, id));
    // If the version was 7 before the load and is 8 after it, the parts may come from different
    // states of the table, so they are thrown away and loaded again.
    if (version != session_.engine().catalog_version()) continue;
    return tables_[id] = std::make_shared<const TableDef>(std::move(table));
  }
}

Result<std::shared_ptr<const Procedure>> Catalog::FindProcedure(const QualifiedName& name,
                                                                UserId user) {
  // Within another user's procedure, the caller's temporary ones must not stand in for that user's.
  const auto temporary = session_.temporary_procedures.find(FoldName(name.name));
  if (name.owner.empty() && temporary != session_.temporary_procedures.end() &&
      temporary->second->owner == user) {
    return temporary->second;
  }
  for (const UserId owner : TRY(SearchPath(name, user))) {
    if (auto procedure = TRY(FindOwnedProcedure(owner, name.name))) return procedure;
  }
  return nullptr;
}

Result<std::shared_ptr<const Procedure>> Catalog::FindOwnedProcedure(UserId owner,
                                                                     const std::string& name) {
  const Registry& registry = session_.engine().registry();
  // The registry comes first, so a stored procedure of dbo with a built-in's name is not reached.
  if (owner == kDboUser) {
    if (auto built_in = registry.FindProcedure(name)) return built_in;
  }
  const NameKey key{owner, FoldName(name)};
  if (const auto known = procedures_.find(key); known != procedures_.end()) return known->second;

  const std::vector<Row> rows = TRY(session_.Query(
      "select proc_id, proc_defn from SYS.SYSPROCEDURE where creator = ? and folded_name = ?",
      {Value::Integer(owner), NameKeyOf(name)}));
  if (rows.empty()) return procedures_[key] = nullptr;
  Parser parser(rows[0][1].bytes(), registry, session_.text().lead_bytes());
  parser.Expect("create procedure");
  auto procedure = std::make_shared<Procedure>(ParseProcedure(parser));
  // The parser keeps its errors until it is asked. Asking before the procedure is stored keeps a
  // failed parse out of the map.
  TRY(parser.status());
  // The text holds neither the id nor the resolved owner, so both are filled in before the
  // procedure is shared as const.
  procedure->id = static_cast<ObjectId>(rows[0][0].integer());
  procedure->owner = owner;
  return procedures_[key] = std::move(procedure);
}

Result<std::shared_ptr<const Procedure>> Catalog::GetProcedure(const QualifiedName& name,
                                                               UserId user) {
  if (auto procedure = TRY(FindProcedure(name, user))) return procedure;
  return Fail(Code::kProcedureNotFound, "There is no procedure '", name.ToText(), "'.");
}

Result<uint32_t> Catalog::NextId(std::string_view series, uint32_t first) {
  // Becoming the writer has to come before the query. Two sessions could otherwise read the same
  // counter and hand out one id twice.
  TRY(session_.transaction().Writer());
  const std::vector<Row> rows = TRY(
      session_.Query("select next_id from SYS.SYSCOUNTER where series = ?", {Value::Text(series)}));
  // A series without a row starts at `first`: with 100, the first call returns 100 and stores 101,
  // which the next call returns.
  const int64_t id = rows.empty() ? first : rows[0][0].integer();
  TRY(session_.Run("insert into SYS.SYSCOUNTER on existing update values (?, ?)",
                   {Value::Text(series), Value::Integer(id + 1)}));
  return static_cast<uint32_t>(id);
}

}  // namespace dbserver
