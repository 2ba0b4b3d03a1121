// Users, roles and their passwords.
#include "dbserver/catalog/passwords.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

enum class Existence : uint8_t { kMustBeNew, kMustExist, kEither };

struct UserSyntax {
  std::string name;
  std::optional<UserId> id;  // AT n, by which a reload keeps the ids
  std::optional<std::string> password;
  bool hashed = false;
};

bool IsSystemRole(UserId id) { return id != kFirstDbaUser && id < kFirstCreatedUser; }

void ParsePassword(Parser& parser, UserSyntax& user) {
  user.hashed = parser.Peek(1).kind == Token::Kind::kString && parser.Accept("encrypted");
  const Token& token = parser.Peek();
  if (parser.AtEnd() || token.kind == Token::Kind::kSymbol || token.kind == Token::Kind::kMarker) {
    parser.RejectHere();
  }
  const bool quoted = parser.SeesString() || token.kind == Token::Kind::kQuotedName;
  user.password = quoted ? token.value : token.source;
  parser.Next();
  if (user.hashed && !IsPasswordHash(*user.password)) {
    parser.Reject(Fail(Code::kConversion, "ENCRYPTED needs a hash as the catalog holds it."));
  }
}

Result<UserId> AddUser(Session& session, const UserSyntax& syntax, UserType type) {
  UserId id = syntax.id.value_or(0);
  if (syntax.id && id < kFirstCreatedUser) {
    return Fail(Code::kOutOfRange, "The ids below ", kFirstCreatedUser, " are the system's.");
  }
  while (!syntax.id && session.catalog().GetUser(id).ok()) {
    id = TRY(session.catalog().NextId("user", kFirstCreatedUser));
  }
  TRY(session.Run("insert into SYS.SYSUSER values (?, ?, ?, ?)",
                  {Value::Integer(id), Value::Text(syntax.name), NameKeyOf(syntax.name),
                   Value::Integer(static_cast<int>(type))}));
  session.ForgetCatalog();
  return id;
}

// Gives the hash of the password; empty if none was given.
Result<std::string> DefineUser(SchemaChange& change, const UserSyntax& syntax, Existence existence,
                               UserType type = UserType::kUser) {
  Session& session = change.session;
  const std::optional<User> old = TRY(session.catalog().FindUser(syntax.name));
  if (!old || old->id != change.user) {
    TRY(session.catalog().RequireDba(change.user, "manage other users"));
  }
  if (!old && existence == Existence::kMustExist) TRY(session.catalog().GetUser(syntax.name));
  if (old && (existence == Existence::kMustBeNew || old->type == UserType::kRole)) {
    return Fail(Code::kNotUnique, "There is already a user or a role '", syntax.name, "'.");
  }
  const UserId id = old ? old->id : TRY(AddUser(session, syntax, type));
  if (!syntax.password) return "";
  std::string hash = syntax.hashed ? *syntax.password : TRY(HashPassword(*syntax.password));
  TRY(session.Run("insert into SYS.SYSPASSWORD on existing update values (?, ?)",
                  {Value::Integer(id), Value::Text(hash)}));
  return hash;
}

// The log gets the hashes in place of the passwords.
StatementPtr MakeUserStatement(std::string words, std::vector<UserSyntax> users,
                               Existence existence) {
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    std::string names;
    std::string hashes;
    for (const UserSyntax& user : users) {
      const std::string hash = TRY(DefineUser(change, user, existence));
      names +=
          (names.empty() ? " " : ", ") + QuoteName(user.name, change.session.text().lead_bytes());
      if (user.id) names += Concat(" AT ", *user.id);
      if (hash.empty()) continue;
      hashes += Concat(hashes.empty() ? " IDENTIFIED BY" : ",", " ENCRYPTED ", QuoteString(hash));
    }
    change.logged_text = words + names + hashes;
    return {};
  });
}

StatementPtr ParseUsers(Parser& parser, std::string words, Existence existence) {
  std::vector<UserSyntax> users;
  do {
    users.push_back({parser.Name()});
    if (parser.Accept("at")) users.back().id = static_cast<UserId>(parser.Unsigned(INT32_MAX));
  } while (parser.Accept(","));
  if (parser.Accept("identified by")) {
    for (UserSyntax& user : users) {
      if (&user != &users.front()) parser.Expect(",");
      ParsePassword(parser, user);
    }
  }
  return MakeUserStatement(std::move(words), std::move(users), existence);
}

