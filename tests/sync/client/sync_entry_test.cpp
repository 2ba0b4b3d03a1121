// The entry of the synchronization client: the version check, the banner, the command-line echo
// with its masking, the message pump and the worker's sleep, and calls that run one at a time.
#include "sync/client/entry/sync_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"
#include "sync/client/engine/dbsync_main.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

using admintool::test::MessageRecorder;
using namespace std::chrono_literals;

// ---- A scripted host: what its message-queue routine answers, call by call ----

std::atomic<int> g_calls{0};
std::atomic<int> g_answer_call{0};  // the call that answers g_answer
std::atomic<short> g_answer{1};
std::atomic<int> g_hold_after{0};  // calls past this one wait until the worker is done
std::atomic<a_sleep_parms*> g_sleep{nullptr};
std::atomic<bool> g_worker_done{false};

template <typename Condition>
void WaitFor(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!condition() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
}

// Counts only while the worker sleeps, and holds the calls after the interesting one, so that
// the count the worker sees when it wakes is exact.
short ScriptedQueue(uint32_t /*wait_ms*/) {
  WaitFor([] {
    a_sleep_parms* sleep = g_sleep.load();
    return g_worker_done.load() || (sleep != nullptr && sleep->sleep_secs.load() > 0);
  });
  const int call = g_calls.load() + 1;
  if (call > g_hold_after.load()) WaitFor([] { return g_worker_done.load(); });
  g_calls = call;
  return call == g_answer_call.load() ? g_answer.load() : short{1};
}

struct SleepOutcome {
  int result = -1;
  int calls_at_wake = -1;
};
SleepOutcome g_outcome;
std::atomic<int32_t> g_sleep_seconds{3};

void SleepingWorker(a_main_parms& parms) {
  DbsyncMain engine;
  engine.AttachToEntry(parms);
  g_sleep = parms.sleep_parms;
  g_outcome.result = engine.SleepForSeconds(g_sleep_seconds.load());
  g_outcome.calls_at_wake = g_calls.load();
  parms.ret = static_cast<uint16_t>(40 + g_outcome.result);
  g_worker_done = true;
  parms.main_done_bool = true;
}

// Two synchronization requests while the worker is busy, then two sleeps: the first ends at once,
// the second lasts its whole time.
std::atomic<int> g_requests_left{0};
std::atomic<bool> g_requests_pumped{false};
std::atomic<int> g_first_sleep{-1};
short RequestingQueue(uint32_t wait_ms) {
  if (g_requests_left.load() > 0) {
    --g_requests_left;
    return 2;
  }
  g_requests_pumped = true;  // the pump has taken both answers
  return ScriptedQueue(wait_ms);
}

void WorkerSleepingTwiceAfterRequests(a_main_parms& parms) {
  DbsyncMain engine;
  engine.AttachToEntry(parms);
  g_sleep = parms.sleep_parms;
  WaitFor([] { return g_requests_pumped.load(); });
  g_first_sleep = engine.SleepForSeconds(3);
  g_outcome.result = engine.SleepForSeconds(2);
  g_outcome.calls_at_wake = g_calls.load();
  parms.ret = 0;
  g_worker_done = true;
  parms.main_done_bool = true;
}

std::vector<uint32_t> g_statuses;
uint32_t g_reported_version = 1;
short RecordStatus(uint32_t code, void* data, uint32_t length) {
  g_statuses.push_back(code);
  if (code == SYNC_STATUS_VERSION && length == sizeof(a_version_info)) {
    g_reported_version = static_cast<a_version_info*>(data)->version;
  }
  return 1;
}

uint32_t g_init_log_file_size = 0;

void QuickWorker(a_main_parms& parms) {
  g_init_log_file_size = parms.init_log_file_size;
  parms.ret = 0;
  parms.main_done_bool = true;
}

class Entry : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    g_calls = 0;
    g_answer_call = 0;
    g_answer = 1;
    g_hold_after = 1000;
    g_sleep = nullptr;
    g_worker_done = false;
    g_outcome = {};
    record_.version = ADMINTOOL_SYNC_VERSION;
    record_.errorrtn = errors_.callback();
    record_.msgrtn = messages_.callback();
    record_.logrtn = messages_.callback();
    record_.warningrtn = messages_.callback();
  }

  bool Contains(const std::string& text) const {
    return messages_.text().find(text) != std::string::npos;
  }

  a_sync_db record_{};
  MessageRecorder errors_, messages_;
};

TEST_F(Entry, WrongVersionReturnsAtOnceWithOnlyTheVersionMessage) {
  record_.version = 15000;
  EXPECT_EQ(RunSyncEntry(&record_, QuickWorker), 1);
  EXPECT_EQ(errors_.messages().size(), 1u);
  EXPECT_TRUE(messages_.messages().empty());
  EXPECT_EQ(record_.msgqueuertn, nullptr);
}

