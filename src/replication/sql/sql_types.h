// The vocabulary of the agent's SQL layer, shared by every part of the agent.
#pragma once

#include <cstdint>

namespace admintool {

// What an operation of the layer gives. The error rule (sqlcode_okay_call) decides among the
// failures, and they tell the caller what to do next.
enum an_sql_result : int {
  SQL_SUCCESS = 0,
  SQL_FAILURE = 1,        // reported; go on with the next piece of work or give up
  SQL_RETRY = 2,          // a deadlock: the transaction has been rolled back, run it again
  SQL_STOP = 3,           // the user's replication error procedure failed itself
  SQL_NO_DATA = 4,        // no row, or no more rows
  SQL_OUT_OF_MEMORY = 5,  // reported with its message
  SQL_BLOB_VALUE = 6,     // a long value, to be read in pieces
  SQL_ROLLBACK = 7,
  SQL_CONN_DEAD = 8,  // the server connection is gone
};

// The kinds of connection. Each but the main one gets the server's options of an agent connection.
enum a_connect_type : int {
  CONN_MAIN = 0,           // "duzoderu_main": set-up, catalog, sending and receiving
  CONN_APPLY = 1,          // one per apply worker
  CONN_SYNCH = 2,          // the send side's scan
  CONN_ERROR = 3,          // "ERROR": opened by the error rule for the user's error procedures
  CONN_REMOTE_OPTION = 4,  // link settings kept as remote options
  CONN_HTTP_MSG = 5,       // the HTTP message link
};

// How the catalog names the publisher: by publish authority, or by the PUBLIC option DB_PUBLISHER.
enum a_catalog_version : int { DBV_OLD_CATALOG = 0, DBV_NEW_CATALOG = 1 };

// The most apply worker threads.
inline constexpr uint32_t kMaxApplyThreads = 50;

}  // namespace admintool
