// The REMOTE statements, by which an agent records what it has sent to and received from each
// remote user. Each is part of the caller's transaction and logs a Remote record, except that the
// remote user of REMOTE USER belongs to the connection and outlasts commits and rollbacks.
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/logging/recorder.h"
#include "dbserver/replication/replication.h"
#include "dbserver/sql/parser.h"

namespace dbserver::replication {
namespace {

using admintool::a_co_type;
using admintool::a_redo_pos;
using admintool::kNoRedoPos;

// An absent position stays distinct from a given 0, which RESEND treats as a request of its own.
// CO_UNKNOWN marks that the parser has matched no word yet.
struct RemoteSyntax {
  a_co_type kind = admintool::CO_UNKNOWN;
  std::string user;  // empty: REMOTE USER without one
  std::optional<a_redo_pos> offset;
  std::optional<a_redo_pos> confirm;
};

// The NULL carries its domain and lets the updates choose through coalesce whether to keep the old
// column value.
Value PositionOrNull(a_redo_pos position) {
  return position == kNoRedoPos ? Value::Null(Domain::kUnsignedBigInt) : Value::Unsigned(position);
}

// One position goes into log_sent, confirm_sent and the start of each of the user's subscriptions,
// so that nothing before it counts as unsent. The second update has no test on started, so it also
// starts subscriptions that were not running. The inputs stand in the order in which :p and :u
// first appear.
Status Reset(Session& session, UserId user) {
  const Row inputs{Value::Unsigned(TRY(CurrentPosition(session))), Value::Integer(user)};
  return session.Run(
      "update SYS.SYSREMOTEUSER set log_sent = :p, confirm_sent = :p, log_received = 0,"
      " confirm_received = 0, send_count = 0, resend_count = 0, receive_count = 0,"
      " rereceive_count = 0, time_sent = null, time_received = null, log_send = null"
      " where user_id = :u;"
      "update SYS.SYSSUBSCRIPTION set started = :p where user_id = :u",
      inputs);
}

// SENT and RESEND dereference the offset unchecked. They rely on ParseRemote, which demands one
// for both.
Status Update(Session& session, const RemoteSyntax& syntax, UserId user) {
  const Value id = Value::Integer(user);
  switch (syntax.kind) {
    case admintool::CO_SENT:
      return session.Run(
          "update SYS.SYSREMOTEUSER set log_sent = ?, send_count = send_count + 1,"
          " confirm_received = ?, time_sent = current timestamp where user_id = ?",
          {Value::Unsigned(*syntax.offset), PositionOrNull(syntax.confirm.value_or(kNoRedoPos)),
           id});
    // Either position may be missing. A missing offset becomes NULL and keeps log_received. The
    // confirmation only moves forward: with confirm_sent at 500, a confirm of 400 or none leaves
    // 500, and 600 replaces it.
    case admintool::CO_RECEIVED:
      return session.Run(
          "update SYS.SYSREMOTEUSER set log_received = coalesce(:p, log_received),"
          " confirm_sent = if coalesce(:c, 0) > confirm_sent then :c else confirm_sent endif,"
          " receive_count = receive_count + 1, time_received = current timestamp"
          " where user_id = :u",
          {PositionOrNull(syntax.offset.value_or(kNoRedoPos)),
           PositionOrNull(syntax.confirm.value_or(kNoRedoPos)), id});
    // With log_sent 900 and confirm_sent 300, RESEND 0 sets log_sent to 300 and send_count to 0,
    // while RESEND 500 sets log_sent to 500 and leaves send_count alone. Both raise resend_count.
    case admintool::CO_RESEND:
      // Resending from 0 starts again from what the user has confirmed.
      return session.Run(
          "update SYS.SYSREMOTEUSER set resend_count = resend_count + 1,"
          " log_sent = if :p = 0 then confirm_sent else :p endif,"
          " send_count = if :p = 0 then 0 else send_count endif where user_id = :u",
          {Value::Unsigned(*syntax.offset), id});
    case admintool::CO_RERECEIVE:
      return session.Run(
          "update SYS.SYSREMOTEUSER set rereceive_count = rereceive_count + 1,"
          " confirm_received = null where user_id = ?",
          {id});
    case admintool::CO_RESET:
      return Reset(session, user);
    // The statement gives no position. The end of the log is taken here, which makes this
    // transaction the writer.
    case admintool::CO_SEND:
      return session.Run("update SYS.SYSREMOTEUSER set log_send = ? where user_id = ?",
                         {Value::Unsigned(TRY(CurrentPosition(session))), id});
    // REMOTE USER ends up here: it changes no catalog row, only the connection state that Execute
    // sets afterwards.
    default:
      return {};
  }
}

void LogFilterUser(Session& session, UserId user) {
  if (LogRecorder* recorder = LogRecorder::Of(session); recorder != nullptr) {
    recorder->Add(RedoOp::kFilterUser, [&](FieldWriter& out) { out.Number<uint32_t>(user); });
  }
}

// The catalog is updated first, then the record is logged, and the connection state changes last.
// A failed lookup or update therefore leaves both the log and the connection's remote user as they
// were.
Status Execute(Frame& frame, const RemoteSyntax& syntax) {
  Session& session = frame.session;
  TRY(session.catalog().RequireDba(frame.user, "change the state of remote users"));
  ConnectionState& state = StateOf(session);
  // Clearing the user needs no lookup and logs no Remote record.
  if (syntax.kind == admintool::CO_USER && syntax.user.empty()) {
    state.remote_user.reset();
    return {};
  }
  const RemoteUser user = TRY(GetRemoteUser(session, syntax.user));
  TRY(Update(session, syntax, user.id));
  // RESET and SEND log no position, although Update has written one to the catalog, because only
  // positions given in the statement are in the syntax.
  LogRemote(session, user.id, syntax.kind, syntax.offset, syntax.confirm);
  if (syntax.kind == admintool::CO_USER) {
    // The transaction has begun without its Filter_User.
    const bool begun = state.remote_user != user.id;
    // The comparison above must come before this assignment. An empty remote_user differs from
    // every id, so the first REMOTE USER counts as a change too.
    state.remote_user = user.id;
    state.remote_is_consolidated = user.consolidated;
    // Naming the same user again adds a Remote record but no second filter record.
    if (begun) LogFilterUser(session, user.id);
  }
  return {};
}

StatementPtr ParseRemote(Parser& parser) {
  constexpr std::pair<std::string_view, a_co_type> kWords[] = {
      {"sent", admintool::CO_SENT},     {"received", admintool::CO_RECEIVED},
      {"resend", admintool::CO_RESEND}, {"rereceive", admintool::CO_RERECEIVE},
      {"reset", admintool::CO_RESET},   {"send", admintool::CO_SEND},
      {"user", admintool::CO_USER}};
  RemoteSyntax syntax;
  for (const auto& [word, kind] : kWords) {
    // The test of the kind stops the matching after one word. Without it, REMOTE SENT followed by
    // a user called "send" would lose the name to a later entry of the table.
    if (syntax.kind == admintool::CO_UNKNOWN && parser.Accept(word)) syntax.kind = kind;
  }
  if (syntax.kind == admintool::CO_UNKNOWN) parser.RejectHere();
  // Only USER may stand without a name, and the empty string then tells Execute to clear the
  // connection's user.
  if (syntax.kind != admintool::CO_USER || parser.SeesName()) syntax.user = parser.Name();
  switch (syntax.kind) {
    case admintool::CO_SENT:
      syntax.offset = parser.Unsigned();
      parser.Expect("confirm");
      syntax.confirm = parser.Unsigned();
      break;
    case admintool::CO_RECEIVED:
      // Looking at the token first keeps the offset optional, since Unsigned would consume it as a
      // required number.
      if (parser.Peek().kind == Token::Kind::kNumber) syntax.offset = parser.Unsigned();
      if (parser.Accept("confirm")) syntax.confirm = parser.Unsigned();
      break;
    case admintool::CO_RESEND:
      syntax.offset = parser.Unsigned();
      break;
    default:
      break;
  }
  return MakeStatement(
      [syntax = std::move(syntax)](Frame& frame) { return Execute(frame, syntax); });
}

}  // namespace

void RegisterRemoteState(Registry& registry) { registry.AddStatement("remote", ParseRemote); }

}  // namespace dbserver::replication
