// The send side: turns the database's transaction log into replication messages for the remote
// users.
//
// The agent's loop thread calls DBPutPoll for each send round. A round either starts a scan of the
// log from the lowest position that a subscribed remote user still needs, or continues the scan
// that stayed open at the end of the live log; at the end of the log it sends the commits,
// confirmations and messages that are due. Between rounds the scan stays open, so that later
// rounds read only what the log has gained, until a rescan is due, the log is renamed or backed
// up, or the run is a batch run.
//
//   DBPutState put;
//   if (!DBPutInit(put, params)) return failure;
//   for (int secs = 0; secs >= 0;) {
//     bool dirty = false;
//     if (!DBPutPoll(*put, secs, dirty)) ...;  // failed; a retry starts a new scan
//     sleep(secs);
//   }
//   DBPutFini(put);
//
// A round that fails ends its scan and discards the messages not yet sent, so that the next round
// starts again from the positions the catalog holds.
#pragma once

#include <admintool/progress.h>
#include <admintool/replicate.h>

#include <memory>

#include "replication/message/layer.h"
#include "replication/message/msg_fail.h"
#include "replication/sql/connection.h"
#include "sql/hooks/tool_hooks.h"

namespace admintool {

struct a_dbput_state;

// Dropping a state is DBPutFini.
struct DBPutStateDeleter {
  void operator()(a_dbput_state* state) const;
};
using DBPutState = std::unique_ptr<a_dbput_state, DBPutStateDeleter>;

struct DBPutParams {
  a_remote_sql* rsql = nullptr;  // the caller's record, which must outlive the state
  a_sql_info* sqlinfo = nullptr;
  a_sql_connect* main = nullptr;  // the agent's main connection
  const ToolHookList* hook_list = nullptr;
  a_message_layer* msglayer = nullptr;
  UPDATE_GUI_PROC* update_gui = nullptr;  // asked with UPDATE_GUI_CHECK_SHUTDOWN after commits
  a_update_gui_parms* update_parm = nullptr;
  int send_interval = 0;               // seconds between rounds while the scan stays open
  uint32_t resend_urgency = 0;         // seconds before a rescan; 0 takes them from the users
  MsgFail* msg_fail = nullptr;         // may be null
  MSG_CALLBACK warning_rtn = nullptr;  // null takes the record's
};

// Opens the connection "SYNCH" when the record's `send` bit is set. False, with the reason
// reported and no state, when that fails.
bool DBPutInit(DBPutState& state, const DBPutParams& params);

// One send round. Sets `secs_to_next_poll` to the wait before the next, or to -1 when this side is
// done (a batch run), and `dirty_console` when it showed something. False when the round failed.
bool DBPutPoll(a_dbput_state& state, int& secs_to_next_poll, bool& dirty_console);

// Ends an open scan, sending what is due, and frees the state. Harmless for a null one.
void DBPutFini(DBPutState& state);

}  // namespace admintool