TEST_F(Entry, StoresTheDefaultQueueRoutineAndPrintsTheBanner) {
  g_statuses.clear();
  record_.status_rtn = RecordStatus;
  EXPECT_EQ(RunSyncEntry(&record_, QuickWorker), 0);
  EXPECT_EQ(g_statuses, std::vector<uint32_t>{SYNC_STATUS_VERSION});
  EXPECT_EQ(g_reported_version, 0u);
  EXPECT_TRUE(Contains("Administration tools for Quendra databases."));
  EXPECT_EQ(record_.msgqueuertn, DefMsgQueueRtn);
  EXPECT_TRUE(Contains("Synchronization Client"));
  EXPECT_TRUE(Contains("Operating system: "));
  EXPECT_TRUE(Contains("Processor architecture of this program: "));
  EXPECT_FALSE(Contains("Argument 1"));  // not verbose
  EXPECT_TRUE(errors_.messages().empty());

  EXPECT_EQ(g_init_log_file_size, 0u);  // no log file named

  // No worker runs now: nothing is left to wait for.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DefMsgQueueRtn(60000), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(Entry, TheLogFileSizeAtStartIsHandedToTheWorker) {
  admintool::test::TempDir dir;
  const std::string log = dir / "run.log";
  std::ofstream(log) << std::string(1234, 'l');
  record_.log_file_name = const_cast<char*>(log.c_str());
  EXPECT_EQ(RunSyncEntry(&record_, QuickWorker), 0);
  EXPECT_EQ(g_init_log_file_size, 1234u);

  std::filesystem::resize_file(log, uint64_t{5} << 30);  // sparse: beyond 32 bits
  EXPECT_EQ(RunSyncEntry(&record_, QuickWorker), 0);
  EXPECT_EQ(g_init_log_file_size, UINT32_MAX);

  const std::string missing = dir / "missing.log";
  record_.log_file_name = const_cast<char*>(missing.c_str());
  EXPECT_EQ(RunSyncEntry(&record_, QuickWorker), 0);
  EXPECT_EQ(g_init_log_file_size, 0u);
}

// ---- The command-line echo ----

std::vector<std::string> Echo(std::vector<std::string> arguments, bool hide_conn_str,
                              bool hide_tv_pwd) {
  MessageRecorder recorder;
  SyncOutput::AllocOutputObj(nullptr, nullptr, nullptr, recorder.callback(), nullptr, nullptr,
                             nullptr, false);
  std::vector<char*> argv{const_cast<char*>("dbtvsync")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  a_sync_db record{};
  record.argv = argv.data();
  record.hide_conn_str = hide_conn_str;
  record.hide_tv_pwd = hide_tv_pwd;
  EchoCommandLine(record);
  SyncOutput::FreeOutputObj();
  return recorder.messages();
}

TEST_F(Entry, EchoMasksSecretsAsTheHideOptionsSay) {
  const std::vector<std::string> arguments{"-c", "uid=dba;x=1", "-mp", "p", "-ek", "k"};
  struct Case {
    bool hide_conn_str, hide_tv_pwd;
    std::vector<std::string> shown;
  } cases[] = {
      {true, true, {"-c", "***********", "-mp", "*", "-ek", "*"}},
      {false, false, {"-c", "uid=dba;x=1", "-mp", "p", "-ek", "*"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = Echo(arguments, c.hide_conn_str, c.hide_tv_pwd);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(lines[i], "Argument " + std::to_string(i + 1) + ": " + c.shown[i]);
    }
  }
}

TEST_F(Entry, EchoMasksPasswordsInsideExtendedOptionsAndAuthenticationParameters) {
  const std::vector<std::string> lines =
      Echo({"-e", "sv=v1;MP=secret;http_password=hp", "-ap", "a,b", "-v", "-c", "x"}, false, true);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "Argument 2: sv=v1;MP=******;http_password=**");
  EXPECT_EQ(lines[3], "Argument 4: ***");
  EXPECT_EQ(lines[6], "Argument 7: x");

  const std::vector<std::string> clear = Echo({"-e", "MP=secret", "-ap", "a,b"}, false, false);
  EXPECT_EQ(clear[1], "Argument 2: MP=secret");
  EXPECT_EQ(clear[3], "Argument 4: a,b");
}

TEST_F(Entry, EchoSplitsALongArgumentIntoIndentedLines) {
  const std::string long_value(300, 'v');
  std::vector<std::string> lines = Echo({long_value, "-c", "second"}, false, false);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Argument 1: ");
  EXPECT_EQ(lines[1], std::string(8, ' ') + std::string(247, 'v'));
  EXPECT_EQ(lines[2], std::string(8, ' ') + std::string(53, 'v'));
  EXPECT_EQ(lines[4], "Argument 3: second");

  // A long connection string under hide_conn_str shows only stars.
  lines = Echo({"-c", long_value}, true, false);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], std::string(8, ' ') + std::string(247, '*'));
}

