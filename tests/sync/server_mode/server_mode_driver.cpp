// Runs the server-mode schedule with a worker of its own, for socket clients in tests.
//
//   server_mode_driver PORT [--dead] [--verbose] [--user UID:PWD]... [--profile NAME=OPTIONS]...
//                      [--rows FILE]
//
// The worker stands in for the engine's: it takes each request from the schedule and plays a
// synchronization that the request's options describe (name=value;...):
//   rc=N         the exit code (default 0)
//   hold=1       wait until the request is cancelled or the worker is stopped (exit code 5)
//   restart=1    run the synchronization twice, restarting it after the first pass
//   forge=1      send a message whose text holds CR LF and what looks like an event
//   offline=1    the local database is connected only from the download on
//   uploads=2    two upload definitions
//   schedule=X   a Schedule extended option
// Every synchronization reports the byte count of its option text, then its milestones. Every
// message goes to standard output, one line each; committed event rows go to the rows file.
#include <admintool/library.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/client/sync_error.h"
#include "sync/client/sync_output.h"
#include "sync/server_mode/server_engine.h"
#include "sync/server_mode/server_schedule.h"

namespace admintool::sync {
namespace {

std::mutex g_print;

void Print(const char* kind, const char* text) {
  const std::lock_guard lock(g_print);
  std::printf("%s: %s\n", kind, text == nullptr ? "(null)" : text);
  std::fflush(stdout);
}

short PrintError(const char* text) { return Print("error", text), 0; }
short PrintWarning(const char* text) { return Print("warning", text), 0; }
short PrintMessage(const char* text) { return Print("msg", text), 0; }
short PrintLog(const char* text) { return Print("log", text), 0; }

using Options = std::map<std::string, std::string>;

Options ParseOptions(const std::string& text) {
  Options options;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const size_t equals = item.find('=');
    if (equals != std::string::npos) options[item.substr(0, equals)] = item.substr(equals + 1);
    at = end + 1;
  }
  return options;
}

class ScriptedUpload final : public ScheduledUpload {
 public:
  uint32_t GetSubscriptionCnt() const override { return 1; }
  bool GetFirstSubscription(SyssyncRow** subscription) override {
    *subscription = nullptr;
    return false;
  }
  bool GetNextSubscription(SyssyncRow** subscription) override {
    *subscription = nullptr;
    return false;
  }
  const char* GetTVUser() const override { return "rem1"; }
  const char* GetPubNames() const override { return "p1"; }
  const char* GetSubNames() const override { return nullptr; }
  void* GetUserData() const override { return data_; }
  void SetUserData(void* data) override { data_ = data; }
  uint32_t GetEstRowCnt() const override { return 0; }

 private:
  void* data_ = nullptr;
};

class ScriptedEngine final : public ServerModeEngine {
 public:
  bool verbose = false;
  bool dead = false;
  std::map<std::string, std::string> users;
  std::map<std::string, std::string> profiles;
  std::string rows_file;

  bool ServerVerbose() const override { return verbose; }
  bool IsDeadServer() const override { return dead; }
  void SetShutdown() override { shutdown_ = true; }
  void SetShutdownFromAPI() override { from_api_ = true; }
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

  bool SleepForSeconds(uint32_t) override { return !shutdown_; }
  void SetUIWaitingForServerReq() override {}
  void SetOutputLogUploadStart() override {}

  uint16_t ParseRequestOptions(const ServerRequest& request, DbsyncSyncCmd*& syncCmd) override {
    std::string text;
    if (request.profile != nullptr) {
      const auto profile = profiles.find(request.profile);
      if (profile == profiles.end()) {
        SyncOutput::OutputMsg(DMT_ERROR, 1366, "The profile %1 does not exist.", request.profile);
        return 1;
      }
      text = profile->second + ";";
    }
    if (request.options != nullptr) text += request.options;
    options_ = ParseOptions(text);
    options_bytes_ = request.options == nullptr ? 0 : std::strlen(request.options);
    cmd_ = DbsyncSyncCmd();
    cmd_.upload_defs = options_["uploads"] == "2" ? uploads_ : nullptr;
    syncCmd = &cmd_;
    return 0;
  }
  uint16_t PrepareRequestUpload(bool, DbsyncSyncCmd&, ScheduledUpload*& upLd,
                                a_string_parms*& extOpts, bool& abort) override {
    upLd = &upload_;
    extOpts = nullptr;
    abort = false;
    return 0;
  }
  bool ScheduleOptionGiven() override { return options_.count("schedule") != 0; }
  void RequestFinished() override {}

  bool IsDatabaseConnected() override { return options_["offline"] != "1" || db_up_; }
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

  // One synchronization as the options say. Returns its exit code; `restart` asks for a restart.
  uint16_t Synchronize(int pass, bool& restart) {
    restart = options_["restart"] == "1" && pass == 0;
    SyncOutput::OutputMsg(DMT_MSG, 1000, "options of %1 bytes", std::to_string(options_bytes_));
    if (options_["forge"] == "1")
      SyncOutput::OutputMsg(DMT_MSG, 1001, "first line\r\nSDabcd\r\n0\r\nlast line");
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
    if (options_["hold"] == "1") {
      Print("driver", "holding");
      while (!cancel_ && !shutdown_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Print("driver", cancel_ ? "cancelled" : "stopped");
      return 5;
    }
    return static_cast<uint16_t>(std::stoi(options_.count("rc") ? options_["rc"] : "0"));
  }

  bool shutdown() const { return shutdown_; }
  bool from_api() const { return from_api_; }
  void StartRequest() { db_up_ = false; }

 private:
  std::atomic<bool> shutdown_ = false;
  std::atomic<bool> from_api_ = false;
  std::atomic<bool> cancel_ = false;
  std::mutex connect_mutex_;
  Options options_;
  size_t options_bytes_ = 0;
  bool db_up_ = false;
  DbsyncSyncCmd cmd_;
  a_syncpub uploads_[2] = {{&uploads_[1], nullptr, nullptr, nullptr},
                           {nullptr, nullptr, nullptr, nullptr}};
  ScriptedUpload upload_;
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

  SyncServerSchedule schedule(&engine, &startup);
  bool abort = false;
  if (schedule.Init(nullptr, nullptr, abort, nullptr) != 0) return 1;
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
    for (int pass = 0; rc == 0; ++pass) {
      bool restart = false;
      rc = engine.Synchronize(pass, restart);
      if (!restart) break;
      schedule.RestartingSync();
      rc = schedule.WaitForNextSync(upload, true, abort, last_rc, cmd, rescan);
    }
    SyncOutput::EndOfSync(rc);
    last_rc = rc;
    if (rc != 0) run_rc = rc;
    schedule.NextPublication(abort);
  }
  while (engine.dead && engine.SleepForSeconds(0))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
