#include "replication/agent/loop.h"

#include <algorithm>

#include "messages/replication.h"
#include "replication/receive/receive_side.h"
#include "replication/sql/hooks.h"

namespace admintool {
namespace {

// The shutdown hook before a long sleep only.
constexpr int64_t kLongSleep = 61;

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

void Hook(a_duzoderu_loop_parms& p, std::string_view name) {
  CallDuzoderuHook(*p.sqlconn, *p.hook_list, name);
}

// Whether the database's shutdown hook asks the agent to stop.
bool ShutdownHook(a_duzoderu_loop_parms& p) {
  CallDuzoderuHook(*p.sqlconn, *p.hook_list, "sp_hook_duzoderu_shutdown",
                   {{"send", TrueFalse(p.dbput_state_info != nullptr)},
                    {"receive", TrueFalse(p.dbget_state_info != nullptr)}},
                   {{"shutdown", &p.shutdown_by_hook}});
  return p.shutdown_by_hook;
}

int64_t SleepTime(int64_t get, int64_t put) {
  if (get >= 0 && put >= 0) return std::min(get, put);
  if (get >= 0) return get;
  return put >= 0 ? put : 0;
}

// One pass of the receive and send sides. False when one of them failed.
bool Pass(a_duzoderu_loop_parms& p, int64_t& get, int64_t& put, bool& dirty_console) {
  MsgFail& fail = *p.msg_fail;
  if (get == 0) {
    Hook(p, "sp_hook_duzoderu_receive_begin");
    fail.DBGetRan();
    const bool received = DBGetPoll(*p.dbget_state_info, get, dirty_console);
    if (!received) fail.DBGetFailed();
    Hook(p, "sp_hook_duzoderu_receive_end");
    if (!received) return false;
    if (SQL_Commit(*p.sqlconn) != SQL_SUCCESS) return false;
  }
  if (put != 0) return true;
  Hook(p, "sp_hook_duzoderu_send_begin");
  fail.DBPutRan();
  const bool sent = p.dbput_state_info->Poll(put, dirty_console);
  if (!sent) fail.DBPutFailed();
  Hook(p, "sp_hook_duzoderu_send_end");
  return sent;
}

// Gives false when the caller asked for a shutdown during a sleep.
bool RunLoop(a_duzoderu_loop_parms& p) {
  int64_t get = p.dbget_state_info != nullptr ? 0 : -1;
  int64_t put = p.dbput_state_info != nullptr ? 0 : -1;
  bool dirty_console = true;
  for (;;) {
    const int64_t sleep = SleepTime(get, put);
    p.update_gui->Text(msg::kReplAgentSleeping);
    p.update_gui->Update(UPDATE_GUI_SET_INDICATOR, 0, static_cast<uint64_t>(sleep), nullptr);
    if (!p.batch && sleep > kLongSleep && ShutdownHook(p)) return true;
    if (!SleepForSeconds(*p.sleep_parms, sleep)) return false;
    if (!p.batch && ShutdownHook(p)) return true;
    for (int64_t* wait : {&get, &put}) {
      if (*wait > 0) *wait -= sleep;
    }
    bool okay = Pass(p, get, put, dirty_console);
    if (p.putoob_state_info != nullptr && !p.putoob_state_info->Poll()) okay = false;
    p.okay = okay;
    if (get == -1 && put == -1) return true;
    p.update_gui->Title(msg::kReplAgentTitleWaiting);
    p.okay = p.msg_fail->PauseCheck(p.okay, put, get);
    if (!p.okay) return true;
  }
}

}  // namespace

bool SleepForSeconds(a_sleep_parms& sleep, int64_t seconds) {
  sleep.slept_secs = 0;
  sleep.sleep_secs = seconds;
  if (seconds > 0) sleep.timer_semaphore.Wait();
  return !*sleep.shutdown_pressed_bool;
}

void main_duzoderu_loop(a_duzoderu_loop_parms& parms) {
  bool ended_by_itself = false;
  try {
    ended_by_itself = RunLoop(parms);
  } catch (const std::exception&) {
    parms.okay = false;  // no memory
    ended_by_itself = true;
  }
  if (ended_by_itself && !*parms.shutdown_pressed_bool) {
    parms.update_gui->Title(msg::kReplAgentTitleDone);
  }
  parms.loop_done_bool = true;
  parms.loop_done_semaphore.Signal();
}

}  // namespace admintool
