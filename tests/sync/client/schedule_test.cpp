// The command-line schedule: when the Schedule option places synchronizations, how the schedule
// waits and hovers, the delay and abort hooks, profiles that change, and the option texts.
#include "sync/client/schedule/util_schedule.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "config/connection_strings/keyword_slots.h"
#include "locale/datetime/date.h"
#include "schedule_fakes.h"

namespace admintool::sync::test {
namespace {

constexpr a_date kNever = 0xFFFFFFFF;

class Schedules : public ScheduleTest {
 protected:
  void SetUp() override {
    ScheduleTest::SetUp();
    engine.now = {jday(3, 2, 2026) + 9 * 60, 0};  // a Monday, 09:00
    start = engine.now.date;
    defs.AddSubscription("s1", "p1", "amy", 1);
    defs.AddSubscription("s2", "p2", "amy", 2);
  }

  // One upload definition per publication name, with its own options.
  void Define(const char* pub, const char* ext = nullptr) {
    a_syncpub& def = uploadDefs.emplace_back();
    def.pub_name = Keep(pub);
    def.ext_opt = ext ? Keep(ext) : nullptr;
    if (uploadDefs.size() > 1) uploadDefs[uploadDefs.size() - 2].next = &def;
    cmd.upload_defs = &uploadDefs.front();
  }
  char* Keep(const char* text) { return texts.emplace_back(text).data(); }

  uint16_t Start() {
    schedule = std::make_unique<SyncUtilSchedule>(engine, hooks, defs, startup);
    if (random) schedule->SetRandomSource([this] { return *random; });
    bool abort = false;
    return schedule->Init(nullptr, nullptr, abort, &cmd);
  }

  struct Next {
    uint16_t rc;
    ScheduledUpload* upload;
    bool rescan;
  };
  Next Wait(bool reload = true) {
    ScheduledUpload* upload = nullptr;
    bool abort = false;
    bool rescan = false;
    uint16_t last_rc = 0;
    DbsyncSyncCmd* used = nullptr;
    const uint16_t rc = schedule->WaitForNextSync(upload, reload, abort, last_rc, used, rescan);
    return {rc, upload, rescan};
  }
  // The synchronization that Wait handed out starts now and takes `seconds`.
  void Run(uint32_t seconds) {
    schedule->BeginningSync();
    engine.Advance(seconds);
    bool abort = false;
    ASSERT_EQ(schedule->NextPublication(abort), 0);
  }
  // The head entry's minute relative to the start, or kNever.
  int64_t HeadAt() const {
    const ScheduleItem& head = schedule->Entries().front();
    if (head._time.date == kNever) return kNever;
    return head._time.date == 0 ? -1 : int64_t{head._time.date} - start;
  }

