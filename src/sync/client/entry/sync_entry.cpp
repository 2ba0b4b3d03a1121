#include "sync/client/entry/sync_entry.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/os/machine.h"
#include "base/thread/thread.h"
#include "locale/messages/banner.h"
#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "report/exported.h"
#include "report/reports.h"
#include "sync/client/long_message.h"
#include "sync/client/worker/worker_end.h"
#include "sync/local/options/run_options.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr uint16_t kBannerNumber = 1433;
constexpr uint16_t kBannerLineNumber = 1434;
constexpr uint16_t kBlankLineNumber = 1289;
constexpr uint16_t kOsVersionNumber = 1440;
constexpr uint16_t kExeArchitectureNumber = 1441;
constexpr uint16_t kArgumentNumber = 1391;
constexpr uint16_t kStoppedEarlyNumber = 1393;
constexpr uint32_t kFirstBannerLine = 5002;
constexpr size_t kLongArgument = 246;
constexpr size_t kLongArgumentIndent = 8;
constexpr uint32_t kPumpMilliseconds = 100;
constexpr int kTicksPerSecond = 10;

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

// Synchronization calls of one process run one after the other.
std::mutex g_entry_mutex;

void ShowBanner() {
  SyncOutput::OutputMsgByID(DMT_MSG, kBannerNumber, msg::kSyncBanner,
                            GetBanner(OSLangString, msg::kSyncApplicationName, kSyncVersionText));
  SyncOutput::OutputMsgByID(DMT_MSG, kBlankLineNumber, msg::kSyncBlankLine);
  for (uint32_t id = kFirstBannerLine;; ++id) {
    const std::string line = OSLangString.GetString(id);
    if (line.empty()) break;
    SyncOutput::OutputMsgByID(DMT_MSG, kBannerLineNumber, msg::kSyncBannerLine, line);
  }
  SyncOutput::OutputMsgByID(DMT_MSG, kBlankLineNumber, msg::kSyncBlankLine);

  std::string architecture(GetOSProcessorArchitecture());
  const std::string_view native = GetNativeProcessorArchitecture();
  if (native != architecture) architecture += " (" + std::string(native) + ")";
  SyncOutput::OutputMsgByID(DMT_MSG, kOsVersionNumber, msg::kSyncOsVersion,
                            GetOSVersionString() + " " + architecture);
  SyncOutput::OutputMsgByID(DMT_MSG, kExeArchitectureNumber, msg::kSyncExeArchitecture,
                            std::string(GetExeProcessorArchitecture()));
  SyncOutput::OutputMsgByID(DMT_MSG, kBlankLineNumber, msg::kSyncBlankLine);
}

// Numbers the arguments across the host's vector and the reprocessed one.
class ArgumentEcho {
 public:
  explicit ArgumentEcho(const a_sync_db& record) : record_(record) {}

  void Show(char** vector) {
    if (vector == nullptr || vector[0] == nullptr) return;
    for (char** at = vector + 1; *at != nullptr; ++at) ShowOne(*at);
  }

 private:
  void ShowOne(std::string_view argument) {
    ++number_;
    const std::string shown =
        MaskArgument(previous_, argument, record_.hide_conn_str, record_.hide_tv_pwd);
    const bool masked = shown != argument;
    if (argument.size() > kLongArgument) {
      SyncOutput::OutputMsgByID(DMT_MSG, kArgumentNumber, msg::kSyncArgument, number_, "");
      LogLongMessage(kLongArgumentIndent, shown, false, kArgumentNumber);
      previous_.clear();
      return;
    }
    SyncOutput::OutputMsgByID(DMT_MSG, kArgumentNumber, msg::kSyncArgument, number_, shown);
    // A value that was masked is no switch for the argument after it.
    previous_ = masked ? std::string() : std::string(argument);
  }

  const a_sync_db& record_;
  uint32_t number_ = 0;
  std::string previous_;
};

void ReportVersion(const SyncUpdateGuiParms& progress) {
  if (progress.status_rtn == nullptr) return;
  // The first status a host receives; its version field is always 0.
  a_version_info info{0};
  progress.status_rtn(SYNC_STATUS_VERSION, &info, sizeof(info));
}

// Runs the worker in an exit frame; whatever ends it, the entry learns that it is done.
void WorkerThread(a_main_parms& parms, SyncWorker worker, MSG_CALLBACK errorrtn) {
  const int status = RunGuarded(errorrtn, [&] {
    worker(parms);
    return 0;
  });
  if (!parms.main_done_bool.load()) {
    if (status != 0) parms.ret = static_cast<uint16_t>(status);
    parms.main_done_bool = true;
  }
  NoteWorkerEnded();
}

