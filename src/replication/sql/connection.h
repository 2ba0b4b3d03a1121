// The agent's connections to its database, the options it reads once, and its one error rule.
//
//   auto info = SQL_Init(errorrtn, msgrtn, logrtn, warningrtn, record.connectparms);
//   auto main = SQL_Connect(*info, CONN_MAIN, "duzoderu_main", &record);   // fills `info`
//   auto apply = SQL_Connect(*info, CONN_APPLY, "apply_1", nullptr);
//   if (an_sql_result r = SQL_ExecuteImmediate(*apply, text); r != SQL_SUCCESS) ...
//
// Every failing statement of the layer goes through sqlcode_okay_call, which reports it and turns
// it into an an_sql_result; no other function here reports an SQL error of its own. The connections
// must go before the a_sql_info that they were opened with.
#pragma once

#include <admintool/replicate.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/text/zstring.h"
#include "base/types.h"
#include "locale/collation/collation.h"
#include "replication/sql/sql_types.h"
#include "sql/client/connection.h"

namespace admintool {

// One per agent run. Written only while the main connection is set up, and only read afterwards,
// from any thread.
struct a_sql_info {
  MSG_CALLBACK error_rtn = nullptr;
  MSG_CALLBACK msg_rtn = nullptr;
  MSG_CALLBACK log_rtn = nullptr;
  MSG_CALLBACK warning_rtn = nullptr;
  std::string conn_str;  // the caller's parameters, rebuilt, without a connection name
  std::string uid;       // their user id; empty when they name none

  // "CALL <procedure> ( ? )" for the options Replication_error and Replication_error_piece.
  std::optional<std::string> rep_error_call_str;
  std::optional<std::string> rep_error_piece_call_str;

  // The options CO_time_format, CO_date_format, CO_timestamp_format and
  // CO_timestamp_with_time_zone_format; none when unset or empty.
  std::optional<std::string> time_format;
  std::optional<std::string> date_format;
  std::optional<std::string> timestamp_format;
  std::optional<std::string> timestamp_zone_format;

  int32_t compression = -1;  // the option Compression; -1 when missing or not a number

  bool all_columns = false;  // Verify_all_columns
  bool send_5002 = false;
  bool bouncing_deletes = true;
  bool bouncing_updates = false;
  bool qualify_owners = true;
  bool quote_identifiers = false;  // Quote_all_identifiers
  bool subscribe_by_remote = false;
  bool case_sensitive = false;  // the database's text comparison
  bool external_remote_options = true;
  bool save_remote_passwords = true;
  bool version_with_syssync = false;  // the catalog has synchronization progress

  std::unique_ptr<UTCollation> coll_order;      // the database's collation
  std::optional<std::string> mirror_path_name;  // the directory of the log mirror
  std::optional<std::string> db_name;

  // The remote user with consolidate = 'Y': name, message type and address. The address is there
  // exactly when the database has a consolidated user.
  std::string consolidate_id;
  std::string consolidate_type;
  std::optional<std::string> consolidate_addr;

  a_catalog_version db_version = DBV_OLD_CATALOG;
};

// The state of the one generic cursor of a connection (statements.h).
struct a_generic_cursor;

// One connection, used by one thread at a time. Destroying it disconnects.
struct a_sql_connect {
  a_sql_connect(a_sql_info& info, a_connect_type kind, std::string name);
  a_sql_connect(const a_sql_connect&) = delete;
  a_sql_connect& operator=(const a_sql_connect&) = delete;
  ~a_sql_connect();

  sql::Connection db;
  a_sql_info* sqlinfo;
  a_connect_type type;
  std::string conn_name;  // empty for none

  // The remote user that the latest successful REMOTE USER named on this connection; empty for
  // none. The error rule announces it on its error connection.
  std::string user_name;
  bool deadlock = false;  // the latest failure was a deadlock or a lock conflict

  // Connection variables that received statements have created.
  std::vector<std::string> variables;
  // A received PASSTHROUGH statement may have made the server pass statements on.
  bool passthrough = false;
  // The variable in which batches of received statements note their progress (statement_batch.h),
  // and the highest number noted in it.
  bool progress_variable = false;
  int64_t progress_noted = 0;

  std::unique_ptr<a_generic_cursor> generic;  // while SQL_Open's cursor is in use

