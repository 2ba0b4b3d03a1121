// The send side as the agent's loop sees it: one pass at a time over its own state.
#pragma once

#include <admintool/progress.h>
#include <admintool/replicate.h>

#include <cstdint>
#include <memory>

#include "replication/agent/progress.h"
#include "replication/send/dbput.h"

// What the agent hands the send side with its progress procedure: the display itself.
struct a_update_gui_parms {
  admintool::AgentProgress* progress;
};

namespace admintool {

// The agent's progress procedure in the form that the send side calls.
a_bool RmtUpdateGuiCallback(a_update_gui_parms* parms, a_gui_status status, uint64_t begin_or_where,
                            uint64_t end, const char* text);

class SendSide {
 public:
  // Null, with the reason reported, when sending cannot start. `progress` must outlive the side.
  static std::unique_ptr<SendSide> Init(DBPutParams params, AgentProgress& progress);

  // One send pass; as DBPutPoll.
  bool Poll(int64_t& secs_to_next_poll, bool& dirty_console);

 private:
  explicit SendSide(AgentProgress& progress) : gui_{&progress} {}

  a_update_gui_parms gui_;
  DBPutState state_;
};

}  // namespace admintool
