// Message types, the publisher, remote and consolidated users, and the settings of links.
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/replication/replication.h"
#include "dbserver/sql/parser.h"
#include "dbserver/values/text_rules.h"

namespace dbserver::replication {
namespace {

// ParsePublish stores the option for the PUBLIC role, with the user's id as its text.
constexpr std::string_view kPublisherOption = "db_publisher";

// Names compare without regard to case, and an unknown type is an error, so callers can use the id
// without a check.
Result<int64_t> TypeIdOf(Session& session, std::string_view type) {
  const std::vector<Row> rows =
      TRY(session.Query("select type_id from SYS.SYSREMOTETYPE where upper(type_name) = upper(?)",
                        {Value::Text(type)}));
  if (rows.empty()) return Fail(Code::kItemNotFound, "There is no message type '", type, "'.");
  return rows[0][0].integer();
}

// CREATE | ALTER REMOTE MESSAGE TYPE name ADDRESS 'address'
StatementPtr ParseMessageType(Parser& parser, bool create) {
  // The clause is read while parsing, and the closure keeps its own copies because it runs later,
  // when the parser may be gone.
  std::string type = parser.Name();
  parser.Expect("address");
  std::string address = parser.String();
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "define message types"));
    const std::vector<Row> known =
        TRY(session.Query("select type_id from SYS.SYSREMOTETYPE where upper(type_name) = upper(?)",
                          {Value::Text(type)}));
    if (create && !known.empty()) {
      return Fail(Code::kNotUnique, "There is already a message type '", type, "'.");
    }
    if (!create) {
      // The id is not needed, only the failure: an update that matches no row would otherwise
      // succeed silently.
      TRY(TypeIdOf(session, type));
      return session.Run(
          "update SYS.SYSREMOTETYPE set publisher_address = ? where upper(type_name) = upper(?)",
          {Value::Text(address), Value::Text(type)});
    }
    // The first type gets id 0, since coalesce turns the maximum of an empty table into -1. With
    // 0, 1 and 2 present the next is 3, and once 2 is dropped, 2 is given out again. Dropping a
    // type must therefore leave none of its options behind.
    return session.Run(
        "insert into SYS.SYSREMOTETYPE select coalesce(max(type_id), -1) + 1, ?, ?, null "
        "from SYS.SYSREMOTETYPE",
        {Value::Text(type), Value::Text(address)});
  });
}

StatementPtr ParseDropMessageType(Parser& parser) {
  return MakeSchemaStatement([type = parser.Name()](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "drop message types"));
    const Row id{Value::Integer(TRY(TypeIdOf(session, type)))};
    // A remote user's row refers to its type by id, so the type must stay for as long as one such
    // row exists.
    if (!TRY(session.Query("select first 1 from SYS.SYSREMOTEUSER where type_id = ?", id))
             .empty()) {
      return Fail(Code::kStillInUse, "Remote users still use message type '", type, "'.");
    }
    // The settings go first because they are found through the option types of this message type.
    // Deleting the option types before them would leave the settings unreachable by this query.
    return session.Run(
        "delete SYS.SYSREMOTEOPTION where option_id in "
        "(select option_id from SYS.SYSREMOTEOPTIONTYPE where type_id = :t);"
        "delete SYS.SYSREMOTEOPTIONTYPE where type_id = :t;"
        "delete SYS.SYSREMOTETYPE where type_id = :t",
        id);
  });
}

// GRANT | REVOKE PUBLISH: the publisher is the PUBLIC option db_publisher.
StatementPtr ParsePublish(Parser& parser, bool revoke) {
  parser.Expect(revoke ? "from" : "to");
  return MakeSchemaStatement([revoke, name = parser.Name()](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "name the publisher"));
    const User user = TRY(session.catalog().GetUser(name));
    // The check applies to REVOKE as well as to GRANT.
    if (user.type == UserType::kRole) {
      return Fail(Code::kInvalidStatement, "The publisher cannot be a role.");
    }
    // The setting is the user's id in decimal text, so user 105 is stored as '105'. A lookup by
    // name would not find it.
    const Row inputs{Value::Integer(kPublicRole), Value::Text(kPublisherOption),
                     Value::Text(Concat(user.id))};
    // An existing setting is overwritten, so granting PUBLISH to a second user replaces the first
    // without a REVOKE.
    if (!revoke)
      return session.Run("insert into SYS.SYSOPTION on existing update values (?, ?, ?)", inputs);
    // The setting is part of the condition. Revoking from a user who is not the publisher deletes
    // nothing and still succeeds.
    return session.Run("delete SYS.SYSOPTION where user_id = ? and \"option\" = ? and setting = ?",
                       inputs);
  });
}

// One grant serves all the listed users, who get the same type, address and schedule. The send
// time stays empty for frequency 'A'.
struct RemoteGrant {
  std::vector<std::string> users;
  std::string type;
  std::string address;
  char frequency = 'A';  // Always, Periodic (EVERY), Daily (AT)
  std::optional<std::string> send_time;
  bool consolidate = false;
};

