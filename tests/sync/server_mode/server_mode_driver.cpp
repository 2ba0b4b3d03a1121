// Runs the server-mode schedule with a worker of its own, for socket clients in tests.
//
//   server_mode_driver PORT [--dead] [--verbose] [--user UID:PWD]... [--profile NAME=OPTIONS]...
//                      [--rows FILE] [--slow-stop] [--slow-after-stop] [--late-request]
//                      [--slow-accept] [--send-patience MS]
//
// With --slow-stop the reader that takes a stop request (SD "cln") pauses for half a second right
// after it has told the worker to stop, as a reader that loses the processor there would. With
// --slow-after-stop every reader pauses for half a second before each request it takes once the
// service has been asked to shut down (SD), so that the worker ends first.
//
// With --slow-accept the accepter, having accepted the second connection, waits until the worker
// has begun to shut the service down before it starts that connection's reader.
//
// --send-patience sets how long a send waits for a client that takes nothing.
//
// SIGTERM is the host's stop. With --late-request every thread of the driver shares one processor,
// on which the worker runs only when no other thread can, and the first SD after the host's stop
// lines up a request behind the worker's last look at the queue: the reader that takes the SD
// holds the queue until the worker waits for it and the next request of another connection waits
// behind the worker. When the worker gives the queue back, that request is taken before the
// worker can go on.
//
// The worker stands in for the engine's: it takes each request from the schedule and plays a
// synchronization that the request's remote user (TVUser, "u=") names:
//   rcN          the exit code N (anything after a "-" is ignored), also the default rc0
//   hold         wait until the request is cancelled or the worker is stopped (exit code 5)
//   restart      run the synchronization twice, restarting it after the first pass
//   holdrestart  wait until the worker is stopped, then ask for a restart
//   forge        send a message whose text holds CR LF and what looks like an event
//   offline      the local database is connected only from the download on
// Every synchronization reports the length of that name, then its milestones. Every message goes
// to standard output, one line each; committed event rows go to the rows file.
#include <admintool/library.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/client/schedule/schedule_services.h"
#include "sync/client/schedule/server_engine.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/server_mode/server_schedule.h"
#include "sync/server_mode/server_socket.h"

namespace admintool::sync {
namespace {

std::mutex g_print;
std::atomic<bool> g_host_stop = false;

void HostStop(int) { g_host_stop = true; }

std::atomic<bool> g_slow_accept = false;
std::atomic<bool> g_ending = false;

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Print(const char* kind, const char* text) {
  const std::lock_guard lock(g_print);
  std::printf("%s: %s\n", kind, text == nullptr ? "(null)" : text);
  std::fflush(stdout);
}

short PrintError(const char* text) { return Print("error", text), 0; }
short PrintWarning(const char* text) { return Print("warning", text), 0; }
short PrintMessage(const char* text) {
  Print("msg", text);
  if (g_slow_accept && text != nullptr && std::strstr(text, "connection 2 was accepted")) {
    WaitFor(g_ending);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the shutdown goes on meanwhile
  }
  return 0;
}
short PrintLog(const char* text) { return Print("log", text), 0; }

// Any remote user has one subscription of its own.
class OpenDefinitions final : public ScheduleDefinitions {
 public:
  SyssyncRow* GetSubscription(const char*) override { return nullptr; }
  SyssyncRow* InferSubscription(const char*, const char* tvUser, bool) override {
    SyssyncRow& row = rows_.emplace_back();
    row._siteName = texts_.emplace_back(tvUser == nullptr ? "rem1" : tvUser).data();
    row._pubName = texts_.emplace_back("p1").data();
    row._subName = texts_.emplace_back("s" + std::to_string(rows_.size())).data();
    row._syncId = static_cast<uint32_t>(rows_.size());
    return &row;
  }
  void GetSiteOption(const SyssyncRow*, const char** subscription, const char** pub,
                     const char** user) override {
    *subscription = *pub = *user = nullptr;
  }
  void GetServerConnect(const SyssyncRow*, ServerConnectInfo* info) override {
    *info = ServerConnectInfo();
  }
  a_date GetLoadedTime() override { return 0; }
  bool SchemaChangedFromLog() override { return false; }
  bool ReloadSyncInfo() override { return true; }
  int GetErrorAsExitCode() override { return 0; }

