// What an output function receives when a store is replayed.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/types.h"
#include "storage/log_records.h"
#include "storage/temp/stores/entry_handle.h"

namespace admintool {

class VStore;

// The kinds of entry. A back-end chooses the kind, and its output function acts on it.
enum a_op_type : uint8_t {
  OP_INIT,
  OP_FINI,
  OP_COMMENT,
  OP_NORMAL,
  OP_REMOTE,
  OP_OLD,
  OP_NEW,
  OP_REMOVE,
  OP_CONNECT,
  OP_SQL,
  OP_DISCONNECT,
  OP_COMMIT,
  OP_SUBSCRIBE_BY,
  OP_OLD_SUBSCRIBE_BY,
  OP_NEW_SUBSCRIBE_BY,
  OP_PASSTHROUGH_SUBSCRIBE_BY,
  OP_SUBSCRIBE,
  OP_OLD_SUBSCRIBE,
  OP_NEW_SUBSCRIBE,
  OP_PASSTHROUGH_SUBSCRIBE,
  OP_USER,
  OP_PASSTHROUGH_USER,
  OP_DELETE,
  OP_SELECT_INSERT,
  OP_SELECT_FETCH,
  OP_SUBSCRIPTION,
  OP_START_SUB,
  OP_PLACE_HOLDER,
  OP_REPORT_CONFLICT,
  OP_RESOLVE_BEGIN,
  OP_RESOLVE_END,
  OP_CALL,
  OP_CALL_END,
  OP_RESET,
  OP_RECEIVED,
  OP_VLOG_INFO,
  OP_BLOB_RAW_DATA,
  OP_RELEASE,
  OP_LOG_STAT,
  OP_AUDIT,
  OP_TRUNCATE_OUTPUT,
  OP_UPDATE,
  OP_RESET_PUB_INFO,
  OP_START_SYNC,
  OP_STOP_SYNC,
  OP_GENERIC_OP,
  OP_RENAME_OUTPUT,
  OP_LOCK_TABLE,
};

// Where a piece of a long value belongs.
struct a_blob_header {
  uint32_t total_blob_len = 0;
  uint32_t blob_offset = 0;
  uint32_t datatype = 0;
};

// One piece of an entry: the part of it that lies on one page. Its bytes last only for the call.
struct a_output_data {
  std::string_view text() const { return {operation, length}; }

  const char* operation = nullptr;
  uint32_t length = 0;
  a_redo_pos commit_pos = 0;
  a_connection_id conn_id = 0;
  a_user_id filtered = 0;  // the store's filter user
  a_op_type op_type = OP_INIT;
  uint32_t id = 0;  // a table, user or publication number, by kind
  bool is_continued = false;
  bool was_continued = false;
  bool group_is_continued = false;
  bool group_was_continued = false;
  bool inside_trigger = false;
  bool store_has_table_ops = false;
  bool table_operation = false;
  a_blob_header blob_header = {};
  bool confirmed_tran = false;
  bool include_audit = false;
  std::string_view pub_name = {};
  a_v_entry_hdl entry_hdl = {};
  VStore* vstore = nullptr;
};

// Takes one piece. Any result other than the piece's `length` fails the output.
using a_output_func = std::function<int(a_output_data& data)>;

}  // namespace admintool
