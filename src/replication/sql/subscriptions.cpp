// The subscriptions, the log positions that the send side's scan needs, and the starting of
// subscriptions.
#include <algorithm>
#include <optional>

#include "base/text/trim.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/catalog.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

// The lowest of a position column over the users with started subscriptions, else over all users,
// where a missing one is 0.
an_sql_result LowestPosition(a_sql_connect& conn, const char* started_query, const char* all_query,
                             a_redo_pos& position) {
  std::optional<std::string> lowest;
  sql::Status status = conn.db.Select({lowest}, started_query);
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  // min() over no rows still gives a row, holding NULL, so an empty `lowest` means that no user
  // with a started subscription has a position. Only then are all users asked.
  if (!lowest) {
    status = conn.db.Select({lowest}, all_query);
    if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
      return result;
    }
  }
  position = lowest ? StringToRedoPos(*lowest) : 0;
  return SQL_SUCCESS;
}

// SQL_SUCCESS with the value, which is null when the query gave none.
an_sql_result OptionalPosition(a_sql_connect& conn, const char* query,
                               std::optional<a_redo_pos>& position) {
  std::optional<std::string> text;
  const sql::Status status = conn.db.Select({text}, query);
  const an_sql_result result = sqlcode_okay_call(conn, status);
  // Cleared before the checks, so that after an error the caller holds no value left from an
  // earlier query.
  position.reset();
  if (result != SQL_SUCCESS) return result;
  // The 0 must differ from null here: SQL_GetLogConfirmed answers a null with its wider query, or
  // leaves SYSSYNC out of the minimum, while a 0 takes part as a position.
  if (status.failed()) {
    position = 0;  // a failed remote statement, which the rule lets pass: nothing is known
  } else if (text && status.has_row()) {
    position = StringToRedoPos(*text);
  }
  return SQL_SUCCESS;
}

}  // namespace

// Opens the cursor that SQL_GetSubscription reads and SQL_FiniSubscriptionCursor closes. The rows
// come with the latest `created` first, and the selected columns must stay in the order of the
// arguments that SQL_GetSubscription gives to Next.
an_sql_result SQL_InitSubscriptionCursor(a_sql_connect& conn) {
  static constexpr char kQuery[] =
      "SELECT publication_id,\n user_id,\n subscribe_by,\n created,\n started\n FROM "
      "SYS.SYSSUBSCRIPTION\n ORDER BY created desc";
  conn.subscription_cursor = conn.db.Open({.name = "SUB_CRS"}, kQuery);
  return sqlcode_okay_call(conn, conn.subscription_cursor.status(), kQuery);
}

// Next gives false both after the last row and on an error, so the cursor's status tells them
// apart: an error goes through the error rule, and a plain end becomes SQL_NO_DATA.
an_sql_result SQL_GetSubscription(a_sql_connect& conn, a_sub_row& row) {
  std::optional<std::string> subscribe;
  std::string created;
  std::optional<std::string> started;
  if (!conn.subscription_cursor.Next(row.pub_id, row.user_id, subscribe, created, started)) {
    const an_sql_result result = sqlcode_okay_call(conn, conn.subscription_cursor.status());
    return result == SQL_SUCCESS ? SQL_NO_DATA : result;
  }
  // NULL and a value of blanks both become an empty string, and "east  " becomes "east".
  row.subscribe = std::string(TrimRight(subscribe.value_or(""), " "));
  row.created = StringToRedoPos(created);
  // A NULL `started` becomes kNoRedoPos, which marks a subscription that has not been started.
  row.started = started ? StringToRedoPos(*started) : kNoRedoPos;
  return SQL_SUCCESS;
}

void SQL_FiniSubscriptionCursor(a_sql_connect& conn) {
  (void)sqlcode_okay_call(conn, conn.subscription_cursor.Close());
}

// Finds the users subscribed to a publication in which at least one article has a WHERE
// expression. The join gives a row for each pair of subscription and article, so DISTINCT is
// needed: a user with two subscriptions, to publications with three such articles each, would
// otherwise come six times.
an_sql_result SQL_InitWhereUserCursor(a_sql_connect& conn) {
  static constexpr char kQuery[] =
      "SELECT DISTINCT ss.user_id\n FROM SYS.SYSSUBSCRIPTION ss,\n SYS.SYSARTICLE sa\n WHERE "
      "ss.publication_id = sa.publication_id\n AND sa.where_expr IS NOT NULL";
  conn.where_user_cursor = conn.db.Open({.name = "WHR_USR_CRS"}, kQuery);
  return sqlcode_okay_call(conn, conn.where_user_cursor.status(), kQuery);
}

// Tells the end from an error as SQL_GetSubscription does; SQL_InitWhereUserCursor must have
// opened the cursor.
an_sql_result SQL_GetWhereUser(a_sql_connect& conn, a_user_id& user_id) {
  if (conn.where_user_cursor.Next(user_id)) return SQL_SUCCESS;
  const an_sql_result result = sqlcode_okay_call(conn, conn.where_user_cursor.status());
  return result == SQL_SUCCESS ? SQL_NO_DATA : result;
}

void SQL_FiniWhereUserCursor(a_sql_connect& conn) {
  (void)sqlcode_okay_call(conn, conn.where_user_cursor.Close());
}