  DbsyncSyncCmd cmd;
  DbsyncStartupCmd startup;
  std::deque<a_syncpub> uploadDefs;
  std::deque<std::string> texts;
  std::unique_ptr<SyncUtilSchedule> schedule;
  std::optional<uint32_t> random;
  a_date start = 0;
};

// Where the Schedule option puts the first synchronization and the next one, when the first runs
// for five minutes; in minutes from the start (a Monday, 09:00). -1 is "at once".
TEST_F(Schedules, ScheduleTextsPlaceSynchronizations) {
  constexpr int64_t kNone = -2;  // the upload leaves the list
  struct Case {
    const char* options;
    std::optional<uint32_t> random;
    int64_t first;
    bool firstHasSchedOp;
    int64_t second;
  } cases[] = {
      {"", std::nullopt, -1, false, kNone},
      // Periods count from each start, the one at start-up too, which the next one follows...
      {"sch=EVERY:00:30", std::nullopt, -1, true, 30},
      {"sch=EVERY:01:30", std::nullopt, -1, true, 90},
      // ...or, without the synchronization at start-up, from the start of the run and each end.
      {"sch=EVERY:00:30;NSS=YES", std::nullopt, 30, true, 65},
      {"sch=INFINITE", std::nullopt, -1, true, kNever},
      {"sch=EVERY:00:30;ISC=YES", std::nullopt, -1, false, kNone},
      // A minute drawn inside today's window 10:00 to 11:00, then inside tomorrow's: never again
      // before the current window has ended.
      {"sch=EVERYDAY@10:00-11:00", 0u, 60, true, 24 * 60 + 60},
      {"sch=EVERYDAY@10:00-11:00", 2147483647u, 120, true, 24 * 60 + 120},
      {"sch=EVERYDAY@10:00-11:00", 1073741824u, 90, true, 24 * 60 + 90},
      {"sch=WEEKDAY@08:00-17:00", 0u, 0, true, 24 * 60 - 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    engine.now = {start, 0};
    cmd = {};
    cmd.extended_options = c.options;
    random = c.random;
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(schedule->Entries().size(), 1u);
    EXPECT_EQ(HeadAt(), c.first);
    EXPECT_EQ(schedule->Entries().front()._hasSchedOp, c.firstHasSchedOp);
    EXPECT_EQ(schedule->DoneAfterThisSync(), !c.firstHasSchedOp);

    const Next next = Wait(false);
    ASSERT_EQ(next.rc, 0);
    ASSERT_NE(next.upload, nullptr);
    EXPECT_EQ(int64_t{engine.now.date} - start, std::max<int64_t>(c.first, 0));
    Run(5 * 60);
    if (c.second == kNone) {
      EXPECT_TRUE(schedule->IsSyncListEmpty());
      EXPECT_EQ(Wait().rc, 1);
    } else {
      ASSERT_EQ(schedule->Entries().size(), 1u);
      EXPECT_EQ(HeadAt(), c.second);
    }
  }
}

TEST_F(Schedules, WithoutScheduleEveryUploadRunsOnceInOrder) {
  Define("p1");
  Define("p2");
  ASSERT_EQ(Start(), 0);
  Next first = Wait(false);
  ASSERT_EQ(first.rc, 0);
  EXPECT_STREQ(first.upload->GetPubNames(), "p1");
  EXPECT_FALSE(schedule->DoneAfterThisSync());
  Run(10);
  Next second = Wait();
  EXPECT_STREQ(second.upload->GetPubNames(), "p2");
  EXPECT_TRUE(schedule->DoneAfterThisSync());
  Run(10);
  EXPECT_EQ(Wait().rc, 1);
  EXPECT_EQ(hooks.journal.back(), "no exit hook");
  EXPECT_TRUE(engine.sleeps.empty());
}

TEST_F(Schedules, WaitsInStepsAndEndsOnRequestOrShutdown) {
  cmd.extended_options = "sch=EVERY:00:30";
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  Run(0);
  const Next next = Wait();
  ASSERT_EQ(next.rc, 0);
  // 30 minutes in steps of at most 300 seconds, the local database released meanwhile.
  EXPECT_EQ(engine.sleeps, (std::vector<uint32_t>{300, 300, 300, 300, 300, 300}));
  EXPECT_EQ(engine.now.date, start + 30);
  EXPECT_EQ(engine.disconnects, 1);
  EXPECT_TRUE(Contains(messages, "(1070)"));

  // The host asks for a synchronization now: the wait ends at once.
  Run(0);
  engine.sleeps.clear();
  engine.sleepAnswers = {SleepResult::kSlept, SleepResult::kSyncNow};
  EXPECT_EQ(Wait().rc, 0);
  EXPECT_EQ(engine.sleeps.size(), 2u);

  // A stop while idle ends the run without a failure code, and with no upload.
  Run(0);
  engine.sleepAnswers = {SleepResult::kShutdown};
  const Next stopped = Wait();
  EXPECT_EQ(stopped.rc, 0);
  EXPECT_EQ(stopped.upload, nullptr);
}

// The last part of a second before a synchronization is no sleep, but the host is still heard in
// it: a stop ends the wait without the synchronization, and a call for one is taken by this wait
// rather than left to end the next wait at once.
TEST_F(Schedules, TheLastPartOfASecondStillHearsTheHost) {
  cmd.extended_options = "sch=EVERY:00:30";
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  for (const SleepResult answer : {SleepResult::kSyncNow, SleepResult::kShutdown}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Run(0);
    engine.now.seconds = 59'500'000;  // half a second before the next one is due
    engine.now.date = HeadAt() + start - 1;
    engine.sleeps.clear();
    engine.sleepAnswers = {answer};
    const Next next = Wait();
    EXPECT_EQ(next.rc, 0);
    EXPECT_EQ(engine.sleeps, std::vector<uint32_t>{0});
    EXPECT_TRUE(engine.sleepAnswers.empty());
    EXPECT_EQ(next.upload == nullptr, answer == SleepResult::kShutdown);
  }
}

TEST_F(Schedules, InfiniteWaitsForARequest) {
  cmd.extended_options = "sch=INFINITE";
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  Run(0);
  engine.sleepAnswers = {SleepResult::kSlept, SleepResult::kSlept, SleepResult::kSyncNow};
  const Next next = Wait();
  ASSERT_EQ(next.rc, 0);
  EXPECT_NE(next.upload, nullptr);
  EXPECT_EQ(engine.sleeps, (std::vector<uint32_t>{300, 300, 300}));
  EXPECT_TRUE(Contains(messages, "(1071)"));
}

TEST_F(Schedules, BadScheduleTextEndsTheRunWith255) {
  cmd.extended_options = "sch=EVERY:xx";
  EXPECT_EQ(Start(), 255);
  EXPECT_TRUE(Contains(errors, "(1090)"));
}

TEST_F(Schedules, StoredIgnoreSchedulingRunsOnce) {
  defs.subOptions["s1"] = "ISC=YES";
  cmd.extended_options = "sch=EVERY:00:10";
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  Run(0);
  EXPECT_TRUE(schedule->IsSyncListEmpty());
}

TEST_F(Schedules, EntriesDueTogetherRunInTheOrderScheduled) {
  Define("p1", "sch=EVERY:00:10");
  Define("p2", "sch=EVERY:00:10");
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    const Next next = Wait(i > 0);
    ASSERT_EQ(next.rc, 0);
    order.push_back(next.upload->GetPubNames());
    bool abort = false;
    schedule->BeginningSync();
    ASSERT_EQ(schedule->NextPublication(abort), 0);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"p1", "p2", "p1", "p2"}));
}