StatementPtr ParseCreateRole(Parser& parser) {
  return MakeSchemaStatement([role = UserSyntax{parser.Name()}](SchemaChange& change) {
    return DefineUser(change, role, Existence::kMustBeNew, UserType::kRole).status();
  });
}

Status DropUser(SchemaChange& change, const std::string& name) {
  Session& session = change.session;
  TRY(session.catalog().RequireDba(change.user, "drop users"));
  const User user = TRY(session.catalog().GetUser(name));
  if (IsSystemRole(user.id) || user.id == session.user().id) {
    return PermissionDenied("drop a role of the system, or yourself");
  }
  const Row id{Value::Integer(user.id)};
  const std::vector<Row> owned =
      TRY(session.Query("select table_name from SYS.SYSTAB where creator = :id union all "
                        "select proc_name from SYS.SYSPROCEDURE where creator = :id",
                        id));
  if (!owned.empty()) {
    return Fail(Code::kUserOwnsObjects, "User '", name, "' still owns '", owned[0][0].bytes(),
                "'.");
  }
  for (const auto& listener : session.listeners()) TRY(listener->BeforeDropUser(user));
  return session.Run(
      "delete SYS.SYSUSER where user_id = :id; delete SYS.SYSPASSWORD where user_id = :id;"
      "delete SYS.SYSROLEGRANT where grantee = :id or role_id = :id;"
      "delete SYS.SYSPERMISSION where grantee = :id; delete SYS.SYSOPTION where user_id = :id",
      id);
}

StatementPtr ParseDropUsers(Parser& parser) {
  return MakeSchemaStatement([names = parser.Names()](SchemaChange& change) -> Status {
    for (const std::string& name : names) TRY(DropUser(change, name));
    return {};
  });
}

// Lets others be members of a user.
StatementPtr ParseGrantGroup(Parser& parser) {
  return MakeSchemaStatement([names = parser.Names()](SchemaChange& change) -> Status {
    Catalog& catalog = change.session.catalog();
    TRY(catalog.RequireDba(change.user, "make groups"));
    for (const std::string& name : names) {
      TRY(change.session.Run(
          "update SYS.SYSUSER set user_type = ? where user_id = ? and user_type = ?",
          {Value::Integer(static_cast<int>(UserType::kUserAsRole)),
           Value::Integer(TRY(catalog.GetUser(name)).id),
           Value::Integer(static_cast<int>(UserType::kUser))}));
    }
    return {};
  });
}

Status DisplayRoles(ProcedureCall& call) {
  Catalog& catalog = call.session.catalog();
  const Value& name = call.arguments[0];
  const UserId user =
      name.is_null() ? call.session.user().id : TRY(catalog.GetUser(name.bytes())).id;
  const bool expand = SameName(call.arguments[1].bytes(), "expand_down");
  const bool only_usable = SameName(call.arguments[2].bytes(), "NO_ADMIN");
  for (const RoleGrant& grant : TRY(catalog.RolesOf(user))) {
    if ((grant.level > 1 && !expand) || (only_usable && !grant.usable())) continue;
    call.rows.push_back({Value::Text(grant.role_name),
                         grant.parent_name.empty() ? Value() : Value::Text(grant.parent_name),
                         Value::Text(grant.grant_type), Value::Integer(grant.level)});
  }
  return {};
}

}  // namespace

void RegisterUsers(Registry& registry) {
  for (const auto& [words, existence] : {std::pair{"CREATE USER", Existence::kMustBeNew},
                                         std::pair{"ALTER USER", Existence::kMustExist},
                                         std::pair{"GRANT CONNECT TO", Existence::kEither}}) {
    registry.AddStatement(FoldName(words), [words = words, existence = existence](Parser& parser) {
      return ParseUsers(parser, words, existence);
    });
  }
  registry.AddStatement("create role", ParseCreateRole);
  registry.AddStatement("grant group to", ParseGrantGroup);
  for (const char* words : {"drop user", "drop role", "revoke connect from"}) {
    registry.AddStatement(words, ParseDropUsers);
  }
  registry.AddProcedure(
      "sp_displayroles(in user_name varchar(128) default null, in display_mode varchar(30) default "
      "null, in grant_type varchar(30) default null) result(role_name varchar(128), "
      "parent_role_name varchar(128), grant_type varchar(10), role_level smallint)",
      Access::kPublic, DisplayRoles);
}

}  // namespace dbserver
