// Recording stand-ins for what the schedules and the upload selection ask of the engine, the hooks
// and the definitions: a clock that only the sleeps move, scripted hook answers and definitions
// built in memory.
#pragma once

#include <strings.h>

#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/connection_strings/keyword_tables.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync::test {

// The definitions: rows made by AddSubscription, stored options by name.
class FakeDefinitions final : public ScheduleDefinitions {
 public:
  // Ids count from 1 in the order of adding. The returned reference stays valid while more rows
  // are added, because a deque does not move its elements when it grows at the end, but not across
  // ReloadSyncInfo.
  SyssyncRow& AddSubscription(const std::string& sub, const std::string& pub,
                              const std::string& user, uint32_t pid, SyncType type = ST_LOGSCAN) {
    SyssyncRow& row = rows_.emplace_back();
    row._subName = Keep(sub);
    row._pubName = Keep(pub);
    row._siteName = Keep(user);
    row._pid = pid;
    row._syncId = static_cast<uint32_t>(rows_.size());
    row._syncType = type;
    row._progress = row._created = 1000;
    return row;
  }

  // Names must match exactly here, while InferSubscription ignores case.
  SyssyncRow* GetSubscription(const char* subName) override {
    for (SyssyncRow& row : rows_) {
      if (strcmp(row._subName, subName) == 0) return &row;
    }
    return nullptr;
  }
  // A null name matches any row, and among several matches the first one added wins. The last
  // argument has no influence.
  SyssyncRow* InferSubscription(const char* pubName, const char* tvUser, bool) override {
    for (SyssyncRow& row : rows_) {
      if (pubName && strcasecmp(row._pubName, pubName) != 0) continue;
      if (tvUser && strcasecmp(row._siteName, tvUser) != 0) continue;
      return &row;
    }
    return nullptr;
  }
  void GetSiteOption(const SyssyncRow* sub, const char** subscription, const char** pub,
                     const char** user) override {
    *subscription = Find(subOptions, sub->_subName);
    *pub = Find(pubOptions, sub->_pubName);
    *user = Find(userOptions, sub->_siteName);
  }
  void GetServerConnect(const SyssyncRow*, ServerConnectInfo* info) override { *info = server; }
  a_date GetLoadedTime() override { return loadedTime; }
  bool SchemaChangedFromLog() override { return schemaChanged; }
  // Pointers to rows obtained earlier are invalid afterwards, so a caller must look its
  // subscriptions up again. If dropOnReload names one, it is renamed first, and a lookup by its
  // old name then returns null.
  bool ReloadSyncInfo() override {
    ++reloads;
    if (dropOnReload) {
      for (SyssyncRow& row : rows_) {
        if (strcmp(dropOnReload, row._subName) == 0) row._subName = Keep("gone");
      }
    }
    // The rows move, as a reload that finds another number of rows moves them.
    rows_ = std::deque<SyssyncRow>(std::make_move_iterator(rows_.begin()),
                                   std::make_move_iterator(rows_.end()));
    return true;
  }
  int GetErrorAsExitCode() override { return 0; }

  std::map<std::string, std::string> subOptions, pubOptions, userOptions;
  ServerConnectInfo server;
  a_date loadedTime = 0;
  bool schemaChanged = false;
  int reloads = 0;
  const char* dropOnReload = nullptr;
  std::deque<SyssyncRow> rows_;

 private:
  // Texts live in a deque so that the pointers stored in the rows survive later additions. A
  // vector could move its strings, and a short string keeps its characters inside the object.
  char* Keep(const std::string& text) { return texts_.emplace_back(text).data(); }
  static const char* Find(const std::map<std::string, std::string>& map, const char* key) {
    // A null name is looked up as the empty string, since a std::string cannot be built from null.
    auto it = map.find(key ? key : "");
    return it == map.end() ? nullptr : it->second.c_str();
  }
  std::deque<std::string> texts_;
};

