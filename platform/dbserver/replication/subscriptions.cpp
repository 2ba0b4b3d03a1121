// CREATE, START, STOP, SYNCHRONIZE and DROP SUBSCRIPTION. Each is part of the caller's transaction
// and logs a Subscription record, with which a scan of the log learns of the change; only START
// commits, so that the table locks of the row transfer before it last until the start is durable.
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/replication/publications.h"
#include "dbserver/replication/replication.h"
#include "dbserver/sql/parser.h"

namespace dbserver::replication {
namespace {

enum class Action : uint8_t { kCreate, kStart, kStop, kSynchronize, kDrop };

// The value in subscribe_by is part of a subscription's identity. One user can subscribe to the
// same publication several times with different values.
struct SubscriptionSyntax {
  Action action;
  QualifiedName publication;
  std::string subscribe_by;
  std::vector<std::string> users;
};

// Reloading the rows needs the definition of every table of the publication, even those that
// the log has not yet had a row of.
Status LogSubscription(Session& session, uint32_t publication, std::string_view subscribe_by,
                       bool reload_rows, std::span<const UserId> users) {
  LogRecorder* recorder = LogRecorder::Of(session);
  if (recorder == nullptr) return {};
  // The definitions go into the log ahead of the Subscription record, so a scan knows the tables
  // by the time it meets the request to reload their rows.
  if (reload_rows) {
    for (const Row& row :
         TRY(session.Query("select table_id from SYS.SYSARTICLE where publication_id = ?",
                           {Value::Integer(publication)}))) {
      TRY(recorder->AddDefinition(
          *TRY(session.catalog().GetTable(static_cast<ObjectId>(row[0].integer())))));
    }
  }
  recorder->Add(RedoOp::kSubscription, [&](FieldWriter& out) {
    out.Number<uint32_t>(publication);
    out.String(subscribe_by);
    // Both flags follow reload_rows: a synchronization deletes the old rows and inserts them
    // again, and the other actions set neither.
    out.Number<uint8_t>(reload_rows);  // delete
    out.Number<uint8_t>(reload_rows);  // insert
    for (const UserId user : users) out.Number<uint32_t>(user);
    // No count is written, so this value ends the list: users 7 and 9 give 7, 9, kNoSysNum.
    out.Number<uint32_t>(admintool::kNoSysNum);
  });
  return {};
}

// The key holds publication, user and subscribe_by in the order of the placeholders in kWhere. The
// caller has already looked up whether the row exists.
Status Change(Session& session, Action action, const Row& key, bool exists, std::string_view user) {
  if (action == Action::kCreate) {
    if (exists) return Fail(Code::kNotUnique, "User '", user, "' already has this subscription.");
    return session.Run("insert into SYS.SYSSUBSCRIPTION values (?, ?, ?, ?, null)",
                       {key[0], key[1], key[2], Value::Unsigned(TRY(CurrentPosition(session)))});
  }
  // Without this check an update or delete would match no row and report success.
  if (!exists) return Fail(Code::kItemNotFound, "User '", user, "' has no such subscription.");
  constexpr std::string_view kWhere =
      " where publication_id = ? and user_id = ? and subscribe_by = ?";
  switch (action) {
    case Action::kStart:
      // The position stands first in the inputs because its placeholder comes before those of
      // kWhere.
      return session.Run(Concat("update SYS.SYSSUBSCRIPTION set started = ?", kWhere),
                         {Value::Unsigned(TRY(CurrentPosition(session))), key[0], key[1], key[2]});
    case Action::kDrop:
      return session.Run(Concat("delete SYS.SYSSUBSCRIPTION", kWhere), key);
    // STOP and SYNCHRONIZE both clear the start. What sets them apart is the log record, where
    // only SYNCHRONIZE asks for the rows. CREATE has returned above.
    default:
      return session.Run(Concat("update SYS.SYSSUBSCRIPTION set started = null", kWhere), key);
  }
}

// Users are handled one after the other, and a single record naming all of them follows once every
// change has succeeded. An error at one user returns before anything is logged.
Status Subscribe(Frame& frame, const SubscriptionSyntax& syntax) {
  Session& session = frame.session;
  TRY(session.catalog().RequireDba(frame.user, "manage subscriptions"));
  const Publication publication = TRY(GetPublication(session, syntax.publication, frame.user));
  std::vector<UserId> users;
  for (const std::string& name : syntax.users) {
    const RemoteUser user = TRY(GetRemoteUser(session, name));
    const Row key{Value::Integer(publication.id), Value::Integer(user.id),
                  Value::Text(syntax.subscribe_by)};
    const bool exists = !TRY(session.Query("select first 1 from SYS.SYSSUBSCRIPTION where "
                                           "publication_id = ? and user_id = ? and "
                                           "subscribe_by = ?",
                                           key))
                             .empty();
    TRY(Change(session, syntax.action, key, exists, user.name));
    users.push_back(user.id);
  }
  TRY(LogSubscription(session, publication.id, syntax.subscribe_by,
                      syntax.action == Action::kSynchronize, users));
  // The commit has to come after the log record, so that the record and the changed rows become
  // durable together.
  return syntax.action == Action::kStart ? session.Commit() : Status{};
}

// ... SUBSCRIPTION TO publication [('value')] FOR user, ...
StatementPtr ParseSubscription(Parser& parser, Action action) {
  SubscriptionSyntax syntax{action};
  parser.Expect("to");
  syntax.publication = parser.Qualified();
  // Without parentheses subscribe_by stays empty, which makes the subscription the same as one
  // written with ('').
  if (parser.Accept("(")) {
    syntax.subscribe_by = parser.String();
    parser.Expect(")");
  }
  parser.Expect("for");
  syntax.users = parser.Names();
  return MakeStatement(
      [syntax = std::move(syntax)](Frame& frame) { return Subscribe(frame, syntax); });
}

}  // namespace

void RegisterSubscriptions(Registry& registry) {
  for (const auto& [word, action] :
       {std::pair{"create", Action::kCreate}, std::pair{"start", Action::kStart},
        std::pair{"stop", Action::kStop}, std::pair{"synchronize", Action::kSynchronize},
        std::pair{"drop", Action::kDrop}}) {
    // The init-capture gives each parser its own copy of the action, as the binding ends with its
    // pass of the loop.
    registry.AddStatement(Concat(word, " subscription"), [action = action](Parser& parser) {
      return ParseSubscription(parser, action);
    });
  }
}

}  // namespace dbserver::replication
