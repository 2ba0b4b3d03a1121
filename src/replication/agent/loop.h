// The agent's loop thread, "duzoderu_loop", which does all receiving, sending and out-of-band work
// on the main connection, and the sleeps that the caller's thread counts down for it: one second
// for each call of the caller's message-queue callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/thread/thread.h"
#include "replication/agent/progress.h"
#include "replication/agent/send_side.h"
#include "replication/message/msg_fail.h"
#include "replication/oob/out_of_band.h"
#include "replication/receive/receive_state.h"

namespace admintool {

struct a_sleep_parms {
  const std::atomic<bool>* shutdown_pressed_bool = nullptr;
  std::atomic<int64_t> sleep_secs = 0;  // still to sleep; counted down by the caller's thread
  std::atomic<int64_t> slept_secs = 0;
  Semaphore timer_semaphore;  // signalled when a sleep has run out, and at tear-down
};

// Sleeps that many of the caller's seconds. False when a shutdown has been asked for.
bool SleepForSeconds(a_sleep_parms& sleep, int64_t seconds);

struct a_duzoderu_loop_parms {
  a_sql_connect* sqlconn = nullptr;
  a_sleep_parms* sleep_parms = nullptr;
  AgentProgress* update_gui = nullptr;
  std::atomic<bool> loop_done_bool = false;
  bool okay = true;  // the loop's result, once loop_done_bool is set
  Semaphore loop_done_semaphore;
  a_dbget_state* dbget_state_info = nullptr;  // null for a side that does not run
  SendSide* dbput_state_info = nullptr;
  PutOutOfBand* putoob_state_info = nullptr;
  MsgFail* msg_fail = nullptr;
  const ToolHookList* hook_list = nullptr;
  bool batch = false;
  const std::atomic<bool>* shutdown_pressed_bool = nullptr;
  bool shutdown_by_hook = false;
};

// The loop thread's body; it signals loop_done_semaphore once at its end.
void main_duzoderu_loop(a_duzoderu_loop_parms& parms);

}  // namespace admintool