 private:
  std::deque<SyssyncRow> rows_;
  std::deque<std::string> texts_;
};

class QuietHooks final : public ScheduleHooks {
 public:
  uint16_t CallAbortHook(bool& abort) override {
    abort = false;
    return 0;
  }
  bool CallDelayHook(uint32_t&, uint32_t&) override { return false; }
  bool GenericCallHook(const char*, const char*, std::optional<std::string>& result) override {
    result.reset();
    return true;
  }
  void SetUploadInfo(ScheduledUpload*, DbsyncSyncCmd*, a_string_parms*) override {}
  void ResetUploadInfo() override {}
  void DisableExitCodeHook() override {}
};

class ScriptedEngine final : public ServerModeEngine, public ScheduleEngine {
 public:
  bool verbose = false;
  bool dead = false;
  bool slow_stop = false;
  bool slow_after_stop = false;
  bool late_request = false;
  std::map<std::string, std::string> users;
  std::map<std::string, std::string> profiles;
  std::string rows_file;

  // A reader asks this first of each request it takes; the worker asks it too, and never waits.
  bool ServerVerbose() const override {
    if (slow_after_stop && from_api_ && std::this_thread::get_id() != worker_)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (late_request && holding_ && std::this_thread::get_id() != holder_ && !late_arrived_) {
      late_arrived_ = true;
      WaitFor(late_released_);
    }
    return verbose;
  }
  bool IsDeadServer() const override { return dead; }
  void SetShutdown() override {
    shutdown_ = true;
    if (slow_stop) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The reader holds the queue here.
  void SetShutdownFromAPI() override {
    from_api_ = true;
    if (!late_request || !g_host_stop || holding_) return;
    holder_ = std::this_thread::get_id();
    holding_ = true;
    Print("driver", "holding the queue");
    WaitFor(late_arrived_);
    WaitFor(ending_);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker waits for it
    late_released_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // and the request behind it
  }
  void SetCancel(bool cancel) override { cancel_ = cancel; }
  bool AuthenticateUser(const char* uid, const char* pwd) override {
    const auto user = users.find(uid);
    return *pwd != '\0' && user != users.end() && user->second == pwd;
  }
  bool ChangeConnectParms(const char* uid, const char*) override {
    const std::lock_guard lock(connect_mutex_);
    Print("driver", ("connect as " + std::string(uid) + " from the next connect").c_str());
    return true;
  }

  void SetUIWaitingForServerReq() override {}
  void SetOutputLogUploadStart() override {}

  a_timestamp Now() override { return {}; }
  SleepResult SleepForSeconds(uint32_t) override {
    if (late_request && g_host_stop) {
      Print("driver", "stopping");
      WaitFor(holding_);
    }
    return shutdown() ? SleepResult::kShutdown : SleepResult::kSlept;
  }
  void DelayMilliseconds(uint32_t) override {}
  uint16_t SetDbsyncOptions(const a_string_parms&, DbsyncSyncCmd&) override { return 0; }
  bool ConnectLocal() override { return true; }
  void DisconnectLocal() override {}
  std::optional<std::string> ReadSyncProfile(const char* name, bool& missing) override {
    const auto profile = profiles.find(name);
    missing = profile == profiles.end();
    if (missing) return std::nullopt;
    return profile->second;
  }
  bool ScanLogPoll(bool, bool&, DbsyncSyncCmd&) override { return true; }
  bool RescanLog() override { return true; }
  bool SyncReadDnldFilePubs(std::string&) override { return false; }
  const VerbosityInfo& Verbosity() override { return verbosity_; }

  bool IsDatabaseConnected() override { return scenario_ != "offline" || db_up_; }
  bool AddSyncEvent(const char* type, uint32_t conn_id, uint64_t* rowId) override {
    *rowId = next_row_++;
    pending_.push_back("row " + std::to_string(*rowId) + " conn " + std::to_string(conn_id) + " " +
                       type);
    return true;
  }
  bool AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* value) override {
    pending_.push_back("parm " + std::to_string(rowId) + " " + std::to_string(parmId) + " " +
                       value);
    return true;
  }
  bool CommitSyncEvents() override {
    std::ofstream rows(rows_file, std::ios::app);
    for (const std::string& row : pending_) rows << row << '\n';
    pending_.clear();
    return static_cast<bool>(rows.flush());
  }