// A clock that stands still until the schedule sleeps.
class FakeEngine final : public ScheduleEngine {
 public:
  a_timestamp Now() override { return now; }
  // The request is recorded even if the sleep is cut short. A scripted answer other than kSlept
  // returns at once and leaves the clock alone; kSlept, or an empty script, moves it.
  SleepResult SleepForSeconds(uint32_t seconds) override {
    sleeps.push_back(seconds);
    if (!sleepAnswers.empty()) {
      SleepResult answer = sleepAnswers.front();
      sleepAnswers.pop_front();
      if (answer != SleepResult::kSlept) return answer;
    }
    Advance(seconds);
    return SleepResult::kSlept;
  }
  void DelayMilliseconds(uint32_t milliseconds) override {
    Advance(0);
    // The seconds field counts microseconds within a minute. From 0, a delay of 90500 ms gives
    // 90'500'000; one round of the loop leaves 30'500'000 and adds a minute to date. Longer delays
    // need more rounds.
    now.seconds += milliseconds * 1000;
    while (now.seconds >= 60'000'000) {
      now.seconds -= 60'000'000;
      ++now.date;
    }
  }
  uint16_t SetDbsyncOptions(const a_string_parms& options, DbsyncSyncCmd&) override {
    appliedOptions = options;
    return 0;
  }
  bool ConnectLocal() override {
    ++connects;
    return true;
  }
  void DisconnectLocal() override { ++disconnects; }
  std::optional<std::string> ReadSyncProfile(const char*, bool& missing) override {
    missing = !profile;
    ++profileReads;
    return profile;
  }
  // The poll is recorded and takes its time even when it is set to fail. With stopAfterPolls at 0
  // it does not ask to stop.
  bool ScanLogPoll(bool firstPoll, bool& stop, DbsyncSyncCmd&) override {
    polls.push_back(firstPoll);
    Advance(pollSeconds);
    if (stopAfterPolls && polls.size() >= stopAfterPolls) stop = true;
    return !failPoll;
  }
  bool RescanLog() override {
    ++rescans;
    return true;
  }
  bool SyncReadDnldFilePubs(std::string& pubNames) override {
    pubNames = dnldFilePubs;
    return true;
  }
  const VerbosityInfo& Verbosity() override { return verbosity; }

  // date counts minutes. Advancing {1'000'000, 40'000'000} by 90 seconds adds one minute and
  // 30'000'000, which makes 70'000'000 and carries once more, to {1'000'002, 10'000'000}. One
  // carry is enough, as both parts are below a minute.
  void Advance(uint32_t seconds) {
    now.date += seconds / 60;
    now.seconds += (seconds % 60) * 1'000'000;
    if (now.seconds >= 60'000'000) {
      now.seconds -= 60'000'000;
      ++now.date;
    }
  }

  a_timestamp now{1'000'000, 0};
  std::vector<uint32_t> sleeps;
  std::deque<SleepResult> sleepAnswers;
  std::vector<bool> polls;
  uint32_t pollSeconds = 0;
  size_t stopAfterPolls = 0;
  bool failPoll = false;
  int connects = 0, disconnects = 0, rescans = 0, profileReads = 0;
  std::optional<std::string> profile;
  std::string dnldFilePubs;
  a_string_parms appliedOptions;
  VerbosityInfo verbosity;
};

// Records the calls in order; the delay hook answers from a script.
class FakeHooks final : public ScheduleHooks {
 public:
  uint16_t CallAbortHook(bool& abort) override {
    journal.push_back("abort");
    abort = abortNow;
    return 0;
  }
  bool CallDelayHook(uint32_t& delay, uint32_t& maxDelay) override {
    journal.push_back("delay");
    delay = nextDelay;
    maxDelay = maxTotalDelay;
    return true;
  }
  bool GenericCallHook(const char* name, const char* entry,
                       std::optional<std::string>& result) override {
    // Name and entry are joined with a colon, so a test can check from the journal which hook ran,
    // with what entry and in which order.
    journal.push_back(std::string(name) + ":" + entry);
    result = hookOptions;
    return true;
  }
  void SetUploadInfo(ScheduledUpload*, DbsyncSyncCmd*, a_string_parms*) override {
    journal.push_back("upload info");
  }
  void ResetUploadInfo() override { journal.push_back("upload info reset"); }
  void DisableExitCodeHook() override { journal.push_back("no exit hook"); }

  std::vector<std::string> journal;
  bool abortNow = false;
  uint32_t nextDelay = 0;
  uint32_t maxTotalDelay = 0;
  std::optional<std::string> hookOptions;
};

// Starts the library and the message hub, and records what is reported.
class ScheduleTest : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    // The hub gets one recorder per kind of output, so a test can check whether a text came as an
    // error, a warning, a log line or a message.
    SyncOutput::AllocOutputObj(errors.callback(), warnings.callback(), logs.callback(),
                               messages.callback(), nullptr, nullptr, nullptr, true);
  }
  // The hub is freed here, while the recorders behind its callbacks still exist; they go only with
  // the fixture itself.
  void TearDown() override {
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  }
  static bool Contains(const admintool::test::MessageRecorder& recorder, const char* text) {
    return recorder.text().find(text) != std::string::npos;
  }

  admintool::test::MessageRecorder errors, warnings, logs, messages;
  FakeDefinitions defs;
  FakeEngine engine;
  FakeHooks hooks;
};

}  // namespace admintool::sync::test
