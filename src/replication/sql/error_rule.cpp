// The one rule by which the agent treats a failing statement, and the user's replication error
// procedures that it feeds.
#include <string>
#include <string_view>
#include <utility>

#include "base/text/char_stepper.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/connection.h"
#include "replication/sql/remote_commands.h"

namespace admintool {
namespace {

// The most bytes that one call of the error procedures gets when there is a piece procedure.
constexpr size_t kErrorPieceSize = 255;

bool IsRetry(an_sql_code code) {
  return code == SQLC_DEADLOCK || code == SQLC_ROLLED_BACK || code == SQLC_LOCKED;
}

bool IsDead(an_sql_code code) { return code == SQLC_NOT_CONNECTED || code == SQLC_CONNECTION_LOST; }

bool CountsAsSuccess(const sql::Status& status) {
  return !status.failed() || status.code() == SQLC_REMOTE_STATEMENT_FAILED;
}

void Report(const a_sql_info& info, const sql::Status& status) {
  MessageByID(info.error_rtn, msg::kReplSqlFailed, status.code(), status.message());
}

// The pieces of `text`, none longer than kErrorPieceSize bytes nor cut inside a character.
template <typename Take>
bool ForEachPiece(const CharStepper& chars, std::string_view text, Take take) {
  while (!text.empty()) {
    size_t length = 0;
    while (length < text.size()) {
      const size_t next = chars.CharLength(text.substr(length));
      if (length + next > kErrorPieceSize && length > 0) break;
      length += next;
    }
    if (!take(text.substr(0, length))) return false;
    text.remove_prefix(length);
  }
  return true;
}

// On the error connection. False when a call failed, which has been reported.
bool CallProcedure(a_sql_connect& error_conn, const std::string& call, std::string_view text) {
  const sql::Status status = error_conn.db.Execute(call, text);
  if (CountsAsSuccess(status)) return true;
  Report(*error_conn.sqlinfo, status);
  return false;
}

// The whole text to the error procedure, or with a piece procedure the first piece to the one and
// every further piece to the other.
bool CallErrorProcedures(a_sql_connect& error_conn, std::string_view text) {
  const a_sql_info& info = *error_conn.sqlinfo;
  if (!info.rep_error_call_str) return true;
  if (!info.rep_error_piece_call_str) {
    return CallProcedure(error_conn, *info.rep_error_call_str, text);
  }
  const CharStepper& chars =
      info.coll_order ? static_cast<const CharStepper&>(*info.coll_order) : OsCharStepper();
  bool first = true;
  return ForEachPiece(chars, text, [&](std::string_view piece) {
    const std::string& call =
        std::exchange(first, false) ? *info.rep_error_call_str : *info.rep_error_piece_call_str;
    return CallProcedure(error_conn, call, piece);
  });
}

// What the rule gives once the error has been reported (and a deadlock rolled back), for a
// connection that has a current remote user: the error goes to the user's procedures too.
an_sql_result ReportToProcedures(a_sql_connect& conn, const std::string& error_text, bool retry,
                                 const char* show_me) {
  a_sql_info& info = *conn.sqlinfo;
  // Rolled-back work must never be taken for done, so after a deadlock a failure here still asks
  // for the work to be tried again.
  const an_sql_result failure = retry ? SQL_RETRY : SQL_FAILURE;
  SqlConnectPtr error_conn = SQL_Connect(info, CONN_ERROR, "ERROR", nullptr);
  if (!error_conn) {
    MessageByID(info.error_rtn, msg::kReplCannotConnect);
    return failure;
  }
  if (const sql::Status announced =
          error_conn->db.Execute(RemoteCommand("USER", conn.user_name, nullptr, nullptr));
      announced.failed()) {
    Report(info, announced);
    return failure;
  }
  if (!CallErrorProcedures(*error_conn, error_text)) return SQL_STOP;
  if (show_me != nullptr) {
    MessageByID(info.error_rtn, retry ? msg::kReplStatementRetried : msg::kReplStatementFailed);
    Message(info.error_rtn, "%1", show_me);
    if (!CallErrorProcedures(*error_conn, show_me)) return retry ? SQL_STOP : SQL_FAILURE;
  }
  if (const sql::Status committed = error_conn->db.Commit(); committed.failed()) {
    Report(info, committed);
    return failure;
  }
  return retry ? SQL_RETRY : SQL_FAILURE;
}

}  // namespace

an_sql_result sqlcode_okay_call(a_sql_connect& conn, const sql::Status& status,
                                const char* show_me) {
  const an_sql_code code = status.code();
  const bool retry = IsRetry(code);
  if (retry) conn.deadlock = true;
  if (CountsAsSuccess(status)) return SQL_SUCCESS;

  a_sql_info& info = *conn.sqlinfo;
  Report(info, status);
  if (IsDead(code)) return SQL_CONN_DEAD;
  const bool has_user = !conn.user_name.empty();
  if (retry) {
    MessageByID(info.error_rtn, msg::kReplDeadlockRetry);
    if (const sql::Status rolled = conn.db.Rollback(); !CountsAsSuccess(rolled)) {
      Report(info, rolled);
      if (IsDead(rolled.code())) return SQL_CONN_DEAD;
      // What the transaction holds is unknown: a user's work must not go on.
      return has_user ? SQL_STOP : SQL_FAILURE;
    }
  }
  const std::string error_text = status.message() + " (" + std::to_string(code) + ")";
  if (!has_user) {
    Message(info.error_rtn, "%1", error_text);
    return SQL_FAILURE;
  }
  return ReportToProcedures(conn, error_text, retry, show_me);
}

}  // namespace admintool