// The delay hook asks for 60 seconds each time with a maximum total of 150.
TEST_F(Schedules, DelayHookPushesBackUpToItsMaximum) {
  hooks.nextDelay = 60;
  hooks.maxTotalDelay = 150;
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  const a_timestamp begin = engine.now;
  ASSERT_EQ(Wait(false).rc, 0);
  EXPECT_EQ(std::count(hooks.journal.begin(), hooks.journal.end(), "delay"), 3);
  EXPECT_EQ((engine.now.date - begin.date) * 60 + engine.now.seconds / 1'000'000, 150u);
  const std::vector<std::string> shown = messages.messages();
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const std::string& m) { return m.starts_with("(1073)"); }),
            3);
  EXPECT_EQ(schedule->Entries().front()._totalDelay, 150u);
  schedule->RestartingSync();
  EXPECT_EQ(schedule->Entries().front()._totalDelay, 0u);
  EXPECT_EQ(schedule->Entries().front()._maxDelay, kNoMaxDelay);
  ASSERT_EQ(Wait(false).rc, 0);
  EXPECT_EQ(std::count(hooks.journal.begin(), hooks.journal.end(), "delay"), 6);
}

// The hook lowers the maximum to 100 seconds after 120 were delayed: nothing is left to delay.
class LoweringHooks final : public ScheduleHooks {
 public:
  uint16_t CallAbortHook(bool& abort) override {
    abort = false;
    return 0;
  }
  bool CallDelayHook(uint32_t& delay, uint32_t& maxDelay) override {
    delay = 120;
    maxDelay = calls++ == 0 ? 1000 : 100;
    return true;
  }
  bool GenericCallHook(const char*, const char*, std::optional<std::string>&) override {
    return true;
  }
  void SetUploadInfo(ScheduledUpload*, DbsyncSyncCmd*, a_string_parms*) override {}
  void ResetUploadInfo() override {}
  void DisableExitCodeHook() override {}
  int calls = 0;
};

