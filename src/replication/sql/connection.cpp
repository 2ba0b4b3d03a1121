#include "replication/sql/connection.h"

#include <utility>

#include "base/text/ascii.h"
#include "base/text/wipe.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/data_sources/client_parms.h"
#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/generic_cursor.h"
#include "replication/sql/main_setup.h"
#include "replication/sql/statements.h"

namespace admintool {
namespace {

// What every connection of the agent but the main one needs of the server: a commit waits for a
// lock rather than failing, names may be quoted, and commits may be grouped.
an_sql_result SetAgentOptions(a_sql_connect& conn) {
  const auto set = [&](ZString name, std::string_view value) {
    return sqlcode_okay_call(conn, conn.db.SetTemporaryOption(name, value));
  };
  // Whether the server holds a connection option as "OFF"; an option it does not know is left
  // alone, and a read that fails goes through the error rule.
  bool off = false;
  const auto read_off = [&](ZString name) {
    std::string value;
    const sql::Status status = conn.db.GetOption(nullptr, name, value);
    off = status.has_row() && EqualsIgnoreCase(value, "OFF");
    return sqlcode_okay_call(conn, status);
  };
  an_sql_result result = set("wait_for_commit", "on");
  if (result == SQL_SUCCESS) result = set("quoted_identifier", "on");
  if (result == SQL_SUCCESS) result = read_off("Chained");
  if (result == SQL_SUCCESS && off) result = set("chained", "on");
  if (result == SQL_SUCCESS) result = read_off("Delayed_commits");
  if (result == SQL_SUCCESS && off) {
    result = set("delayed_commits", "on");
    if (result == SQL_SUCCESS) result = set("delayed_commit_timeout", "500");
  }
  if (result == SQL_SUCCESS) result = read_off("Tsql_hex_constant");
  if (result == SQL_SUCCESS && off) result = set("tsql_hex_constant", "on");
  return result;
}

const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

a_sql_connect::a_sql_connect(a_sql_info& info, a_connect_type kind, std::string name)
    : sqlinfo(&info), type(kind), conn_name(std::move(name)) {}

// The cursors and statements go before the connection that they belong to.
a_sql_connect::~a_sql_connect() {
  generic.reset();
  user_cursor = {};
  subscription_cursor = {};
  where_user_cursor = {};
  read_list_cursor = {};
  db.Fini();
}

std::unique_ptr<a_sql_info> SQL_Init(MSG_CALLBACK error_rtn, MSG_CALLBACK msg_rtn,
                                     MSG_CALLBACK log_rtn, MSG_CALLBACK warning_rtn,
                                     std::string_view conn_str) {
  // Parsing may read a data source; the client library must be ready for that.
  sql::Connection probe;
  if (!probe.Init()) return nullptr;
  auto info = std::make_unique<a_sql_info>();
  info->error_rtn = error_rtn;
  info->msg_rtn = msg_rtn;
  info->log_rtn = log_rtn;
  info->warning_rtn = warning_rtn;
  a_string_parms parameters;
  if (ParseDBClientStringParms(conn_str, parameters) != PARSE_OK) return nullptr;
  info->conn_str = BuildConnectString(parameters);
  info->uid = parameters.get(client_key::kUserID);
  return info;
}

SqlConnectPtr SQL_Connect(a_sql_info& info, a_connect_type type, std::string_view name,
                          const a_remote_sql* record) {
  if (type < CONN_MAIN || type > CONN_HTTP_MSG || (type == CONN_MAIN && record == nullptr)) {
    return nullptr;
  }
  auto conn = std::make_unique<a_sql_connect>(info, type, std::string(name));
  if (!conn->db.Init()) return nullptr;

  std::string parameters = info.conn_str;
  if (type != CONN_MAIN && !name.empty()) {
    BuildConnectStringAppend(parameters, "CON", name);
  }
  const sql::Status connected = conn->db.Connect(parameters);
  Wipe(parameters);
  if (connected.failed()) {
    MessageByID(info.error_rtn, msg::kReplSqlFailed, connected.code(), connected.message());
    return nullptr;
  }
  const bool ready = type == CONN_MAIN ? ConnectMain(*conn, *record) : SetAgentOptions(*conn) == 0;
  if (!ready) return nullptr;
  return conn;
}

an_sql_result SQL_Commit(a_sql_connect& conn) { return sqlcode_okay_call(conn, conn.db.Commit()); }

an_sql_result SQL_Rollback(a_sql_connect& conn) {
  return sqlcode_okay_call(conn, conn.db.Rollback());
}

an_sql_result SQL_ExecuteImmediate(a_sql_connect& conn, ZString text) {
  return sqlcode_okay_call(conn, conn.db.Execute(text), text.c_str());
}

const char* SQL_GetTimeFormat(const a_sql_info& info) { return OrNull(info.time_format); }
const char* SQL_GetDateFormat(const a_sql_info& info) { return OrNull(info.date_format); }
const char* SQL_GetTimestampFormat(const a_sql_info& info) { return OrNull(info.timestamp_format); }
const char* SQL_GetTimestampWithTimeZoneFormat(const a_sql_info& info) {
  return OrNull(info.timestamp_zone_format);
}
const char* SQL_GetDatabaseName(const a_sql_info& info) { return OrNull(info.db_name); }
const char* SQL_GetMirrorDirectoryName(const a_sql_info& info) {
  return OrNull(info.mirror_path_name);
}
const char* SQL_GetConsolidateAddr(const a_sql_info& info) { return OrNull(info.consolidate_addr); }

int SQL_StringCompare(const a_sql_connect& conn, std::string_view s1, std::string_view s2,
                      size_t len) {
  return conn.sqlinfo->coll_order->tranncmp(s1, s2, len);
}

size_t SQL_SortkeyPrefix(const a_sql_connect& conn, MutableByteView key, const char* text,
                         size_t text_size) {
  if (text == nullptr) return 0;
  return conn.sqlinfo->coll_order->sortkey_prefix(key, std::string_view(text, text_size));
}

}  // namespace admintool
