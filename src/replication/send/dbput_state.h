// The state of the send side, shared by its files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/containers/bit_set.h"
#include "log/scanner/scanner.h"
#include "log/sql_writer/sql_backend.h"
#include "replication/send/dbput.h"
#include "replication/send/send_state.h"
#include "replication/send/subscriptions.h"

namespace admintool {

enum scan_stage_enum { NO_SCAN_IN_PROGRESS = 0, SCAN_IN_PROGRESS = 1 };

struct a_dbput_state {
  scan_stage_enum scan_stage = NO_SCAN_IN_PROGRESS;
  a_remote_sql* rsql = nullptr;
  a_sql_info* sqlinfo = nullptr;
  a_sql_connect* sqlconn = nullptr;
  SqlConnectPtr synchconn;
  const ToolHookList* hook_list = nullptr;
  a_message_layer* msglayer = nullptr;
  UPDATE_GUI_PROC* update_gui = nullptr;
  a_update_gui_parms* update_parm = nullptr;
  MSG_CALLBACK error_rtn = nullptr;
  MSG_CALLBACK msg_rtn = nullptr;
  MSG_CALLBACK log_rtn = nullptr;
  MSG_CALLBACK warning_rtn = nullptr;
  int send_interval = 0;
  uint32_t resend_urgency = 0;
  uint32_t memory = 0;
  bool latest_backup = false;
  bool batch = false;
  bool triggers = false;
  bool verbose = false;
  bool sending = false;
  bool receiving = false;
  bool rename_log = false;
  bool bouncing_deletes = false;
  bool bouncing_updates = false;
  bool use_hex_offsets = false;
  bool use_relative_offsets = false;
  bool debug_page_offsets = false;
  bool debug = false;
  MsgFail* msg_fail = nullptr;

  std::unique_ptr<BitSet> users_causing_rescan;
  std::unique_ptr<SendUserCommune> user_commune;
  bool live_log = false;
  bool entered_live_log = false;
  a_scan_log scan_log;
  LogSQL backend;
  ScanHandle scan_cookie;
  int hover_cycle = 0;
  short log_rc = 0;

  // Subscriptions, loaded when the scan first needs them.
  std::unique_ptr<a_subscribe_info> sub_info;
  std::vector<a_sub_row> sub_not_created;
  std::vector<a_sub_row> sub_not_started;  // by start position
  BitSet users_with_only_where;

  // The transaction and the operation being delivered.
  BitSet trans_sites;
  bool tran_reloads_subscriptions = false;
  bool keep_tran_for_op_received = false;
  BitSet passthrough_sites;
  a_connection_id passthrough_conn = 0;
  uint32_t call_nesting = 0;
  BitSet op_sites;
  BitSet old_sites;
  BitSet new_sites;
  BitSet selective_sites;
  bool attempt_filter = false;
  bool did_filter = false;
  bool disable_filter = false;
  bool resolve = false;
  std::string op;
};

// The scan's output function: takes one piece of a replayed entry. Gives its length, or -1 to stop
// the scan.
int OutputToMessage(a_dbput_state& state, a_output_data& data);

// Forgets the subscriptions in memory and those waiting for their positions.
void ClearSubscriptions(a_dbput_state& state);

}  // namespace admintool