  // The catalog cursors that stay open between calls (catalog.h).
  sql::Cursor user_cursor;
  sql::Cursor subscription_cursor;
  sql::Cursor where_user_cursor;
  sql::Cursor read_list_cursor;  // the HTTP message link's (http_messages.h)
};

using SqlConnectPtr = std::unique_ptr<a_sql_connect>;

// Null when the client library cannot start or `conn_str` is no valid connection string; nothing
// is reported.
std::unique_ptr<a_sql_info> SQL_Init(MSG_CALLBACK error_rtn, MSG_CALLBACK msg_rtn,
                                     MSG_CALLBACK log_rtn, MSG_CALLBACK warning_rtn,
                                     std::string_view conn_str);
inline void SQL_Fini(std::unique_ptr<a_sql_info>& info) { info.reset(); }

// Connects and sets the connection up for its kind; null on failure, which is reported. CONN_MAIN
// also reads the database's options into `info` and registers the agent by the `send` and `receive`
// bits of `record` (only CONN_MAIN reads it), so that no conflicting agent runs on the database.
SqlConnectPtr SQL_Connect(a_sql_info& info, a_connect_type type, std::string_view name,
                          const a_remote_sql* record);
// Harmless for a null one.
inline void SQL_Disconnect(SqlConnectPtr& conn) { conn.reset(); }

an_sql_result SQL_Commit(a_sql_connect& conn);
an_sql_result SQL_Rollback(a_sql_connect& conn);
// Executes `text` as it stands; a failure is shown with the text.
an_sql_result SQL_ExecuteImmediate(a_sql_connect& conn, ZString text);
inline bool SQL_Deadlock(const a_sql_connect& conn) { return conn.deadlock; }

// The error rule, for the outcome `status` of a statement on `conn`:
//   - not an error, or a failed remote statement (-288): SQL_SUCCESS, with nothing reported;
//   - a lost connection (-101, -308): reported, SQL_CONN_DEAD;
//   - a deadlock or lock conflict (-306, -307, -210): `deadlock` is set, reported, and the
//     transaction rolled back;
//   - any other error: reported.
// Without a current remote user the result is then SQL_FAILURE. With one, the error and `show_me`
// also go to the user's replication error procedures on a connection of their own, which is
// committed, and the result is SQL_RETRY after a deadlock, else SQL_FAILURE; SQL_STOP when the
// procedures cannot be run. Where a deadlock was rolled back for a remote user the result is only
// ever SQL_RETRY, SQL_STOP or SQL_CONN_DEAD, so that the rolled-back work is never taken for done.
an_sql_result sqlcode_okay_call(a_sql_connect& conn, const sql::Status& status,
                                const char* show_me = nullptr);

// ---- What the main connection read; no database access ----

inline bool SQL_GetVerify(const a_sql_info& info) { return info.all_columns; }
inline int32_t SQL_GetCompression(const a_sql_info& info) { return info.compression; }
inline bool SQL_GetSend5002(const a_sql_info& info) { return info.send_5002; }
inline bool SQL_GetBouncingDeletes(const a_sql_info& info) { return info.bouncing_deletes; }
inline bool SQL_GetBouncingUpdates(const a_sql_info& info) { return info.bouncing_updates; }
inline bool SQL_GetQuoteIdentifiers(const a_sql_info& info) { return info.quote_identifiers; }
inline bool SQL_GetQualifyOwners(const a_sql_info& info) { return info.qualify_owners; }
inline bool SQL_GetSubscribeByRemote(const a_sql_info& info) { return info.subscribe_by_remote; }
inline uint32_t SQL_GetMaxThreads() { return kMaxApplyThreads; }
inline bool SQL_GetExternalRemoteOptions(const a_sql_info& info) {
  return info.external_remote_options;
}
inline bool SQL_GetSaveRemotePasswords(const a_sql_info& info) {
  return info.save_remote_passwords;
}

// Null when unset, as are the others that give a const char*.
const char* SQL_GetTimeFormat(const a_sql_info& info);
const char* SQL_GetDateFormat(const a_sql_info& info);
const char* SQL_GetTimestampFormat(const a_sql_info& info);
const char* SQL_GetTimestampWithTimeZoneFormat(const a_sql_info& info);
const char* SQL_GetDatabaseName(const a_sql_info& info);
const char* SQL_GetMirrorDirectoryName(const a_sql_info& info);

inline bool SQL_HasConsolidate(const a_sql_info& info) { return info.consolidate_addr.has_value(); }
inline const std::string& SQL_GetConsolidateId(const a_sql_info& info) {
  return info.consolidate_id;
}
inline const std::string& SQL_GetConsolidateLinkType(const a_sql_info& info) {
  return info.consolidate_type;
}
const char* SQL_GetConsolidateAddr(const a_sql_info& info);

// By the database's collation: the comparison of the first `len` characters, as strncmp gives it.
int SQL_StringCompare(const a_sql_connect& conn, std::string_view s1, std::string_view s2,
                      size_t len);
// The collation's sort key of the beginning of `text` into `key`, and its length; 0 for a null
// text.
size_t SQL_SortkeyPrefix(const a_sql_connect& conn, MutableByteView key, const char* text,
                         size_t text_size);

}  // namespace admintool