// ---- The pump and the worker's sleep ----

TEST_F(Entry, AWorkerSleepingThreeSecondsWakesAfterThirtyThreeCalls) {
  record_.msgqueuertn = ScriptedQueue;
  g_sleep_seconds = 3;
  g_hold_after = 33;
  EXPECT_EQ(RunSyncEntry(&record_, SleepingWorker), 41);
  EXPECT_EQ(g_outcome.result, 1);
  EXPECT_EQ(g_outcome.calls_at_wake, 33);
  EXPECT_FALSE(Contains("stopped before"));
}

TEST_F(Entry, ASynchronizationRequestWakesTheWorkerAtOnce) {
  record_.msgqueuertn = ScriptedQueue;
  g_sleep_seconds = 3;
  g_answer_call = 5;
  g_answer = 2;
  g_hold_after = 5;
  EXPECT_EQ(RunSyncEntry(&record_, SleepingWorker), 42);
  EXPECT_EQ(g_outcome.result, 2);
  EXPECT_EQ(g_outcome.calls_at_wake, 5);
}

// Each request ends one sleep: the pump ends a sleep only while it runs, and a request that comes
// while the worker is busy is kept for the next sleep by its flag, however many came.
TEST_F(Entry, RequestsWhileTheWorkerIsBusyEndOnlyItsNextSleep) {
  record_.msgqueuertn = RequestingQueue;
  g_requests_left = 2;
  g_requests_pumped = false;
  g_first_sleep = -1;
  g_hold_after = 22;
  EXPECT_EQ(RunSyncEntry(&record_, WorkerSleepingTwiceAfterRequests), 0);
  EXPECT_EQ(g_first_sleep.load(), 2);
  EXPECT_EQ(g_outcome.result, 1);
  EXPECT_EQ(g_outcome.calls_at_wake, 22);  // two seconds of the pump's ticks
}

TEST_F(Entry, AHostStopEndsTheSleepAndTheEntryReportsTheEarlyStop) {
  record_.msgqueuertn = ScriptedQueue;
  g_sleep_seconds = 30;
  g_answer_call = 3;
  g_answer = 0;
  EXPECT_EQ(RunSyncEntry(&record_, SleepingWorker), 40);
  EXPECT_EQ(g_outcome.result, 0);
  EXPECT_TRUE(Contains("stopped before its work was done"));
}

// ---- The default routine's wait ends with the worker ----

constexpr uint32_t kLongWaitMs = 60000;
std::atomic<int> g_pump_calls{0};
std::atomic<bool> g_pump_waiting{false};
std::atomic<bool> g_other_waiting{false};

short PumpThroughDefault(uint32_t /*wait_ms*/) {
  ++g_pump_calls;
  g_pump_waiting = true;
  return DefMsgQueueRtn(kLongWaitMs);
}

// Ends once the pump and the other waiter have begun their waits (or are about to: a wait that
// begins after the end must return as promptly).
void WorkerEndingDuringTheWaits(a_main_parms& parms) {
  WaitFor([] { return g_pump_waiting.load() && g_other_waiting.load(); });
  parms.ret = 0;
  parms.main_done_bool = true;
}

TEST_F(Entry, WaitsThroughTheDefaultRoutineEndWhenTheWorkerEnds) {
  record_.msgqueuertn = PumpThroughDefault;
  std::atomic<bool> other_returned{false};
  std::thread other([&] {
    WaitFor([] { return g_pump_waiting.load(); });
    g_other_waiting = true;
    EXPECT_EQ(DefMsgQueueRtn(kLongWaitMs), 1);
    other_returned = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunSyncEntry(&record_, WorkerEndingDuringTheWaits), 0);
  other.join();
  // Far below the minute that each wait asked for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_TRUE(other_returned.load());
  EXPECT_EQ(g_pump_calls.load(), 1);
  EXPECT_FALSE(Contains("stopped before"));
}

// ---- One call at a time ----

std::atomic<int> g_running{0};
std::atomic<int> g_most_running{0};

void OverlapWorker(a_main_parms& parms) {
  const int now = ++g_running;
  int most = g_most_running.load();
  while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
  }
  std::this_thread::sleep_for(50ms);
  --g_running;
  parms.ret = 0;
  parms.main_done_bool = true;
}

short QuickQueue(uint32_t /*wait_ms*/) {
  std::this_thread::sleep_for(1ms);
  return 1;
}

TEST_F(Entry, CallsFromSeveralThreadsRunOneAtATime) {
  record_.msgqueuertn = QuickQueue;
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      a_sync_db record = record_;
      if (RunSyncEntry(&record, OverlapWorker) != 0) ++failures;
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(g_most_running.load(), 1);
}

}  // namespace
}  // namespace admintool::sync