// Each user is checked and then written before the next is looked at, so later checks see the rows
// of earlier users in the same statement. A user with a row of the same kind gets new settings,
// and one without is inserted.
Status GrantRemote(SchemaChange& change, const RemoteGrant& grant) {
  Session& session = change.session;
  TRY(session.catalog().RequireDba(change.user, "grant remote permissions"));
  const int64_t type_id = TRY(TypeIdOf(session, grant.type));
  for (const std::string& name : grant.users) {
    const User user = TRY(session.catalog().GetUser(name));
    // Only roles with ids below kFirstCreatedUser are refused. A role created later can be a
    // remote user.
    if (user.type == UserType::kRole && user.id < kFirstCreatedUser) {
      return Fail(Code::kInvalidStatement, "A role of the system cannot be a remote user.");
    }
    // The user's own row is left out, so that repeating GRANT CONSOLIDATE for the consolidated
    // user can change its address.
    const std::vector<Row> consolidated = TRY(session.Query(
        "select user_id from SYS.SYSREMOTEUSER where consolidate = 'Y' and user_id <> ?",
        {Value::Integer(user.id)}));
    // The query runs anew for each user, so GRANT CONSOLIDATE TO a, b fails at b: by then a is the
    // consolidated user.
    if (grant.consolidate && !consolidated.empty()) {
      return Fail(Code::kNotUnique, "The database already has a consolidated user.");
    }
    const std::vector<Row> existing = TRY(session.Query(
        "select consolidate from SYS.SYSREMOTEUSER where user_id = ?", {Value::Integer(user.id)}));
    // A grant cannot turn a remote user into the consolidated one or the reverse; it has to be
    // revoked first. The message names the kind that the user has now, which is the opposite of
    // the one asked for.
    if (!existing.empty() && (existing[0][0].bytes() == "Y") != grant.consolidate) {
      return Fail(Code::kNotUnique, "User '", user.name, "' is already ",
                  grant.consolidate ? "a remote" : "the consolidated", " user.");
    }
    const Value send_time =
        grant.send_time ? Value::Text(*grant.send_time) : Value::Null(Domain::kTime);
    if (!existing.empty()) {
      // A new address or frequency keeps the positions.
      TRY(session.Run(
          "update SYS.SYSREMOTEUSER set type_id = ?, address = ?, frequency = ?, send_time = ? "
          "where user_id = ?",
          {Value::Integer(type_id), Value::Text(grant.address),
           Value::Text(std::string(1, grant.frequency)), send_time, Value::Integer(user.id)}));
      continue;
    }
    // A new user starts at the end of the log, not at 0, so records written earlier lie before its
    // positions. Only this path takes the writer through CurrentPosition, as existing users keep
    // theirs.
    const Value position = Value::Unsigned(TRY(CurrentPosition(session)));
    TRY(session.Run(
        "insert into SYS.SYSREMOTEUSER values (:user, :consolidate, :type, :address, :frequency,"
        " :send_time, null, null, :position, :position, 0, 0, null, 0, 0, 0, 0)",
        {Value::Integer(user.id), Value::Text(grant.consolidate ? "Y" : "N"),
         Value::Integer(type_id), Value::Text(grant.address),
         Value::Text(std::string(1, grant.frequency)), send_time, position}));
  }
  return {};
}

// GRANT REMOTE | CONSOLIDATE TO u, ... TYPE t ADDRESS 'a' [SEND EVERY | AT 'hh:mm:ss']
StatementPtr ParseGrantRemote(Parser& parser, bool consolidate) {
  // Without a SEND clause the frequency keeps its default 'A' and send_time stays empty, which
  // GrantRemote stores as NULL.
  RemoteGrant grant{.consolidate = consolidate};
  parser.Expect("to");
  grant.users = parser.Names();
  parser.Expect("type");
  grant.type = parser.Name();
  parser.Expect("address");
  grant.address = parser.String();
  if (parser.Accept("send")) {
    // SEND EVERY '01:00:00' gives 'P' and SEND AT '23:00:00' gives 'D'. Whatever follows SEND
    // other than EVERY must be AT.
    grant.frequency = parser.Accept("every") ? 'P' : 'D';
    if (grant.frequency == 'D') parser.Expect("at");
    grant.send_time = parser.String();
  }
  return MakeSchemaStatement(
      [grant = std::move(grant)](SchemaChange& change) { return GrantRemote(change, grant); });
}

