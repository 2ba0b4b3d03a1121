#include "replication/sql/http_messages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text/trim.h"
#include "locale/messages/output.h"
#include "messages/replication.h"

namespace admintool {
namespace {

// As much of the server's error text as a report shows.
constexpr size_t kMaxErrorText = 1024;

bool IsDead(an_sql_code code) { return code == SQLC_NOT_CONNECTED || code == SQLC_CONNECTION_LOST; }

void ReportSqlError(const a_sql_info& info, const sql::Status& status) {
  const std::string_view text = status.message();
  MessageByID(info.error_rtn, msg::kReplSqlFailed, status.code(),
              text.substr(0, std::min(text.size(), kMaxErrorText)));
}

// The outcome of a statement that called a store procedure.
an_sql_result HttpError(a_sql_connect& conn, const sql::Status& status) {
  if (!status.failed() || status.code() == SQLC_REMOTE_STATEMENT_FAILED) return SQL_SUCCESS;
  const a_sql_info& info = *conn.sqlinfo;
  if (status.code() != SQLC_USER_EXCEPTION) {
    ReportSqlError(info, status);
    return IsDead(status.code()) ? SQL_CONN_DEAD : SQL_FAILURE;
  }
  // The procedure's own words say more than the server's general one.
  std::string code;
  std::string text;
  const sql::Status asked = conn.db.Select({code, text}, "call co_getlasterr(?, ?)");
  if (asked.failed()) {
    if (IsDead(asked.code())) return SQL_CONN_DEAD;
    ReportSqlError(info, status);
    return SQL_FAILURE;
  }
  Message(info.error_rtn, "%1!s!", text);
  return SQL_FAILURE;
}

// Without its trailing blanks, cut to fit `size` bytes with a terminator.
void CopyCut(std::string_view text, char* into, size_t size) {
  if (size == 0) return;
  text = TrimRight(text, " ");
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(into, text.data(), length);
  into[length] = '\0';
}

}  // namespace

an_sql_result SQL_HTTPServerConnect(a_sql_connect& conn, ZString stmt) {
  return HttpError(conn, conn.db.Execute(stmt));
}

an_sql_result SQL_HTTPServerDisconnect(a_sql_connect& conn, ZString stmt) {
  return HttpError(conn, conn.db.Execute(stmt));
}

an_sql_result SQL_HTTPServerReadListOpen(a_sql_connect& conn, ZString stmt) {
  conn.read_list_cursor = {};
  conn.read_list_cursor = conn.db.Open({.name = "CUR_READ_LIST"}, stmt);
  const an_sql_result result = HttpError(conn, conn.read_list_cursor.status());
  if (result != SQL_SUCCESS) conn.read_list_cursor = {};
  return result;
}

an_sql_result SQL_HTTPServerReadListGetNext(a_sql_connect& conn, char* name, size_t size_name,
                                            uint32_t* size, char* ctime, size_t size_ctime,
                                            char* mtime, size_t size_mtime) {
  std::string message_name;
  int32_t message_size = 0;
  std::string created;
  std::string modified;
  sql::Cursor& rows = conn.read_list_cursor;
  if (!rows.is_open()) return SQL_FAILURE;
  if (!rows.Next(message_name, message_size, created, modified)) {
    return rows.status().not_found() ? SQL_NO_DATA : HttpError(conn, rows.status());
  }
  if (!rows.status().clean() || message_size < 0) return SQL_FAILURE;
  CopyCut(message_name, name, size_name);
  *size = static_cast<uint32_t>(message_size);
  CopyCut(created, ctime, size_ctime);
  CopyCut(modified, mtime, size_mtime);
  return SQL_SUCCESS;
}

an_sql_result SQL_HTTPServerReadListClose(a_sql_connect& conn) {
  if (!conn.read_list_cursor.is_open()) return SQL_SUCCESS;
  const sql::Status closed = conn.read_list_cursor.Close();
  conn.read_list_cursor = {};
  return HttpError(conn, closed);
}

an_sql_result SQL_HTTPServerReadMsg(a_sql_connect& conn, ZString stmt, uint32_t msg_len,
                                    uint8_t* msg_buff) {
  sql::Descriptor message(1);
  message[0].Allocate(DT_LONGBINARY, msg_len);
  const sql::Status status = conn.db.ExecuteWith(stmt, {}, &message);
  if (const an_sql_result result = HttpError(conn, status); result != SQL_SUCCESS) return result;
  if (!status.has_row()) return SQL_FAILURE;
  const size_t length = message[0].is_null() ? 0 : message[0].whole_length();
  if (length != msg_len) {
    MessageByID(conn.sqlinfo->error_rtn, msg::kReplHttpMessageCut, length, size_t{msg_len});
    return SQL_FAILURE;
  }
  const std::string_view bytes = message[0].bytes();
  std::memcpy(msg_buff, bytes.data(), bytes.size());
  msg_buff[bytes.size()] = '\0';
  return SQL_SUCCESS;
}

an_sql_result SQL_HTTPServerWriteMsg(a_sql_connect& conn, ZString stmt, uint32_t msg_len,
                                     const uint8_t* msg_txt) {
  return HttpError(conn, conn.db.Execute(stmt, ByteView(msg_txt, msg_len)));
}

an_sql_result SQL_HTTPServerDeleteMsg(a_sql_connect& conn, ZString stmt) {
  return HttpError(conn, conn.db.Execute(stmt));
}

}  // namespace admintool
