// What the agent's loop needs of the send side: one entry that makes it, and one pass at a time.
#pragma once

#include <admintool/replicate.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "replication/message/layer.h"
#include "replication/message/msg_fail.h"
#include "replication/receive/receive_state.h"
#include "replication/sql/connection.h"
#include "sql/hooks/tool_hooks.h"

namespace admintool {

class SendSide {
 public:
  virtual ~SendSide() = default;
  // One send pass over the log. False when it failed, which has been reported. Sets
  // `secs_to_next_poll` to when it wants to run again, or -1 when it has finished (batch mode), and
  // `dirty_console` when it has shown something.
  virtual bool Poll(int64_t& secs_to_next_poll, bool& dirty_console) = 0;
};

struct SendSideSetup {
  a_remote_sql* record = nullptr;
  a_sql_info* sqlinfo = nullptr;
  a_sql_connect* main = nullptr;
  const ToolHookList* hooks = nullptr;
  a_message_layer* layer = nullptr;
  ProgressProc update_gui;
  std::function<bool(int64_t seconds)> sleep_for_seconds;  // false once a shutdown was asked
  uint32_t send_interval = 0;                              // seconds
  uint32_t resend_urgency = 0;
  MsgFail* msg_fail = nullptr;
  MSG_CALLBACK error_rtn = nullptr;
  MSG_CALLBACK warning_rtn = nullptr;
};

// Null, with the reason reported, when sending cannot start.
std::unique_ptr<SendSide> DBPutInit(const SendSideSetup& setup);

}  // namespace admintool
