// The calls through which the HTTP message link keeps messages in a store on a web server. The
// database server speaks to the store; each function here runs one statement that calls one of the
// server's store procedures (co_connect, co_readmsglist, co_readmsg, co_writemsg, co_deletemsg,
// co_disconnect), built by the caller.
//
//   SQL_HTTPServerReadListOpen(conn, "call co_readmsglist()");
//   while (SQL_HTTPServerReadListGetNext(conn, name, sizeof name, &size, ...) == SQL_SUCCESS) ...
//   SQL_HTTPServerReadListClose(conn);
//
// A statement that fails gives SQL_FAILURE. When a store procedure raised the error itself, the
// text that co_getlasterr gives for it is reported, and nothing else. Any other failure is reported
// as an SQL error (at most 1024 characters of its text). A lost connection gives SQL_CONN_DEAD. The
// connection belongs to the link, which uses it from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text/zstring.h"
#include "replication/sql/connection.h"

namespace admintool {

an_sql_result SQL_HTTPServerConnect(a_sql_connect& conn, ZString stmt);
an_sql_result SQL_HTTPServerDisconnect(a_sql_connect& conn, ZString stmt);

// Opens `stmt`, which gives rows of name, size, creation time and modification time, as the cursor
// "CUR_READ_LIST"; one that is open is closed first.
an_sql_result SQL_HTTPServerReadListOpen(a_sql_connect& conn, ZString stmt);
// The next row: SQL_NO_DATA after the last, SQL_FAILURE on a warning or an error. The texts lose
// their trailing blanks and are cut to fit their buffers, terminator included; a size of 0 takes
// nothing.
an_sql_result SQL_HTTPServerReadListGetNext(a_sql_connect& conn, char* name, size_t size_name,
                                            uint32_t* size, char* ctime, size_t size_ctime,
                                            char* mtime, size_t size_mtime);
// Harmless when the list is not open.
an_sql_result SQL_HTTPServerReadListClose(a_sql_connect& conn);

// `stmt` has one output marker, which takes the message. `msg_buff` receives exactly `msg_len`
// bytes and a terminator behind them. A message of any other length, or none at all, is reported
// and gives SQL_FAILURE: the caller listed it at that size.
an_sql_result SQL_HTTPServerReadMsg(a_sql_connect& conn, ZString stmt, uint32_t msg_len,
                                    uint8_t* msg_buff);
// `stmt` has one input marker, which gives the message.
an_sql_result SQL_HTTPServerWriteMsg(a_sql_connect& conn, ZString stmt, uint32_t msg_len,
                                     const uint8_t* msg_txt);
an_sql_result SQL_HTTPServerDeleteMsg(a_sql_connect& conn, ZString stmt);

}  // namespace admintool
