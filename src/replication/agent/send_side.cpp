#include "replication/agent/send_side.h"

namespace admintool {

a_bool RmtUpdateGuiCallback(a_update_gui_parms* parms, a_gui_status status, uint64_t begin_or_where,
                            uint64_t end, const char* text) {
  return parms->progress->Update(status, begin_or_where, end, text);
}

std::unique_ptr<SendSide> SendSide::Init(DBPutParams params, AgentProgress& progress) {
  std::unique_ptr<SendSide> side(new SendSide(progress));
  params.update_gui = RmtUpdateGuiCallback;
  params.update_parm = &side->gui_;
  if (!DBPutInit(side->state_, params)) return nullptr;
  return side;
}

bool SendSide::Poll(int64_t& secs_to_next_poll, bool& dirty_console) {
  int secs = static_cast<int>(secs_to_next_poll);
  const bool sent = DBPutPoll(*state_, secs, dirty_console);
  secs_to_next_poll = secs;
  return sent;
}

}  // namespace admintool