uint16_t RunLocked(a_sync_db& record, SyncWorker worker) {
  if (record.msgqueuertn == nullptr) record.msgqueuertn = DefMsgQueueRtn;
  const uint32_t init_log_file_size = OutputLogSize(record.log_file_name);
  const DbsyncStartupCmd cmd = StartupCmdFrom(record);
  const DbsyncSyncCmd syncCmd = SyncCmdFrom(record);

  // The message hub and the error reporter live until the entry returns.
  const ScopeExit free_reporters([] {
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  });
  SyncOutput* output = SyncOutput::AllocOutputObj(
      record.errorrtn, record.warningrtn, record.logrtn, record.msgrtn, record.set_window_title_rtn,
      record.progress_msg_rtn, record.progress_index_rtn, record.verbose_msgid != 0);
  ShowBanner();
  if (record.verbose || record.verbose_option_info) EchoCommandLine(record);

  SyncUpdateGuiParms progress;
  progress.default_window_title = record.default_window_title;
  progress.progress_msg_rtn = SyncOutput::SetProgressMsg;
  progress.progress_index_rtn = SyncOutput::SetProgress;
  progress.set_window_title_rtn = SyncOutput::SetTitle;
  progress.status_rtn = record.status_rtn;
  ReportVersion(progress);

  std::atomic<bool> sync_requested{false};
  a_sleep_parms sleep;
  sleep.sync_requested_bool = &sync_requested;
  a_main_parms parms;
  parms.cmd = &cmd;
  parms.syncCmd = &syncCmd;
  parms.outputObj = output;
  parms.update_parms = &progress;
  parms.sleep_parms = &sleep;
  parms.init_log_file_size = init_log_file_size;

  bool started = false;
  bool finished = false;
  {
    const TaskLibraryUse tasks;
    Thread thread;
    // However the pump ends, the worker is told to stop and is waited for.
    const ScopeExit stop_worker([&] {
      progress.shutdown_pressed_bool = true;
      sleep.timer_semaphore.Signal();
      thread.Join();
    });
    const MSG_CALLBACK errorrtn = record.errorrtn;
    NoteWorkerStarted();
    started = thread.Start(kWorkerThreadName, kWorkerStackSize,
                           [&parms, worker, errorrtn] { WorkerThread(parms, worker, errorrtn); });
    if (!started) NoteWorkerEnded();
    int counter = 0;
    while (PumpTick(record.msgqueuertn(kPumpMilliseconds), counter, parms, started)) {
    }
    finished = parms.main_done_bool.load();
  }
  if (!finished) SyncOutput::OutputMsgByID(DMT_MSG, kStoppedEarlyNumber, msg::kSyncStoppedEarly);
  const uint16_t ret = started ? parms.ret : 1;
  record.dlg_info_msg = 0;
  return ret;
}

}  // namespace

void EchoCommandLine(const a_sync_db& record) {
  ArgumentEcho echo(record);
  echo.Show(record.argv);
  echo.Show(record.ce_reproc_argv);
}

bool PumpTick(short answer, int& counter, a_main_parms& parms, bool worker_started) {
  if (!worker_started || parms.main_done_bool.load()) return false;
  SyncUpdateGuiParms& progress = *parms.update_parms;
  a_sleep_parms& sleep = *parms.sleep_parms;
  if (answer == 0 || progress.shutdown_pressed_bool.load()) {
    progress.shutdown_pressed_bool = true;
    return false;
  }
  if (answer == 2) {
    const std::lock_guard<std::mutex> lock(sleep.mutex);
    *sleep.sync_requested_bool = true;
    if (sleep.sleep_secs.exchange(0) > 0) sleep.timer_semaphore.Signal();
    return true;
  }
  if (counter < kTicksPerSecond) {
    ++counter;
    return true;
  }
  counter = 0;
  const std::lock_guard<std::mutex> lock(sleep.mutex);  // the worker is still asleep while we count
  if (sleep.sleep_secs.load() > 0) {
    const int32_t left = sleep.sleep_secs.fetch_sub(1) - 1;
    const int32_t slept = sleep.slept_secs.fetch_add(1) + 1;
    doUpdateGui(progress, UPDATE_GUI_UPD_INDICATOR, static_cast<uint64_t>(slept), 0, nullptr);
    if (left == 0) sleep.timer_semaphore.Signal();
  }
  return true;
}

uint16_t RunSyncEntry(a_sync_db* record, SyncWorker worker) {
  if (record == nullptr) return 1;
  if (record->version != ADMINTOOL_SYNC_VERSION) {
    BadVersion(record->version, record->errorrtn);
    return 1;
  }
  const std::lock_guard<std::mutex> one_at_a_time(g_entry_mutex);
  return static_cast<uint16_t>(
      RunGuarded(record->errorrtn, [&] { return static_cast<int>(RunLocked(*record, worker)); }));
}

}  // namespace admintool::sync

extern "C" short DefMsgQueueRtn(uint32_t wait_ms) {
  admintool::sync::WaitForWorkerEnd(wait_ms);
  return 1;
}
