// One session's view of the SYS tables: it looks names up, checks rights, and keeps what it has
// read until the catalog changes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/sql/syntax.h"

namespace dbserver {

class Session;
struct Procedure;

enum class Privilege : uint8_t { kSelect, kInsert, kUpdate, kDelete, kExecute };

// "SELECT", ...: as in GRANT and in SYSPERMISSION.
std::string_view PrivilegeName(Privilege privilege);

// `action` completes "Permission denied: you may not ...".
Status PermissionDenied(std::string_view action);

// What the `folded_name` columns hold: the key by which a name is looked up under any collation.
Value NameKeyOf(std::string_view name);

struct RoleGrant {
  UserId role_id = 0;
  std::string role_name;
  std::string parent_name;  // of the role through which it is held; empty if held directly
  std::string grant_type;   // "NO ADMIN", "ADMIN" or "ADMIN ONLY"
  int level = 1;

  bool usable() const { return grant_type != "ADMIN ONLY"; }
};

// A Find gives nothing for what does not exist, where a Get fails.
class Catalog {
 public:
  explicit Catalog(Session& session) : session_(session) {}

  // Drops all that was read.
  void Forget();

  Result<std::optional<User>> FindUser(std::string_view name);
  Result<User> GetUser(std::string_view name);
  Result<User> GetUser(UserId id);
  // The roles granted to a user, PUBLIC among them, and to those roles in turn.
  Result<std::vector<RoleGrant>> RolesOf(UserId user);
  Result<bool> IsDba(UserId user);
  // Whether the user is a DBA or can use the role of that name, such as "SERVER OPERATOR".
  Result<bool> HasRole(UserId user, std::string_view role);
  Status RequireDba(UserId user, std::string_view action);
  Status RequireOwner(UserId user, UserId owner, std::string_view action);
  // Whether the user is a DBA, is the owner, or was granted the privilege.
  Result<bool> May(UserId user, Privilege privilege, ObjectId object, UserId owner);
  Status Require(UserId user, Privilege privilege, const TableDef& table);
  // The owner of an object that `user` creates under `name`, if the user may.
  Result<User> OwnerOfNew(const QualifiedName& name, UserId user);

  // A name without an owner is looked for among the session's temporary objects, then among those
  // of `user`, then among those of the user's roles.
  Result<TableDefPtr> FindTable(const QualifiedName& name, UserId user);
  Result<TableDefPtr> GetTable(const QualifiedName& name, UserId user);
  Result<TableDefPtr> GetTable(ObjectId id);
  Result<std::shared_ptr<const Procedure>> FindProcedure(const QualifiedName& name, UserId user);
  Result<std::shared_ptr<const Procedure>> GetProcedure(const QualifiedName& name, UserId user);

  // The next number of a series that begins at `first`. No committed number is given twice.
  Result<uint32_t> NextId(std::string_view series, uint32_t first);
  Result<ObjectId> NextObjectId() { return NextId("object", kFirstCreatedObject); }

 private:
  using NameKey = std::pair<UserId, std::string>;

  Result<std::vector<UserId>> SearchPath(const QualifiedName& name, UserId user);
  Result<TableDefPtr> FindOwnedTable(UserId owner, const std::string& name);
  Result<std::shared_ptr<const Procedure>> FindOwnedProcedure(UserId owner,
                                                              const std::string& name);

  Session& session_;
  std::map<std::string, std::optional<User>> users_;
  std::map<UserId, std::vector<RoleGrant>> roles_;
  std::map<UserId, bool> dbas_;
  std::map<NameKey, TableDefPtr> tables_by_name_;
  std::map<ObjectId, TableDefPtr> tables_;
  std::map<NameKey, std::shared_ptr<const Procedure>> procedures_;
};

}  // namespace dbserver
