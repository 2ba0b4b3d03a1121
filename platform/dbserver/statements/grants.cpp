// GRANT and REVOKE, of roles and of privileges on tables and procedures.
#include <algorithm>
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"

namespace dbserver {
namespace {

// Turns GRANT and REVOKE into changes of rows in two system tables, one for roles held and one for
// privileges on objects. Parsing fills a Grant, and whether it names an object after ON decides
// between ChangePrivilege and ChangeRole. Execution takes each grantee with each item, and every
// such pair checks the user's right to make the change before it writes.
constexpr std::array kTablePrivileges{Privilege::kSelect, Privilege::kInsert, Privilege::kUpdate,
                                      Privilege::kDelete};

// The parsed statement, which the schema statement keeps and reads at each execution. Without an
// object the items are roles, with one they are privileges.
struct Grant {
  bool revoke = false;
  std::vector<std::string> items;  // roles or privileges
  std::optional<QualifiedName> object;
  std::vector<std::string> grantees;
  std::string grant_type = "NO ADMIN";
};

// A privilege of the system is a role whose name has several words.
std::string ParseItem(Parser& parser) {
  if (parser.Accept("dba")) return "SYS_AUTH_DBA_ROLE";
  if (parser.Accept("resource")) return "SYS_AUTH_RESOURCE_ROLE";
  std::string name = parser.AnyName();
  // Words are joined up to ON, TO or FROM, so CREATE ANY TABLE TO u gives the one item "CREATE ANY
  // TABLE".
  while (parser.Peek().kind == Token::Kind::kWord && !parser.Sees("on") && !parser.Sees("to") &&
         !parser.Sees("from")) {
    name += ' ' + parser.AnyName();
  }
  return name;
}

Status ChangeRole(SchemaChange& change, const Grant& grant, const std::string& role_name,
                  UserId grantee) {
  Catalog& catalog = change.session.catalog();
  const User role = TRY(catalog.GetUser(role_name));
  // Holding a role is not enough to pass it on: the user must hold it with an admin option, or
  // else be a DBA.
  const bool administers = std::ranges::any_of(TRY(catalog.RolesOf(change.user)), [&](auto& held) {
    return held.role_id == role.id && held.grant_type != "NO ADMIN";
  });
  const std::string action = Concat("grant or revoke '", role.name, '\'');
  if (!administers) TRY(catalog.RequireDba(change.user, action));
  // Ordinary users and these built-in ones share the catalog's lookup with roles, so they have to
  // be ruled out here, even for a DBA.
  if (role.type == UserType::kUser || role.id == kSysUser || role.id == kDboUser ||
      role.id == kPublicRole) {
    return PermissionDenied(action + ", which is no role that can be held");
  }

  Row row{Value::Integer(grantee), Value::Integer(role.id)};
  if (grant.revoke) {
    return change.session.Run("delete SYS.SYSROLEGRANT where grantee = ? and role_id = ?", row);
  }
  row.push_back(Value::Text(grant.grant_type));
  // Granting a role again replaces the kind of grant, so a later WITH ADMIN OPTION takes effect on
  // a role already held.
  return change.session.Run("insert into SYS.SYSROLEGRANT on existing update values (?, ?, ?)",
                            row);
}

// The id of the table or the procedure, if the user may pass on rights to it.
Result<ObjectId> GrantedObject(SchemaChange& change, const QualifiedName& name, bool procedure) {
  Catalog& catalog = change.session.catalog();
  ObjectId id = 0;
  UserId owner = kSysUser;
  if (procedure) {
    const auto found = TRY(catalog.GetProcedure(name, change.user));
    std::tie(id, owner) = std::pair(found->id, found->owner);
  } else {
    const TableDefPtr found = TRY(catalog.GetTable(name, change.user));
    std::tie(id, owner) = std::pair(found->id, found->owner_id);
  }
  // Objects with an id below kFirstCreatedObject count as owned by SYS, whoever the catalog names
  // as their owner.
  TRY(catalog.RequireOwner(change.user, id < kFirstCreatedObject ? kSysUser : owner,
                           Concat("grant or revoke rights on '", name.name, '\'')));
  return id;
}

Status ChangePrivilege(SchemaChange& change, const Grant& grant, const std::string& item,
                       UserId grantee) {
  const bool execute = SameName(item, PrivilegeName(Privilege::kExecute));
  // ALL stands for the four table privileges and does not include EXECUTE.
  const bool all = SameName(item, "all") || SameName(item, "all privileges");
  std::vector<Privilege> privileges;
  if (execute) privileges.push_back(Privilege::kExecute);
  for (const Privilege privilege : kTablePrivileges) {
    if (all || SameName(item, PrivilegeName(privilege))) privileges.push_back(privilege);
  }
  if (privileges.empty()) return Fail(Code::kItemNotFound, "There is no privilege '", item, "'.");

  // The item decides where the name is looked up: EXECUTE among the procedures, the others among
  // the tables. The object is present, since ParseGrant's statement comes here only when it is.
  const ObjectId object = TRY(GrantedObject(change, *grant.object, execute));
  // A privilege already granted is skipped, as its row has nothing more to update, so GRANT ALL
  // adds just those that the grantee lacks.
  for (const Privilege privilege : privileges) {
    TRY(change.session.Run(
        grant.revoke
            ? "delete SYS.SYSPERMISSION where object_id = ? and privilege = ? and grantee = ?"
            : "insert into SYS.SYSPERMISSION on existing skip values (?, ?, ?)",
        {Value::Integer(object), Value::Text(PrivilegeName(privilege)), Value::Integer(grantee)}));
  }
  return {};
}

StatementPtr ParseGrant(Parser& parser, bool revoke) {
  // Only the first field is given; the others keep their defaults, among them "NO ADMIN".
  Grant grant{revoke};
  if (parser.Accept("role") || parser.Accept("membership in group")) {
    grant.items = parser.Names();
  } else {
    // Items are read before it is known whether they are roles or privileges, which only a
    // following ON tells.
    do {
      grant.items.push_back(ParseItem(parser));
    } while (parser.Accept(","));
    if (parser.Accept("on")) grant.object = parser.Qualified();
  }
  parser.Expect(revoke ? "from" : "to");
  grant.grantees = parser.Names();
  // Admin options belong to the granting of roles alone. WITH NO ADMIN OPTION merely spells out
  // the default.
  if (!revoke && !grant.object) {
    if (parser.Accept("with admin option")) grant.grant_type = "ADMIN";
    if (parser.Accept("with admin only option")) grant.grant_type = "ADMIN ONLY";
    parser.Accept("with no admin option");
  }

  return MakeSchemaStatement([grant](SchemaChange& change) -> Status {
    for (const std::string& name : grant.grantees) {
      const UserId grantee = TRY(change.session.catalog().GetUser(name)).id;
      for (const std::string& item : grant.items) {
        // Both functions need the same signature for this choice. The first failure ends the
        // statement, and the pairs after it are not tried.
        TRY((grant.object ? ChangePrivilege : ChangeRole)(change, grant, item, grantee));
      }
    }
    return {};
  });
}

}  // namespace

void RegisterGrants(Registry& registry) {
  registry.AddStatement("grant", [](Parser& parser) { return ParseGrant(parser, false); });
  registry.AddStatement("revoke", [](Parser& parser) { return ParseGrant(parser, true); });
}

}  // namespace dbserver