// The user furthest behind decides. With started users at 500 and 300 and another user at 100,
// `start` is 300; if none of them had started, it would be 100.
an_sql_result SQL_GetScanStartPos(a_sql_connect& conn, a_redo_pos& start) {
  return LowestPosition(conn,
                        "SELECT min(log_sent)\n FROM SYS.SYSREMOTEUSER ru, SYS.SYSSUBSCRIPTION "
                        "sub\n WHERE ru.user_id = sub.user_id\n AND sub.started IS NOT NULL",
                        "SELECT min(log_sent)\n FROM SYS.SYSREMOTEUSER", start);
}

// Works as SQL_GetScanStartPos does, but on confirm_sent. Unlike SQL_GetLogConfirmed, it hands an
// error back to the caller, and looks at neither send_count nor SYSSYNC.
an_sql_result SQL_GetTruncation(a_sql_connect& conn, a_redo_pos& trunc) {
  return LowestPosition(conn,
                        "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER ru, SYS.SYSSUBSCRIPTION "
                        "sub\n WHERE ru.user_id = sub.user_id\n AND sub.started IS NOT NULL",
                        "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER", trunc);
}

// Old logs are deleted up to this position, so any doubt gives 0.
a_redo_pos SQL_GetLogConfirmed(a_sql_connect& conn) {
  // The position is narrowed in steps: first the users with started subscriptions, then, if those
  // give nothing, all users, in both cases only where send_count is not 0. The progress in SYSSYNC
  // can then lower it: 900 confirmed and a progress of 700 give 700.
  std::optional<a_redo_pos> confirmed;
  if (OptionalPosition(conn,
                       "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER ru, SYS.SYSSUBSCRIPTION "
                       "sub\n WHERE ru.user_id = sub.user_id\n AND ru.send_count <> 0\n AND "
                       "sub.started IS NOT NULL",
                       confirmed) != SQL_SUCCESS) {
    return 0;
  }
  // Asked only when the first query gave null. A 0 from a failed remote statement counts as a
  // value and skips this.
  if (!confirmed && OptionalPosition(conn,
                                     "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER\n WHERE "
                                     "send_count <> 0",
                                     confirmed) != SQL_SUCCESS) {
    return 0;
  }
  a_redo_pos result = confirmed.value_or(kNoRedoPos);
  if (conn.sqlinfo->version_with_syssync) {
    std::optional<a_redo_pos> progress;
    if (OptionalPosition(conn,
                         "SELECT min( progress )\n FROM SYS.SYSSYNC\n WHERE publication_id IS NOT "
                         "NULL\n AND site_name IS NOT NULL\n AND progress IS NOT NULL",
                         progress) != SQL_SUCCESS) {
      return 0;
    }
    // A null progress means that no row of SYSSYNC qualified, so the result stays as it is.
    if (progress) result = std::min(result, *progress);
  }
  return result;
}

// The time is taken from the server's clock, as is the current time in SQL_IsResendTime, so the
// clock of this machine plays no part in the difference.
an_sql_result SQL_MarkResendTime(a_sql_connect& conn) {
  return SQL_ExecuteImmediate(conn, "SET ResendRequestedTime = CURRENT TIMESTAMP");
}

// True only once more than the timeout has passed: with a timeout of 60, 60 seconds give false and
// 61 give true. An error or a NULL difference also gives false.
bool SQL_IsResendTime(a_sql_connect& conn, uint32_t resend_timeout_secs) {
  std::optional<uint32_t> passed;
  const sql::Status status =
      conn.db.Select({passed}, "SELECT seconds( ResendRequestedTime, current timestamp )\n ");
  if (sqlcode_okay_call(conn, status) != SQL_SUCCESS || !passed) return false;
  return resend_timeout_secs < *passed;
}

// One statement names every user: the server starts them together, and only then releases the
// locks that the rows sent for the start were read under.
an_sql_result SQL_StartSubscription(a_sql_connect& conn, a_pub_id pub_id,
                                    const std::vector<std::string>& user_names,
                                    std::string_view subscribe_by) {
  // Without names the statement would end after FOR, so an empty list succeeds before any SQL is
  // run.
  if (user_names.empty()) return SQL_SUCCESS;
  std::optional<std::string> owner;
  std::optional<std::string> publication;
  const sql::Status status = conn.db.Select(
      {owner, publication},
      "SELECT (SELECT user_name FROM SYS.SYSUSERPERM AS u\n WHERE u.user_id=p.creator),\n "
      "p.publication_name\n FROM SYS.SYSPUBLICATION p\n WHERE p.publication_id = :pub_id",
      pub_id);
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  // The inner SELECT gives NULL for a creator without a row in SYSUSERPERM, so a row alone is not
  // enough: both names are needed to build the statement.
  if (!status.has_row() || !owner || !publication) {
    MessageByID(conn.sqlinfo->error_rtn, msg::kReplNoPublication, pub_id);
    return SQL_FAILURE;
  }

  // Before quoting, owner DBA, publication Sales, value east and users a and b give: START
  // SUBSCRIPTION TO DBA.Sales ( east ) FOR a, b. An empty `subscribe_by` leaves the parentheses
  // out.
  std::string statement = "START SUBSCRIPTION TO " + QuoteIdentifier(*owner, *publication);
  if (!subscribe_by.empty()) statement += " ( " + QuoteLiteral(subscribe_by) + " )";
  statement += " FOR ";
  for (size_t i = 0; i < user_names.size(); ++i) {
    if (i > 0) statement += ", ";
    statement += QuoteIdentifier(user_names[i]);
  }
  return SQL_ExecuteImmediate(conn, statement);
}

}  // namespace admintool
