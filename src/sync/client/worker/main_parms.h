// The records that the entry of the synchronization client shares with its worker thread: the
// progress state, the sleep state and the worker's parameters.
//
// Threads: the entry's message pump and the worker both use these records. The flags and counters
// that one side writes while the other reads are atomic; everything else is set before the worker
// starts, or by the worker alone while the pump only signals it.
#pragma once

#include <admintool/progress.h>
#include <admintool/sync.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/thread/thread.h"
#include "sync/local/options/run_options.h"

namespace admintool::sync {

class SyncOutput;
class SyncBaseSchedule;
class ScheduleEngine;
class ScheduleHooks;
class ScheduleDefinitions;
class ServerModeEngine;

// Makes the schedule of server mode, which lives in the layer above the engine; the caller of the
// entry hands it to the worker. All references must outlive the schedule.
using ServerScheduleMaker = std::unique_ptr<SyncBaseSchedule> (*)(ScheduleEngine& engine,
                                                                  ScheduleHooks& hooks,
                                                                  ScheduleDefinitions& defs,
                                                                  const DbsyncStartupCmd& cmd,
                                                                  ServerModeEngine& server);

// The progress shown to the host, and the shutdown flag.
struct SyncUpdateGuiParms {
  uint64_t begin = 0;        // start of the progress range
  double scale = 0;          // percent per unit
  int shown = 0;             // last percentage reported
  uint64_t quiet_below = 0;  // a position under this cannot raise the percentage past `shown`
  std::atomic<bool> shutdown_pressed_bool{false};
  std::string user_name;  // shown in the title; may be empty
  const char* default_window_title = nullptr;
  MSG_CALLBACK progress_msg_rtn = nullptr;
  SET_PROGRESS_CALLBACK progress_index_rtn = nullptr;
  SET_WINDOW_TITLE_CALLBACK set_window_title_rtn = nullptr;
  SYNC_STATUS_CALLBACK status_rtn = nullptr;
};

// How the worker sleeps: it sets the two counters and waits on the semaphore; the pump counts the
// seconds down and signals it when the time is up, on a synchronization request and at shutdown.
// A sleep is ended once, by whoever sets `sleep_secs` to 0 under `mutex` (the countdown or a
// request): so a request and the countdown's last second never both signal one sleep, and a
// request that comes while the worker is busy ends the next sleep only, by the flag.
struct a_sleep_parms {
  std::atomic<bool>* sync_requested_bool = nullptr;
  std::atomic<int32_t> sleep_secs{0};  // seconds still to sleep
  std::atomic<int32_t> slept_secs{0};  // seconds slept so far
  Semaphore timer_semaphore{0};
  std::mutex mutex;
};

// What the entry hands the worker. `main_done_bool` is the worker's last write; the entry reads
// `ret` only after the thread has ended.
struct a_main_parms {
  const DbsyncStartupCmd* cmd = nullptr;
  const DbsyncSyncCmd* syncCmd = nullptr;
  SyncOutput* outputObj = nullptr;  // the message hub of the run
  SyncUpdateGuiParms* update_parms = nullptr;
  a_sleep_parms* sleep_parms = nullptr;
  ServerScheduleMaker server_schedule = nullptr;  // null: server mode is not available
  std::atomic<bool> main_done_bool{false};
  uint16_t ret = 1;
  uint32_t init_log_file_size = 0;
};

// The progress callbacks, applied to `parms`. Every status does nothing while the shutdown flag is
// set, except UPDATE_GUI_CHECK_SHUTDOWN, which answers 0 then and 1 otherwise.
short ApplyUpdateGui(SyncUpdateGuiParms& parms, a_gui_status status, uint64_t begin_or_where,
                     uint64_t end, const char* text);
// An update of the indicator beneath `quiet_below`, as most are, does nothing and costs no call.
inline short doUpdateGui(SyncUpdateGuiParms& parms, a_gui_status status, uint64_t begin_or_where,
                         uint64_t end, const char* text) {
  if (status == UPDATE_GUI_UPD_INDICATOR && begin_or_where < parms.quiet_below) return 1;
  return ApplyUpdateGui(parms, status, begin_or_where, end, text);
}

}  // namespace admintool::sync