  // One synchronization as the remote user says. Returns its exit code; `restart` asks for a
  // restart.
  uint16_t Synchronize(const DbsyncSyncCmd& cmd, int pass, bool& restart) {
    const std::string user = cmd.user_name == nullptr ? "rc0" : cmd.user_name;
    scenario_ = user.substr(0, user.find('-'));
    restart = scenario_ == "restart" && pass == 0;
    SyncOutput::OutputMsg(DMT_MSG, 1000, "remote user of %1 bytes", std::to_string(user.size()));
    if (scenario_ == "forge")
      SyncOutput::OutputMsg(DMT_MSG, 1001, "first line\r\nSDabcd\r\n0\r\nlast line");
    if (scenario_ == "holdrestart" && pass == 0) {
      Print("driver", "holding");
      WaitFor(shutdown_);
      restart = true;
    }
    if (restart) return 0;
    SyncOutput::SetTitle("synchronizing");
    SyncOutput::SetProgress(5, 0);
    SyncOutput::SetProgress(1, 4);
    SyncOutput::SetProgress(9, 0);
    SyncOutput::SetProgressMsg("uploading");
    SyncOutput::OutputMsg(DMT_WARNING, 1002, "a warning");
    SyncOutput::TVConnect("localhost:2439", "tcpip");
    SyncOutput::UploadStart();
    SyncOutput::UploadSent(3, 2, 1);
    SyncOutput::UploadCommitted();
    db_up_ = true;
    SyncOutput::DownloadStart();
    SyncOutput::DownloadCommitted(7, 4);
    if (scenario_ == "hold") {
      Print("driver", "holding");
      while (!cancel_ && !shutdown()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Print("driver", cancel_ ? "cancelled" : "stopped");
      return 5;
    }
    return scenario_.rfind("rc", 0) == 0 && scenario_.size() > 2
               ? static_cast<uint16_t>(std::stoi(scenario_.substr(2)))
               : 0;
  }

  bool shutdown() const { return shutdown_ || g_host_stop; }
  bool from_api() const { return from_api_; }
  void StartRequest() { db_up_ = false; }
  // The worker is about to end the queue.
  void Ending() {
    ending_ = true;
    g_ending = true;
  }

 private:
  const std::thread::id worker_ = std::this_thread::get_id();
  std::atomic<bool> shutdown_ = false;
  std::atomic<bool> from_api_ = false;
  std::atomic<bool> cancel_ = false;
  std::atomic<bool> holding_ = false;
  mutable std::atomic<bool> late_arrived_ = false;
  std::atomic<bool> late_released_ = false;
  std::atomic<bool> ending_ = false;
  std::atomic<std::thread::id> holder_;
  std::mutex connect_mutex_;
  std::string scenario_;
  bool db_up_ = false;
  VerbosityInfo verbosity_;
  uint64_t next_row_ = 1;
  std::vector<std::string> pending_;
};

int Run(int argc, char** argv) {
  ScriptedEngine engine;
  DbsyncStartupCmd startup;
  startup.server_mode = true;
  startup.server_port = static_cast<uint32_t>(std::stoul(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--dead") {
      engine.dead = true;
    } else if (arg == "--slow-stop") {
      engine.slow_stop = true;
    } else if (arg == "--slow-after-stop") {
      engine.slow_after_stop = true;
    } else if (arg == "--late-request") {
      engine.late_request = true;
    } else if (arg == "--slow-accept") {
      g_slow_accept = true;
    } else if (arg == "--send-patience") {
      SyncServerSocket::SetSendPatience(std::chrono::milliseconds(std::stoul(next)));
      ++i;
    } else if (arg == "--verbose") {
      engine.verbose = true;
    } else if (arg == "--user" || arg == "--profile") {
      const size_t split = next.find(arg == "--user" ? ':' : '=');
      auto& map = arg == "--user" ? engine.users : engine.profiles;
      map[next.substr(0, split)] = next.substr(split + 1);
      ++i;
    } else if (arg == "--rows") {
      engine.rows_file = next;
      ++i;
    }
  }

  std::signal(SIGTERM, HostStop);
  if (engine.late_request) {
    // Every thread started from here on inherits the one processor.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 4;
  }
  OpenDefinitions definitions;
  QuietHooks hooks;
  SyncServerSchedule schedule(engine, hooks, definitions, startup, engine);
  bool abort = false;
  if (schedule.Init(nullptr, nullptr, abort, nullptr) != 0) return 1;
  if (engine.late_request) {
    // The accepter, and the readers it starts, keep the ordinary policy.
    const sched_param none{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0) return 4;
  }
  Print("driver", "listening");

  int run_rc = 0;
  uint16_t last_rc = 0;
  while (!engine.dead && !engine.shutdown() && !schedule.IsSyncListEmpty()) {
    ScheduledUpload* upload = nullptr;
    DbsyncSyncCmd* cmd = nullptr;
    bool rescan = false;
    engine.StartRequest();
    uint16_t rc = schedule.WaitForNextSync(upload, true, abort, last_rc, cmd, rescan);
    if (schedule.IsSyncListEmpty()) break;
    bool restarting = false;
    for (int pass = 0; rc == 0; ++pass) {
      bool restart = false;
      rc = engine.Synchronize(*cmd, pass, restart);
      if (!restart) break;
      schedule.RestartingSync();
      // As the engine's worker, a stop ends the run before the restarted pass: the request is
      // left to the shutdown, unended.
      restarting = engine.shutdown();
      if (restarting) break;
      rc = schedule.WaitForNextSync(upload, true, abort, last_rc, cmd, rescan);
    }
    if (restarting) break;
    SyncOutput::EndOfSync(rc);
    last_rc = rc;
    if (rc != 0) run_rc = rc;
    schedule.NextPublication(abort);
  }
  while (engine.dead && !engine.shutdown())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  engine.Ending();
  schedule.ShutDown();
  if (engine.from_api()) run_rc = 0;
  Print("driver", ("exit " + std::to_string(run_rc)).c_str());
  return run_rc;
}

}  // namespace
}  // namespace admintool::sync

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: server_mode_driver PORT [options]\n", stderr);
    return 2;
  }
  const a_dezudid_info info{[](const char* text) -> short { return std::puts(text) < 0; }};
  if (DEZudidInit(&info) != ADMINTOOL_OK) return 3;
  admintool::sync::SyncOutput::AllocOutputObj(
      admintool::sync::PrintError, admintool::sync::PrintWarning, admintool::sync::PrintLog,
      admintool::sync::PrintMessage, nullptr, nullptr, nullptr, false);
  const int rc = admintool::sync::Run(argc, argv);
  admintool::sync::SyncError::FreeSyncError();
  admintool::sync::SyncOutput::FreeOutputObj();
  DEZudidFini(nullptr);
  return rc;
}
