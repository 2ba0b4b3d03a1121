/*
 * Builds REMOTE statements as text and runs them immediately on the caller's connection.
 * RemoteCommand puts together the text, and the SQL_Remote functions choose the keyword and which
 * positions go in. USER and RECEIVED leave the transaction open, so the caller decides what they
 * are committed with; RERECEIVE, SENT and a RESEND that reaches its count end it here.
 */
#include "replication/sql/remote_commands.h"

#include <optional>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/catalog.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

an_sql_result Execute(a_sql_connect& conn, const std::string& command) {
  return SQL_ExecuteImmediate(conn, command);
}

// The commit is tried only after the command succeeded. After a failure the code goes back as it
// is, and the transaction is left to the caller.
an_sql_result ExecuteAndCommit(a_sql_connect& conn, const std::string& command) {
  const an_sql_result result = Execute(conn, command);
  return result == SQL_SUCCESS ? SQL_Commit(conn) : result;
}

// Turns the "no position" value into the null that makes RemoteCommand drop its clause. The
// pointer refers to the caller's object, so it must be used while that object lives, as within the
// one expression of SQL_RemoteConfirm.
const a_redo_pos* Given(const a_redo_pos& position) {
  return position == kNoRedoPos ? nullptr : &position;
}

}  // namespace

std::string RemoteCommand(std::string_view command, std::string_view user, const a_redo_pos* offset,
                          const a_redo_pos* confirm) {
  std::string text = "REMOTE ";
  text.append(command).append(" ").append(QuoteIdentifier(user));
  if (offset != nullptr) text.append(" ").append(RedoPosToString(*offset));
  if (confirm != nullptr) text.append(" CONFIRM ").append(RedoPosToString(*confirm));
  return text;
}

an_sql_result SQL_RemoteUser(a_sql_connect& conn, std::string_view user) {
  const an_sql_result result = Execute(conn, RemoteCommand("USER", user, nullptr, nullptr));
  // Remembered only once the server has accepted the change, so that user_name does not run ahead
  // of the connection's real remote user.
  if (result == SQL_SUCCESS) conn.user_name = user;
  return result;
}

an_sql_result SQL_RemoteConfirm(a_sql_connect& conn, std::string_view user, a_redo_pos confirm) {
  return Execute(conn, RemoteCommand("RECEIVED", user, nullptr, Given(confirm)));
}

an_sql_result SQL_RemoteReceived(a_sql_connect& conn, std::string_view user, a_redo_pos sent) {
  return Execute(conn, RemoteCommand("RECEIVED", user, &sent, nullptr));
}

an_sql_result SQL_RemoteRereceive(a_sql_connect& conn, std::string_view user) {
  return ExecuteAndCommit(conn, RemoteCommand("RERECEIVE", user, nullptr, nullptr));
}

// Each REMOTE RESEND counts one request; the message that asked carried how many it has made.
an_sql_result SQL_RemoteResend(a_sql_connect& conn, std::string_view user, uint32_t resend_count,
                               a_redo_pos sent) {
  const std::string command = RemoteCommand("RESEND", user, &sent, nullptr);
  std::optional<uint32_t> before;
  for (;;) {
    uint32_t counted = 0;
    const sql::Status status = conn.db.Select(
        {counted},
        "SELECT resend_count FROM SYS.SYSREMOTEUSER KEY JOIN SYS.SYSUSERPERM\n WHERE user_name = "
        ":name",
        user);
    if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
      return result;
    }
    // With resend_count 3 and a catalog count of 1, the loop reads 1, 2 and 3, runs the command
    // twice and commits. A count that is already high enough runs no command but still commits.
    if (counted >= resend_count) return SQL_Commit(conn);
    // A count that does not rise would repeat the command for ever.
    if (before && counted <= *before) {
      MessageByID(conn.sqlinfo->error_rtn, msg::kReplResendNotCounted, user);
      return SQL_FAILURE;
    }
    before = counted;
    if (const an_sql_result result = Execute(conn, command); result != SQL_SUCCESS) return result;
  }
}

an_sql_result SQL_RemoteSent(a_sql_connect& conn, std::string_view user, a_redo_pos log_sent,
                             a_redo_pos confirm_received) {
  // Both addresses are passed directly, so the CONFIRM clause is written even for kNoRedoPos,
  // unlike in SQL_RemoteConfirm.
  return ExecuteAndCommit(conn, RemoteCommand("SENT", user, &log_sent, &confirm_received));
}

}  // namespace admintool