TEST_F(Schedules, LoweredMaximumBelowTheTotalLeavesNoDelay) {
  startup.ignore_hovering = true;
  LoweringHooks lowering;
  SyncUtilSchedule lowered(engine, lowering, defs, startup);
  bool abort = false, rescan = false;
  ASSERT_EQ(lowered.Init(nullptr, nullptr, abort, &cmd), 0);
  const a_timestamp begin = engine.now;
  ScheduledUpload* upload = nullptr;
  uint16_t last_rc = 0;
  DbsyncSyncCmd* used = nullptr;
  ASSERT_EQ(lowered.WaitForNextSync(upload, false, abort, last_rc, used, rescan), 0);
  EXPECT_NE(upload, nullptr);
  EXPECT_EQ(lowering.calls, 2);
  EXPECT_EQ((engine.now.date - begin.date) * 60 + engine.now.seconds / 1'000'000, 120u);
}

TEST_F(Schedules, AbortHookStopsTheWait) {
  ASSERT_EQ(Start(), 0);
  hooks.abortNow = true;
  ScheduledUpload* upload = nullptr;
  bool abort = false, rescan = false;
  uint16_t last_rc = 0;
  DbsyncSyncCmd* used = nullptr;
  EXPECT_EQ(schedule->WaitForNextSync(upload, false, abort, last_rc, used, rescan), 0);
  EXPECT_TRUE(abort);
}

TEST_F(Schedules, HoveringPollsTheLogWhileWaiting) {
  cmd.extended_options = "sch=EVERY:00:05;PP=2m";
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(schedule->Hovering());
  EXPECT_EQ(schedule->LogScanPeriod(), 120u);
  ASSERT_EQ(Wait(false).rc, 0);
  Run(0);
  engine.pollSeconds = 20;
  ASSERT_EQ(Wait().rc, 0);
  // Polls at 0, 2 and 4 minutes, each followed by the rest of its period or of the wait.
  EXPECT_EQ(engine.polls, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(engine.sleeps, (std::vector<uint32_t>{100, 100, 40}));

  // A poll that asks to stop leaves the rest of the wait without polls.
  Run(0);
  engine.polls.clear();
  engine.sleeps.clear();
  engine.stopAfterPolls = 1;
  ASSERT_EQ(Wait().rc, 0);
  EXPECT_EQ(engine.polls.size(), 1u);

  // A failed poll ends the wait with 1.
  Run(0);
  engine.failPoll = true;
  EXPECT_EQ(Wait().rc, 1);
}

TEST_F(Schedules, HoveringDecision) {
  defs.AddSubscription("s3", "p3", "bob", 3);
  defs.AddSubscription("s4", "p4", "amy", 4, ST_SCRIPTED_UPLD);
  struct Case {
    std::vector<const char*> pubs;
    const char* options;
    bool ignore;
    bool hovering;
  } cases[] = {
      {{"p1"}, "", false, true},        {{"p1", "p2"}, "", false, true},
      {{"p1", "p3"}, "", false, false},  // two remote users
      {{"p4"}, "", false, false},        // nothing scanned from the log
      {{"p1"}, "P=YES", false, false},  {{"p1"}, "P=NO", false, true},
      {{"p1"}, "", true, false},
  };
  for (const Case& c : cases) {
    uploadDefs.clear();
    for (const char* pub : c.pubs) Define(pub);
    cmd.extended_options = c.options;
    startup.ignore_hovering = c.ignore;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(schedule->Hovering(), c.hovering) << c.pubs.size() << c.options;
  }
  cmd.extended_options = "PP=bad";
  startup.ignore_hovering = false;
  EXPECT_EQ(Start(), 1);
}

// Stored options and server items come by level, then the global, the upload's own and the
// hook's, each separated by ";"; quotes inside a stored address are doubled.
TEST_F(Schedules, ExtendedOptionsAreJoinedAndParsed) {
  defs.pubOptions["p1"] = "sch=EVERY:01:00";
  defs.userOptions["amy"] = "isc=no;";
  defs.subOptions["s1"] = "nss=yes";
  defs.server = {"tcpip", 3, "host=it's;port=1", 2};
  Define("p1", "pp=5m");
  cmd.extended_options = "p=no";
  hooks.hookOptions = "isc=yes";
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  auto* upload = static_cast<UploadItem*>(schedule->GetFirstScheduledUpload());
  const std::string joined =
      schedule->joinExtendedOptions(*upload, cmd.extended_options, "pp=5m", "isc=yes");
  EXPECT_EQ(joined,
            "ADR='host=it''s;port=1';sch=EVERY:01:00;CTP='tcpip';isc=no;nss=yes;p=no;pp=5m;"
            "isc=yes");
  const a_string_parms& parsed = *schedule->GetExtendedOpts();
  EXPECT_EQ(parsed.get(dbt_key::kCommunicationAddress), "host=it's;port=1");
  EXPECT_EQ(parsed.get(dbt_key::kPollingPeriod), "5m");
  EXPECT_EQ(parsed.get(dbt_key::kIgnoreScheduling), "YES");  // the hook's comes last
  EXPECT_NE(std::find(hooks.journal.begin(), hooks.journal.end(),
                      "sp_hook_dbtvsync_set_extended_options:extended options"),
            hooks.journal.end());

  cmd.extended_options = "sch='unclosed";
  EXPECT_EQ(Start(), 248);
}

TEST_F(Schedules, UploadsOfSeveralRemoteUsersAreRefused) {
  defs.AddSubscription("s3", "p3", "bob", 3);
  Define("p1,p3");
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Contains(errors, "(1221)"));

  uploadDefs.clear();
  a_syncpub bySub{};
  bySub.subscription = Keep("s1,s3");
  cmd.upload_defs = &bySub;
  errors.Clear();
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Contains(errors, "(1222)"));

  bySub.subscription = Keep("s1,nosuch");
  errors.Clear();
  EXPECT_EQ(Start(), 1);
  EXPECT_TRUE(Contains(errors, "(1223)"));

  bySub.subscription = Keep("s1,s2");
  EXPECT_EQ(Start(), 0);
  ScheduledUpload* upload = schedule->GetFirstScheduledUpload();
  EXPECT_STREQ(upload->GetTVUser(), "amy");
  EXPECT_STREQ(upload->GetPubNames(), "p1,p2");
  EXPECT_STREQ(upload->GetSubNames(), "s1,s2");
  EXPECT_EQ(upload->GetSubscriptionCnt(), 2u);
}