// REVOKE REMOTE | CONSOLIDATE FROM u, ...: also ends the user's subscriptions.
StatementPtr ParseRevokeRemote(Parser& parser, bool consolidate) {
  parser.Expect("from");
  return MakeSchemaStatement([consolidate, names = parser.Names()](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "revoke remote permissions"));
    for (const std::string& name : names) {
      const RemoteUser user = TRY(GetRemoteUser(session, name));
      // REVOKE REMOTE does not remove the consolidated user, nor REVOKE CONSOLIDATE a remote one,
      // so a wrong word cannot end the wrong relationship.
      if (user.consolidated != consolidate) {
        return Fail(Code::kUnknownUser, "User '", user.name, "' is not ",
                    consolidate ? "the consolidated" : "a remote", " user.");
      }
      // All that hangs on the user goes before its own row. Naming a user twice in the list fails
      // the second time, because GetRemoteUser no longer finds that row.
      TRY(session.Run(
          "delete SYS.SYSSUBSCRIPTION where user_id = :u; delete SYS.SYSREMOTEOPTION where "
          "user_id = :u; delete SYS.SYSREMOTEUSER where user_id = :u",
          {Value::Integer(user.id)}));
    }
    return {};
  });
}

// Failing here keeps a setting without a user from being stored when there is nobody to own it.
Result<UserId> PublisherOf(Session& session) {
  const std::vector<Row> rows =
      TRY(session.Query("select user_id from SYS.SYSUSERPERMS where publishauth = 'Y'"));
  if (rows.empty()) return Fail(Code::kItemNotFound, "The database has no publisher.");
  return static_cast<UserId>(rows[0][0].integer());
}

// SET REMOTE type OPTION [user.]option = 'value'. Without a user the setting is the publisher's;
// an empty value removes it. The setting is committed at once.
StatementPtr ParseSetRemoteOption(Parser& parser) {
  std::string type = parser.Name();
  parser.Expect("option");
  QualifiedName option = parser.Qualified();
  parser.Expect("=");
  std::string value = parser.String();
  return MakeSchemaStatement([=](SchemaChange& change) -> Status {
    Session& session = change.session;
    TRY(session.catalog().RequireDba(change.user, "set remote options"));
    const int64_t type_id = TRY(TypeIdOf(session, type));
    // The qualified name is read as user and option: in u.root the owner part u is the user and
    // root the option.
    const UserId user = option.owner.empty() ? TRY(PublisherOf(session))
                                             : TRY(session.catalog().GetUser(option.owner)).id;
    // The order fits both the search and the insert below, which put the type before the option
    // name.
    const Row key{Value::Integer(type_id), Value::Text(option.name)};
    constexpr std::string_view kFind =
        "select option_id from SYS.SYSREMOTEOPTIONTYPE where type_id = ? and "
        "upper(\"option\") = upper(?)";
    std::vector<Row> found = TRY(session.Query(kFind, key));
    // Options need no declaration: the first use of a name for a message type adds it. Ids start
    // at 1 here, since coalesce gives 0 for an empty table.
    if (found.empty()) {
      TRY(session.Run(
          "insert into SYS.SYSREMOTEOPTIONTYPE select coalesce(max(option_id), 0) + 1, ?, ? "
          "from SYS.SYSREMOTEOPTIONTYPE",
          key));
      // The insert computes the id inside the database, so a second search is needed to learn it.
      found = TRY(session.Query(kFind, key));
    }
    const Value option_id = found.at(0)[0];
    // Only this user's setting goes. The option type stays, even if the search above has just
    // added it.
    if (value.empty()) {
      return session.Run("delete SYS.SYSREMOTEOPTION where option_id = ? and user_id = ?",
                         {option_id, Value::Integer(user)});
    }
    return session.Run("insert into SYS.SYSREMOTEOPTION on existing update values (?, ?, ?)",
                       {option_id, Value::Integer(user), Value::Text(value)});
  });
}

}  // namespace

void RegisterSetup(Registry& registry) {
  registry.AddStatement("create remote message type",
                        [](Parser& parser) { return ParseMessageType(parser, true); });
  registry.AddStatement("alter remote message type",
                        [](Parser& parser) { return ParseMessageType(parser, false); });
  registry.AddStatement("drop remote message type", ParseDropMessageType);
  registry.AddStatement("grant publish",
                        [](Parser& parser) { return ParsePublish(parser, false); });
  registry.AddStatement("revoke publish",
                        [](Parser& parser) { return ParsePublish(parser, true); });
  // The flag is captured by value because the parsers run long after the loop variable is gone.
  for (const bool consolidate : {false, true}) {
    const std::string word = consolidate ? "consolidate" : "remote";
    registry.AddStatement("grant " + word, [consolidate](Parser& parser) {
      return ParseGrantRemote(parser, consolidate);
    });
    registry.AddStatement("revoke " + word, [consolidate](Parser& parser) {
      return ParseRevokeRemote(parser, consolidate);
    });
  }
  registry.AddStatement("set remote", ParseSetRemoteOption);
  // NULL in a database without one.
  registry.AddFunction(
      "current publisher",
      {.result = Returns(Domain::kVarchar), .body = [](Frame& frame, Arguments) -> Result<Value> {
         // The source is the same as in PublisherOf, but a missing publisher gives NULL here
         // instead of an error.
         const std::vector<Row> rows = TRY(
             frame.session.Query("select user_name from SYS.SYSUSERPERMS where publishauth = 'Y'"));
         if (rows.empty()) return Value::Null(Domain::kVarchar);
         return rows[0][0];
       }});
}

}  // namespace dbserver::replication
