// The publisher, the message types, and the remote users as the send side reads them.
#include "replication/sql/catalog.h"

#include <optional>

#include "base/text/trim.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/send_frequency.h"

namespace admintool {
namespace {

// The send side wakes at least once a minute and at most once a second.
constexpr uint32_t kLongestSendInterval = 60;

std::string Trimmed(std::string_view text) { return std::string(TrimRight(text, " ")); }

// NULL becomes kNoRedoPos instead of being parsed.
a_redo_pos PositionOf(const std::optional<std::string>& text) {
  return text ? StringToRedoPos(*text) : kNoRedoPos;
}

// The state of one row of the user cursor, as fetched.
struct UserColumns {
  // The fields stand in the order of the select list in kUsers, and SQL_GetUser passes them to
  // Next in that same order. A new column has to go into all three at the same place. Columns
  // handled as possibly NULL are optional.
  uint32_t user_id = 0;
  std::string user_name;
  std::string consolidate;
  std::string type_name;
  std::string address;
  uint32_t send_count = 0;
  uint32_t resend_count = 0;
  std::string log_sent;
  std::string confirm_sent;
  uint32_t rereceive_count = 0;
  std::string log_received;
  std::optional<std::string> confirm_received;
  std::string frequency;
  std::optional<int32_t> send_time_secs;
  std::optional<int32_t> time_sent_secs_today;
  std::optional<int32_t> current_time_secs;
  // Seconds from time_received to time_sent, so positive when the last send came after the last
  // receipt, and NULL when either time is.
  std::optional<int32_t> received_to_sent;
  std::optional<int32_t> since_sent;
  std::optional<int32_t> days_since_sent;
  std::string log_sent_lt_log_send;
  std::string sent_in_future;
};

// Any frequency other than D or P is treated as always. A NULL send_time counts as 0, but a NULL
// time_sent or time_received is handed on as missing, so the calculation can tell it from a real
// time.
a_send_schedule ScheduleOf(const UserColumns& c) {
  const a_send_times times{.send_count = c.send_count,
                           .send_time_secs = c.send_time_secs.value_or(0),
                           .time_sent_secs_today = c.time_sent_secs_today,
                           .current_time_secs = c.current_time_secs.value_or(0),
                           .received_to_sent_secs = c.received_to_sent,
                           .since_sent_secs = c.since_sent,
                           .since_sent_days = c.days_since_sent};
  if (c.frequency == "D") return SendLogic::calcDailySendLogic(times);
  if (c.frequency == "P") return SendLogic::calcPeriodicLogic(times);
  return SendLogic::calcAlwaysLogic();
}

// Times of day are turned into seconds since midnight, so 01:02:03 gives 3723. CurrentTime is the
// variable set by SQL_InitUserCursor, not the clock, so all rows are measured against the same
// moment. The two flags compare columns that may be NULL; the comparison then yields NULL, and
// isnull turns that into 'N'.
constexpr char kUsers[] =
    "SELECT r.user_id,\n user_name,\n consolidate,\n type_name,\n address,\n send_count,\n "
    "resend_count,\n log_sent,\n confirm_sent,\n rereceive_count,\n log_received,\n "
    "confirm_received,\n frequency,\n (60*60*hour( send_time )\n + 60*minute( send_time )\n + "
    "second( send_time )) as send_time_secs,\n (60*60*hour( time_sent )\n + 60*minute( time_sent "
    ")\n + second( time_sent )) as time_sent_secs_today,\n (60*60*hour( CurrentTime )\n + "
    "60*minute( CurrentTime )\n + second( CurrentTime )) as current_time_secs,\n seconds( "
    "time_received, time_sent ),\n seconds( time_sent, CurrentTime ),\n days( time_sent, "
    "CurrentTime ),\n isnull(if log_sent < log_send then\n 'Y'\n else\n 'N'\n endif, 'N' ) as "
    "log_sent_lt_log_send,\n isnull(if time_sent > CurrentTime then\n 'Y'\n else\n 'N'\n endif, "
    "'N' ) as sent_in_future\n FROM SYS.SYSREMOTETYPE KEY JOIN\n SYS.SYSREMOTEUSER r KEY JOIN "
    "SYS.SYSUSERPERM";

}  // namespace

// With DBV_NEW_CATALOG the publisher is the user whose id is stored in the PUBLIC option
// DB_PUBLISHER; otherwise it is the user marked by publishauth. Only the first row is read.
// Without one the result is SQL_NO_DATA and `publisher` keeps its old value.
an_sql_result SQL_GetPublisher(a_sql_connect& conn, std::string& publisher) {
  const char* query =
      conn.sqlinfo->db_version == DBV_NEW_CATALOG
          ? "SELECT p.user_name FROM SYS.SYSUSERPERMS p, SYS.SYSOPTIONS o WHERE\tp.user_id = "
            "o.setting AND upper(o.user_name) = 'PUBLIC' AND upper(o.\"option\") = 'DB_PUBLISHER'"
          : "SELECT user_name FROM SYS.SYSUSERPERMS WHERE publishauth = 'Y'";
  sql::Cursor rows = conn.db.Open({.name = "PUB_CRS"}, query);
  std::string name;
  const bool found = rows.Next(name);
  // Next also returns false when the fetch fails, so the status is checked before a missing row is
  // taken to mean that there is no publisher.
  if (const an_sql_result result = sqlcode_okay_call(conn, rows.status()); result != SQL_SUCCESS) {
    return result;
  }
  if (!found) return SQL_NO_DATA;
  publisher = Trimmed(name);
  return sqlcode_okay_call(conn, rows.Close());
}

// Returns only message types that at least one remote user has. If a fetch fails midway, `links`
// holds what was read until then.
an_sql_result SQL_GetLinks(a_sql_connect& conn, std::vector<a_link_init>& links) {
  links.clear();
  sql::Cursor rows = conn.db.Open({.name = "REMOTE_CRS"},
                                  "SELECT type_name, publisher_address\n FROM SYS.SYSREMOTETYPE "
                                  "t\n WHERE exists( SELECT user_id FROM SYSREMOTEUSER r\n WHERE "
                                  "r.type_id = t.type_id )\n ORDER BY type_id");
  std::string type;
  std::optional<std::string> address;
  // The size is tested first, so no row is fetched once the list is full. Types past kMaxLinks, in
  // type_id order, are dropped without a message.
  while (links.size() < kMaxLinks && rows.Next(type, address)) {
    a_link_init& link = links.emplace_back();
    link.type = Trimmed(type).substr(0, kMaxLinkTypeName);
    link.address = Trimmed(address.value_or(""));
  }
  if (const an_sql_result result = sqlcode_okay_call(conn, rows.status()); result != SQL_SUCCESS) {
    return result;
  }
  if (links.empty()) {
    MessageByID(conn.sqlinfo->error_rtn, msg::kReplNoMessageTypes);
    return SQL_NO_DATA;
  }
  return sqlcode_okay_call(conn, rows.Close());
}

// The two answers come from separate queries: when the second fails, has_always_send is already
// set but send_interval is untouched.
an_sql_result SQL_GetRemoteUserInfo(a_sql_connect& conn, bool& has_always_send,
                                    uint32_t& send_interval) {
  int32_t always = 0;
  sql::Status status =
      conn.db.Select({always}, "SELECT COUNT(*) FROM SYS.SYSREMOTEUSER\n WHERE frequency = 'A'");
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  has_always_send = always > 0;
  std::optional<int32_t> shortest;
  status = conn.db.Select({shortest},
                          "SELECT min( 60*60*hour(send_time)\n + 60*minute( send_time )\n + "
                          "second( send_time ) )\n FROM SYS.SYSREMOTEUSER\n WHERE frequency = 'P'");
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  // The minimum is NULL when no user has frequency P, and the longest interval is used. A shortest
  // period of 45 seconds stays 45, one hour is cut to 60, and 0 becomes 1 so that the interval is
  // never zero.
  if (!shortest || *shortest < 0 || static_cast<uint32_t>(*shortest) > kLongestSendInterval) {
    send_interval = kLongestSendInterval;
  } else {
    send_interval = *shortest == 0 ? 1 : static_cast<uint32_t>(*shortest);
  }
  return SQL_SUCCESS;
}

an_sql_result SQL_InitUserCursor(a_sql_connect& conn) {
  // This only assigns the variable, which must already exist on the connection. It has to run
  // before the cursor is opened, because kUsers reads it.
  if (const an_sql_result result =
          SQL_ExecuteImmediate(conn, "SET CurrentTime = CURRENT TIMESTAMP");
      result != SQL_SUCCESS) {
    return result;
  }
  conn.user_cursor = conn.db.Open({.name = "USR_CRS"}, kUsers);
  return sqlcode_okay_call(conn, conn.user_cursor.status(), kUsers);
}

// Call it between SQL_InitUserCursor and SQL_FiniUserCursor, once per user, until it returns
// something other than SQL_SUCCESS. The columns are fetched into a local first, so `row` stays as
// it was at the end of the rows or after an error.
an_sql_result SQL_GetUser(a_sql_connect& conn, a_user_row& row) {
  UserColumns c;
  if (!conn.user_cursor.Next(c.user_id, c.user_name, c.consolidate, c.type_name, c.address,
                             c.send_count, c.resend_count, c.log_sent, c.confirm_sent,
                             c.rereceive_count, c.log_received, c.confirm_received, c.frequency,
                             c.send_time_secs, c.time_sent_secs_today, c.current_time_secs,
                             c.received_to_sent, c.since_sent, c.days_since_sent,
                             c.log_sent_lt_log_send, c.sent_in_future)) {
    // Next gives false both at the end and on failure; a good status here means the rows have run
    // out.
    const an_sql_result result = sqlcode_okay_call(conn, conn.user_cursor.status());
    return result == SQL_SUCCESS ? SQL_NO_DATA : result;
  }
  const a_send_schedule schedule = ScheduleOf(c);
  // The schedule has to be copied before the check below, which may override two of its three
  // values.
  row.resend_timeout = schedule.resend_timeout;
  row.send_tickler = schedule.send_tickler;
  row.time_to_send = schedule.time_to_send;
  // Work waits that was logged after the last send, or the clock went back: send now.
  if (c.log_sent_lt_log_send == "Y" || c.sent_in_future == "Y") {
    row.time_to_send = row.send_tickler = true;
  }
  row.user_id = c.user_id;
  row.consolidated = c.consolidate == "Y";
  row.send_count = c.send_count;
  row.resend_count = c.resend_count;
  row.rereceive_count = c.rereceive_count;
  row.user_name = Trimmed(c.user_name);
  row.address_type = Trimmed(c.type_name);
  row.address = Trimmed(c.address);
  row.log_sent = StringToRedoPos(c.log_sent);
  row.confirm_sent = StringToRedoPos(c.confirm_sent);
  row.log_received = StringToRedoPos(c.log_received);
  row.confirm_received = PositionOf(c.confirm_received);
  return SQL_SUCCESS;
}

// The caller learns nothing of a failed close; the result is dropped here.
void SQL_FiniUserCursor(a_sql_connect& conn) {
  (void)sqlcode_okay_call(conn, conn.user_cursor.Close());
}

an_sql_result SQL_GetUserLogOffsets(a_sql_connect& conn, std::string_view user,
                                    a_user_offsets& offsets) {
  // Counting first lets an unknown user come back as SQL_NO_DATA, before the single-row select
  // below is tried.
  int32_t count = 0;
  sql::Status status = conn.db.Select(
      {count},
      "SELECT count(*) FROM SYS.SYSREMOTEUSER NATURAL JOIN SYS.SYSUSERPERM\n WHERE user_name = "
      ":name",
      user);
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  if (count <= 0) return SQL_NO_DATA;
  std::string received;
  std::string sent;
  std::string confirm;
  // The rereceive count is written straight into `offsets`, while the positions arrive as text and
  // are parsed only once the select has succeeded.
  status =
      conn.db.Select({offsets.rereceive, received, sent, confirm},
                     "SELECT rereceive_count, log_received, log_sent, confirm_sent\n FROM "
                     "SYS.SYSREMOTEUSER NATURAL JOIN SYS.SYSUSERPERM\n WHERE user_name = :name",
                     user);
  if (const an_sql_result result = sqlcode_okay_call(conn, status); result != SQL_SUCCESS) {
    return result;
  }
  offsets.received = StringToRedoPos(received);
  offsets.sent = StringToRedoPos(sent);
  offsets.confirm = StringToRedoPos(confirm);
  return SQL_SUCCESS;
}

}  // namespace admintool