TEST_F(Schedules, DroppedSubscriptionDropsItsUpload) {
  a_syncpub bySub{};
  bySub.subscription = Keep("s1");
  cmd.upload_defs = &bySub;
  cmd.extended_options = "sch=EVERY:00:01";
  startup.allow_schema_change = true;
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  Run(0);
  defs.dropOnReload = "s1";
  const Next next = Wait();
  EXPECT_EQ(next.rc, 1);
  EXPECT_TRUE(Contains(warnings, "(1219)"));
  EXPECT_TRUE(schedule->IsSyncListEmpty());
}

// The subscriptions stay as they were, but their rows move: the upload takes the new rows and the
// worker is told to build its upload data again.
TEST_F(Schedules, ReloadedRowsAreTakenAgain) {
  a_syncpub bySub{};
  bySub.subscription = Keep("s1,s2");
  cmd.upload_defs = &bySub;
  cmd.extended_options = "sch=EVERY:00:01";
  startup.allow_schema_change = true;
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  Run(0);
  const Next next = Wait();
  ASSERT_EQ(next.rc, 0);
  EXPECT_EQ(defs.reloads, 1);
  EXPECT_TRUE(next.rescan);
  SyssyncRow* row = nullptr;
  for (const SyssyncRow& now : defs.rows_) {
    ASSERT_TRUE(row ? next.upload->GetNextSubscription(&row)
                    : next.upload->GetFirstSubscription(&row));
    EXPECT_EQ(row, &now);
  }
  EXPECT_STREQ(next.upload->GetSubNames(), "s1,s2");
}

