#include "replication/sql/http_msg_info.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/http_messages.h"
#include "sql/quoting.h"

namespace admintool {
namespace {

a_sql_connect* Connection(const a_http_msg_info& minfo) {
  return static_cast<a_sql_connect*>(minfo.dbconn);
}

// NULL for a text not given.
std::string Literal(const char* text) {
  return text != nullptr ? QuoteLiteral(text) : std::string("NULL");
}

a_http_result ToHttp(an_sql_result result) {
  switch (result) {
    case SQL_SUCCESS:
      return HTTP_SUCCESS;
    case SQL_RETRY:
      return HTTP_RETRY;
    case SQL_NO_DATA:
      return HTTP_NO_DATA;
    default:
      return HTTP_FAILURE;
  }
}

// A callback lets nothing escape into the link that called it.
template <typename Run>
a_http_result Guarded(a_http_msg_info& minfo, Run run) try {
  return run();
} catch (const std::bad_alloc&) {
  MessageByID(minfo.error_rtn, msg::kReplOutOfMemory);
  return HTTP_OUT_OF_MEMORY;
}

// Puts `stmt` into the record and runs it with `call`, on the open connection.
template <typename Call>
a_http_result RunCall(a_http_msg_info& minfo, const std::string& stmt, Call call) {
  if (stmt.size() > kMaxHttpCallLength) {
    MessageByID(minfo.error_rtn, msg::kReplHttpCallTooLong, stmt.size(), kMaxHttpCallLength);
    return HTTP_FAILURE;
  }
  std::memcpy(minfo.stmt, stmt.c_str(), stmt.size() + 1);
  a_sql_connect* conn = Connection(minfo);
  if (conn == nullptr) {
    MessageByID(minfo.error_rtn, msg::kReplCannotConnect);
    return HTTP_FAILURE;
  }
  const an_sql_result result = call(*conn, ZString(minfo.stmt));
  // The next Connect opens a new one, so that the link outlives a lost server connection.
  if (result == SQL_CONN_DEAD) {
    delete conn;
    minfo.dbconn = nullptr;
  }
  return ToHttp(result);
}

a_http_result Connect(a_http_msg_info* minfo, const char* user, const char* url,
                      const char* certificate, const char* proxy, const char* client_port,
                      unsigned timeout) {
  return Guarded(*minfo, [&] {
    if (minfo->dbconn == nullptr) {
      auto* info = static_cast<a_sql_info*>(minfo->sqlinfo);
      SqlConnectPtr conn = SQL_Connect(*info, CONN_HTTP_MSG, "http_msg", nullptr);
      if (!conn) {
        MessageByID(minfo->error_rtn, msg::kReplCannotConnect);
        return HTTP_FAILURE;
      }
      minfo->dbconn = conn.release();
    }
    const std::string stmt = "call co_connect(" + Literal(user) + ", " + Literal(url) + ", " +
                             std::to_string(timeout) + ", " + Literal(certificate) + ", " +
                             Literal(proxy) + ", " + Literal(client_port) + ")";
    return RunCall(*minfo, stmt, SQL_HTTPServerConnect);
  });
}

// Without a server connection there is no session with the store to end.
a_http_result Disconnect(a_http_msg_info* minfo) {
  return Guarded(*minfo, [&] {
    if (minfo->dbconn == nullptr) return HTTP_SUCCESS;
    return RunCall(*minfo, "call co_disconnect()", SQL_HTTPServerDisconnect);
  });
}

a_http_result ReadListOpen(a_http_msg_info* minfo) {
  return Guarded(
      *minfo, [&] { return RunCall(*minfo, "call co_readmsglist()", SQL_HTTPServerReadListOpen); });
}

a_http_result ReadListClose(a_http_msg_info* minfo) {
  return Guarded(*minfo, [&] {
    a_sql_connect* conn = Connection(*minfo);
    return conn != nullptr ? ToHttp(SQL_HTTPServerReadListClose(*conn)) : HTTP_SUCCESS;
  });
}

a_http_result ReadListGetNext(a_http_msg_info* minfo, char* name, uint32_t name_size,
                              uint32_t* msg_size, char* ctime, uint32_t ctime_size, char* mtime,
                              uint32_t mtime_size) {
  return Guarded(*minfo, [&] {
    a_sql_connect* conn = Connection(*minfo);
    if (conn == nullptr) return HTTP_FAILURE;
    return ToHttp(SQL_HTTPServerReadListGetNext(*conn, name, name_size, msg_size, ctime, ctime_size,
                                                mtime, mtime_size));
  });
}

a_http_result ReadMsg(a_http_msg_info* minfo, const char* name, uint32_t msg_size,
                      uint8_t* msg_buf) {
  return Guarded(*minfo, [&] {
    const std::string stmt = "call co_readmsg(" + Literal(name) + ", ?)";
    return RunCall(*minfo, stmt, [&](a_sql_connect& conn, ZString text) {
      return SQL_HTTPServerReadMsg(conn, text, msg_size, msg_buf);
    });
  });
}

a_http_result WriteMsg(a_http_msg_info* minfo, const char* user_name, const char* name,
                       uint32_t msg_size, const uint8_t* msg_data) {
  return Guarded(*minfo, [&] {
    const std::string stmt =
        "call co_writemsg(" + Literal(user_name) + ", " + Literal(name) + ", ?)";
    return RunCall(*minfo, stmt, [&](a_sql_connect& conn, ZString text) {
      return SQL_HTTPServerWriteMsg(conn, text, msg_size, msg_data);
    });
  });
}

a_http_result DeleteMsg(a_http_msg_info* minfo, const char* name) {
  return Guarded(*minfo, [&] {
    return RunCall(*minfo, "call co_deletemsg(" + Literal(name) + ")", SQL_HTTPServerDeleteMsg);
  });
}

}  // namespace

a_http_msg_info* InitHttpMsgLink(a_sql_info* sqlinfo, MSG_CALLBACK error_rtn, const char* publisher,
                                 uint32_t max_length) {
  auto* minfo = new (std::nothrow) a_http_msg_info{};
  if (minfo != nullptr) {
    minfo->version = 1;
    minfo->sqlinfo = sqlinfo;
    minfo->error_rtn = error_rtn;
    const size_t publisher_size = publisher != nullptr ? std::strlen(publisher) + 1 : 1;
    auto* own_publisher = new (std::nothrow) char[publisher_size]();
    if (own_publisher != nullptr && publisher != nullptr) {
      std::memcpy(own_publisher, publisher, publisher_size);
    }
    minfo->publisher = own_publisher;
    minfo->stmt = new (std::nothrow) char[kMaxHttpCallLength + 1]();
    minfo->allocated = max_length;
    minfo->Connect = Connect;
    minfo->Disconnect = Disconnect;
    minfo->ReadListOpen = ReadListOpen;
    minfo->ReadListClose = ReadListClose;
    minfo->ReadListGetNext = ReadListGetNext;
    minfo->ReadMsg = ReadMsg;
    minfo->WriteMsg = WriteMsg;
    minfo->DeleteMsg = DeleteMsg;
  }
  if (minfo == nullptr || minfo->publisher == nullptr || minfo->stmt == nullptr) {
    MessageByID(error_rtn, msg::kReplOutOfMemory);
    FiniHttpMsgLink(minfo);
    return nullptr;
  }
  return minfo;
}

void FiniHttpMsgLink(a_http_msg_info* minfo) {
  if (minfo == nullptr) return;
  delete Connection(*minfo);
  delete[] minfo->publisher;
  delete[] minfo->stmt;
  delete minfo;
}

}  // namespace admintool