TEST_F(Schedules, ChangedProfileIsTakenOver) {
  startup.sync_profile = "prof";
  engine.profile = "n=p1;e='sch=EVERY:00:10'";
  startup.ignore_hovering = true;
  ASSERT_EQ(Start(), 0);
  Next next = Wait(false);
  ASSERT_EQ(next.rc, 0);
  EXPECT_STREQ(next.upload->GetPubNames(), "p1");
  EXPECT_FALSE(next.rescan);
  Run(0);

  // Unchanged: nothing is parsed again and the upload stays.
  next = Wait();
  EXPECT_STREQ(next.upload->GetPubNames(), "p1");
  EXPECT_FALSE(next.rescan);
  Run(0);

  // Another upload definition: the old upload is dropped and the log scanned again.
  engine.profile = "n=p2;e='sch=EVERY:00:10'";
  next = Wait();
  ASSERT_EQ(next.rc, 0);
  EXPECT_STREQ(next.upload->GetPubNames(), "p2");
  EXPECT_TRUE(next.rescan);
  EXPECT_STREQ(schedule->GetFirstScheduledUpload()->GetPubNames(), "p2");
  EXPECT_EQ(schedule->GetNextScheduledUpload(), nullptr);

  // A profile that disappears ends the schedule.
  Run(0);
  engine.profile.reset();
  EXPECT_EQ(Wait().rc, 1);
  EXPECT_TRUE(schedule->IsSyncListEmpty());
  EXPECT_TRUE(Contains(errors, "(1366)"));
}

TEST_F(Schedules, ProfileTextsAreChecked) {
  startup.sync_profile = "prof";
  struct Case {
    const char* text;
    uint16_t rc;
    const char* number;
  } cases[] = {
      {"n=p1;n=p2", 1, "(1364)"},
      {"Bogus=1", 1, "(1347)"},
      {"CacheMax=10M", 1, "(1357)"},
  };
  for (const Case& c : cases) {
    errors.Clear();
    engine.profile = c.text;
    EXPECT_EQ(Start(), c.rc) << c.text;
    EXPECT_TRUE(Contains(errors, c.number)) << c.text << errors.text();
  }
}

TEST_F(Schedules, ProfileTextIsLoggedWithoutPasswords) {
  startup.sync_profile = "prof";
  startup.hide_tv_pwd = true;
  engine.profile = "n=p1;mp=secret";
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Wait(false).rc, 0);
  EXPECT_TRUE(Contains(messages, "(1354)"));
  EXPECT_FALSE(Contains(messages, "secret"));
}

TEST_F(Schedules, StoredOptionsAreShownWithoutPasswords) {
  defs.pubOptions["p1"] = "sch=EVERY:01:00;mp=hidden1";
  defs.subOptions["s1"] = "pp=5m";
  engine.verbosity.options = true;
  startup.hide_tv_pwd = true;
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(Contains(messages, "(1056)"));
  EXPECT_TRUE(Contains(messages, "(1058)"));
  EXPECT_TRUE(Contains(messages, "(1414)         pp=5m"));
  EXPECT_FALSE(Contains(messages, "hidden1"));
  EXPECT_FALSE(Contains(messages, "(1057)"));  // nothing stored for the remote user
}

TEST(SyncCommandOverlay, SetFieldsReplaceAndVerbosityMovesAsOneGroup) {
  DbsyncSyncCmd profile;
  profile.user_name = "amy";
  profile.est_upld_row_cnt = 500;
  profile.background_retry = 3;
  profile.verbose_hook = true;
  profile.verbose_upload = true;
  profile.ping = true;

  DbsyncSyncCmd line;
  line.est_upld_row_cnt = 10003;  // the command line's default still overrides
  line.background_retry = 7;
  OverlaySyncCmd(profile, line);
  EXPECT_STREQ(profile.user_name, "amy");
  EXPECT_EQ(profile.est_upld_row_cnt, 10003u);
  EXPECT_EQ(profile.background_retry, 3);
  EXPECT_TRUE(profile.ping);
  EXPECT_TRUE(profile.verbose_hook);  // no group flag in the overlay

  line.verbose_minimum = true;
  OverlaySyncCmd(profile, line);
  EXPECT_TRUE(profile.verbose_minimum);
  EXPECT_FALSE(profile.verbose_hook);
  EXPECT_FALSE(profile.verbose_upload);
}

}  // namespace
}  // namespace admintool::sync::test
