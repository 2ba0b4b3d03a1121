// The engine object: the progress routine, the waiting texts, the timestamp conversions, the
// start-up steps with their failures and the dead server, and the shut-down.
#include "sync/client/engine/dbsync_main.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/connection_strings/keyword_tables.h"
#include "locale/charset/info/charset_info.h"
#include "locale/charset/ut_locale.h"
#include "messages/sync.h"
#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/local/database/sync_db.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/server_mode/server_schedule.h"

namespace admintool::sync {
namespace {

using admintool::test::MessageRecorder;
using admintool::test::TestDatabase;

// The routines are plain function pointers with no context argument, so what they record has to be
// global. It outlives a test, and each fixture therefore clears it in SetUp.
std::vector<std::pair<uint32_t, uint32_t>> g_progress;
short RecordProgress(uint32_t position, uint32_t maximum) {
  g_progress.emplace_back(position, maximum);
  return 1;
}
std::vector<uint32_t> g_statuses;
short RecordStatus(uint32_t code, void* /*data*/, uint32_t /*length*/) {
  g_statuses.push_back(code);
  return 1;
}

// ---- doUpdateGui ----

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    g_progress.clear();
    parms.progress_index_rtn = RecordProgress;
    parms.progress_msg_rtn = messages.callback();
    parms.set_window_title_rtn = titles.callback();
    parms.default_window_title = "Sync";
  }
  SyncUpdateGuiParms parms;
  // The title recorder is built with 7, an answer unlike the usual 1, so a test can tell the title
  // routine's own result from the one given when no routine is called.
  MessageRecorder messages, titles{7};
};

// The range 10 to 30 gives 100 / 20 = 5 percent per unit: position 14 is 4 units in and shows 20,
// position 13 would show 15 and is dropped, and position 30 shows 100. For the empty range 5 to 5,
// position 5 is still 0 percent and shows nothing, and position 6 shows 100.
TEST_F(Progress, TheIndicatorScalesItsRangeToPercentAndOnlyRises) {
  EXPECT_EQ(doUpdateGui(parms, UPDATE_GUI_SET_INDICATOR, 10, 30, nullptr), 1);
  doUpdateGui(parms, UPDATE_GUI_UPD_INDICATOR, 14, 0, nullptr);  // 20 percent
  doUpdateGui(parms, UPDATE_GUI_UPD_INDICATOR, 13, 0, nullptr);  // lower: nothing
  doUpdateGui(parms, UPDATE_GUI_UPD_INDICATOR, 30, 0, nullptr);
  doUpdateGui(parms, UPDATE_GUI_SET_INDICATOR, 5, 5, nullptr);  // empty range: 100 per unit
  doUpdateGui(parms, UPDATE_GUI_UPD_INDICATOR, 5, 0, nullptr);  // nothing done yet
  doUpdateGui(parms, UPDATE_GUI_UPD_INDICATOR, 6, 0, nullptr);
  // A new range is reported as position 0 with maximum 100; the updates after it carry a maximum
  // of 0.
  const std::vector<std::pair<uint32_t, uint32_t>> expected{
      {0, 100}, {20, 0}, {100, 0}, {0, 100}, {100, 0}};
  EXPECT_EQ(g_progress, expected);
}

// Updates come after every record; whatever shortcut they take, each shows what the percentage of
// its own position gives, however the range and the positions fall.
TEST_F(Progress, EveryUpdateShowsWhatItsOwnPositionGives) {
  struct Range {
    uint64_t begin, end;
  };
  // The ranges cover small and large steps, an end beyond 32 bits, an empty range, and one whose
  // end lies before its begin and so counts as empty.
  for (const Range range : {Range{10, 30}, Range{0, 1}, Range{5, 5}, Range{4485, 47'000'123},
                            Range{1 << 20, (uint64_t{1} << 41) + 12345}, Range{7, 3}}) {
    SCOPED_TRACE(range.begin);
    g_progress.clear();
    doUpdateGui(parms, UPDATE_GUI_SET_INDICATOR, range.begin, range.end, nullptr);
    // The expected percentages are worked out here by the plain formula, so a shortcut in
    // doUpdateGui is checked against something that does not share it.
    const double scale =
        range.begin < range.end ? 100.0 / static_cast<double>(range.end - range.begin) : 100.0;
    std::vector<uint64_t> positions{range.begin - 1, range.begin};
    for (int percent = 1; percent <= 101; ++percent) {  // around each step, and on in small ones
      // The number of units that make up this percentage, rounded down. With 5 percent per unit,
      // 60 percent is 12 units.
      const auto step = static_cast<uint64_t>(percent / scale);
      // Rounding mistakes show up next to a step, so the positions run from three units before it
      // to three after. The test for small steps keeps the unsigned subtraction from wrapping
      // below zero.
      for (uint64_t near = step < 3 ? 0 : step - 3; near <= step + 3; ++near) {
        positions.push_back(range.begin + near);
      }
      positions.push_back(range.begin + step - step / 50);  // and back
      // Scatters positions 0 to 96 units past the step: 1 percent adds 7919 % 97 = 62 and 2
      // percent adds 27. The sequence thus jumps forward unevenly and falls back again.
      positions.push_back(range.begin + step + (percent * 7919) % 97);
    }
    std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 100}};
    // The highest percentage reported so far. It starts at 0 because setting the range already
    // showed 0, so a first update of 0 percent adds nothing.
    int shown = 0;
    for (const uint64_t position : positions) {
      doUpdateGui(parms, UPDATE_GUI_UPD_INDICATOR, position, 0, nullptr);
      const uint64_t done = position > range.begin ? position - range.begin : 0;
      // Truncated, not rounded, and not capped at 100: in the range 10 to 30, position 72 is 62
      // units in and gives 310.
      const int percent = static_cast<int>(scale * static_cast<double>(done));
      if (percent > shown) expected.emplace_back(static_cast<uint32_t>(shown = percent), 0);
    }
    EXPECT_EQ(g_progress, expected);
  }
}

TEST_F(Progress, MessagesAreLiteralAndTitlesAreComposedAndCut) {
  // The percent sign followed by a digit must come through unchanged and not be taken for a
  // placeholder.
  doUpdateGui(parms, UPDATE_GUI_SET_MESSAGE, 0, 0, "100%1 done");
  EXPECT_EQ(messages.messages(), std::vector<std::string>{"100%1 done"});

  // The 7 is the title routine's answer, handed back to the caller.
  EXPECT_EQ(doUpdateGui(parms, UPDATE_GUI_SET_TITLE, 0, 0, "Uploading"), 7);
  parms.user_name = "alice";
  // With an empty text the user name stands alone before the default title.
  doUpdateGui(parms, UPDATE_GUI_SET_TITLE, 0, 0, "");
  const std::string long_text(300, 'x');
  doUpdateGui(parms, UPDATE_GUI_SET_TITLE, 0, 0, long_text.c_str());
  const std::vector<std::string> shown = titles.messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Uploading - Sync");
  EXPECT_EQ(shown[1], "alice - Sync");
  // The title is cut at 255 characters: "alice " takes 6 and 249 remain for the text, so the
  // default title at the end is lost altogether.
  EXPECT_EQ(shown[2], "alice " + std::string(249, 'x'));

  parms.default_window_title = nullptr;  // no title without a default
  // The routine is not called, so the answer is the ordinary 1 and no longer 7, and the count of
  // titles stays at three.
  EXPECT_EQ(doUpdateGui(parms, UPDATE_GUI_SET_TITLE, 0, 0, "x"), 1);
  EXPECT_EQ(titles.messages().size(), 3u);
}

TEST_F(Progress, NothingHappensAfterShutdownAndTheCheckSaysSo) {
  // The check answers 1 while work may go on and 0 once shutdown was asked; callers can use it as
  // a condition.
  EXPECT_EQ(doUpdateGui(parms, UPDATE_GUI_CHECK_SHUTDOWN, 0, 0, nullptr), 1);
  parms.shutdown_pressed_bool = true;
  EXPECT_EQ(doUpdateGui(parms, UPDATE_GUI_CHECK_SHUTDOWN, 0, 0, nullptr), 0);
  doUpdateGui(parms, UPDATE_GUI_SET_INDICATOR, 0, 10, nullptr);
  doUpdateGui(parms, UPDATE_GUI_SET_MESSAGE, 0, 0, "late");
  doUpdateGui(parms, UPDATE_GUI_SET_TITLE, 0, 0, "late");
  EXPECT_TRUE(g_progress.empty());
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_TRUE(titles.messages().empty());
}

TEST(EngineTime, TimestampsAndSqlDateTimesConvertFieldByField) {
  // Month and day of year count from 0: February is 1, and 29 February has 31 + 28 = 59 days
  // before it. Sunday is weekday 0, which makes Thursday 4. A leap day catches a conversion that
  // gets either count wrong.
  const SQLDATETIME given{2024, 1, 4, 59, 29, 23, 59, 58, 123456};  // Thursday, 29 February
  a_timestamp timestamp;
  DbsyncMain::SqlDateTimeToTimeStamp(given, timestamp);
  // Zeroed first, so a field that the conversion leaves out shows up as 0.
  SQLDATETIME back{};
  DbsyncMain::timeStampToSQLDateTime(timestamp, back);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 1);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.day_of_week, 4);
  EXPECT_EQ(back.day_of_year, 59);
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_EQ(back.second, 58);
  EXPECT_EQ(back.microsecond, 123456u);
}

// ---- The engine attached to an entry's records ----

class Engine : public admintool::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    g_progress.clear();
    g_statuses.clear();
    // mkdtemp writes the chosen name into this buffer, so it must be an array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/engine_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_dir_ = pattern;
    // An unset variable and an empty one are both saved as empty, and TearDown then removes the
    // variable in either case.
    saved_temp_ = getenv("VQTMP16") != nullptr ? getenv("VQTMP16") : "";
    // Has to be set before an engine starts, because StartUp deletes matching files in the
    // temporary directory; the tests must point it at one of their own.
    setenv("VQTMP16", temp_dir_.c_str(), 1);
    output_ = SyncOutput::AllocOutputObj(
        errors.callback(), messages.callback(), messages.callback(), messages.callback(),
        titles.callback(), progress_texts.callback(), RecordProgress, true);
  }
  void TearDown() override {
    // The engine goes first, while the error and output objects it reports through still exist.
    // The directory is removed only after that.
    engine_.reset();
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
    if (saved_temp_.empty()) {
      unsetenv("VQTMP16");
    } else {
      setenv("VQTMP16", saved_temp_.c_str(), 1);
    }
    std::filesystem::remove_all(temp_dir_);
    LibraryTest::TearDown();
  }

  // Builds the engine's parameters from the record, so a test fills the record first and calls
  // this again after changing it. The parameters hold pointers to the fixture's own members, which
  // therefore have to outlive the engine.
  DbsyncMain& Attach() {
    record.default_window_title = const_cast<char*>("Sync");
    record.status_rtn = RecordStatus;
    cmd_ = StartupCmdFrom(record);
    sync_cmd_ = SyncCmdFrom(record);
    progress_.default_window_title = record.default_window_title;
    progress_.status_rtn = record.status_rtn;
    parms_.cmd = &cmd_;
    parms_.server_schedule = MakeServerSchedule;
    parms_.syncCmd = &sync_cmd_;
    parms_.outputObj = output_;
    parms_.update_parms = &progress_;
    parms_.sleep_parms = &sleep_;
    // Lets a test play the part of whoever asks for a synchronization by setting the flag.
    sleep_.sync_requested_bool = &requested_;
    engine_ = std::make_unique<DbsyncMain>();
    engine_->AttachToEntry(parms_);
    return *engine_;
  }

  void TouchTemp(const std::string& name) { std::ofstream(temp_dir_ + "/" + name) << "x"; }
  bool TempExists(const std::string& name) {
    return std::filesystem::exists(temp_dir_ + "/" + name);
  }
  bool Shows(const MessageRecorder& recorder, const std::string& text) {
    return recorder.text().find(text) != std::string::npos;
  }

  a_sync_db record{};
  MessageRecorder errors, messages, titles, progress_texts;
  std::string temp_dir_, saved_temp_;
  SyncOutput* output_ = nullptr;
  DbsyncStartupCmd cmd_;
  DbsyncSyncCmd sync_cmd_;
  SyncUpdateGuiParms progress_;
  a_sleep_parms sleep_;
  std::atomic<bool> requested_{false};
  a_main_parms parms_;
  // Declared last, so it would be destroyed before the records it points to, even without the
  // reset in TearDown.
  std::unique_ptr<DbsyncMain> engine_;
};

// Stale files are known by the prefix TVSY in either case: TVSY0001 and tvsyLower go, while
// TVSx0002 differs in its fourth letter and stays. The removal takes place even though the
// start-up then fails.
TEST_F(Engine, StartUpRemovesStaleTempFilesAndFailsWithoutALocalDatabase) {
  TouchTemp("TVSY0001");
  TouchTemp("tvsyLower");
  TouchTemp("TVSx0002");
  TouchTemp("kept");
  std::string connection = "UID=dba;PWD=sql;DBF=" + temp_dir_ + "/missing.db;AutoStop=YES";
  // The record only points into the string, so the string has to stay alive and unchanged while
  // the engine may read it.
  record.connectparms = connection.data();
  DbsyncMain& engine = Attach();
  EXPECT_EQ(engine.StartUp(), 1);
  EXPECT_FALSE(TempExists("TVSY0001"));
  EXPECT_FALSE(TempExists("tvsyLower"));
  EXPECT_TRUE(TempExists("TVSx0002"));
  EXPECT_TRUE(TempExists("kept"));
  EXPECT_FALSE(errors.messages().empty());
  // Only an engine in server mode becomes a dead server; a single run just returns its failure.
  EXPECT_FALSE(engine.IsDeadServer());

  // The failure code passed in comes back unchanged and is also stored in the shared parameters,
  // along with the flag that says the engine is done.
  EXPECT_EQ(engine.ShutDown(1), 1);
  EXPECT_EQ(parms_.ret, 1);
  EXPECT_TRUE(parms_.main_done_bool.load());
  EXPECT_TRUE(Shows(progress_texts, "Synchronization failed"));
}

TEST_F(Engine, AServerThatCannotStartStaysUpUntilShutdownAndKeepsTheFailureCode) {
  std::string connection = "UID=dba;PWD=sql;DBF=" + temp_dir_ + "/missing.db;AutoStop=YES";
  record.connectparms = connection.data();
  record.server_mode = 1;
  DbsyncMain& engine = Attach();
  // Set before StartUp, because a dead server waits for shutdown and the test would otherwise hang
  // in the next call.
  progress_.shutdown_pressed_bool = true;  // the controller has already asked it to stop
  EXPECT_EQ(engine.StartUp(), 1);
  EXPECT_TRUE(engine.IsDeadServer());
  // The message still has to appear although shutdown was already asked for.
  EXPECT_TRUE(Shows(errors, "(1228)")) << errors.text();
}

// A table in a publication that one remote user subscribes to: something to synchronize.
void Subscribe(admintool::test::SqlClient& admin) {
  admin.Run("create table t (k int primary key)");
  admin.Run("create publication p (table t)");
  admin.Run("create synchronization user u1");
  admin.Run("create synchronization subscription to p for u1");
  admin.Run("commit");
}

TEST_F(Engine, StartUpConnectsLoadsAndBuildsTheStore) {
  TestDatabase database;
  admintool::test::SqlClient admin(database.parameters());
  Subscribe(admin);
  std::string connection = database.parameters();
  record.connectparms = connection.data();
  DbsyncMain& engine = Attach();
  ASSERT_EQ(engine.StartUp(), 0) << errors.text();
  ASSERT_NE(engine.GetSyncInfo(), nullptr);
  EXPECT_TRUE(engine.GetSyncInfo()->IsLoaded());
  EXPECT_TRUE(engine.GetSyncDB()->IsConnected());
  EXPECT_NE(engine.GetBlobMgr(), nullptr);

  // Shutting down releases the loaded definitions, so anything a caller took from GetSyncInfo must
  // not be used afterwards.
  EXPECT_EQ(engine.ShutDown(0), 0);
  EXPECT_EQ(engine.GetSyncInfo(), nullptr);
  EXPECT_TRUE(Shows(progress_texts, "Synchronization completed"));
  // A run that succeeds leaves the indicator at 100 percent.
  EXPECT_EQ(g_progress.back(), (std::pair<uint32_t, uint32_t>{100, 0}));
}

TEST_F(Engine, AnEngineThatEndsWithoutShuttingDownLeavesTheReporterWithoutItsHooks) {
  TestDatabase database;
  admintool::test::SqlClient admin(database.parameters());
  Subscribe(admin);
  std::string connection = database.parameters();
  record.connectparms = connection.data();
  // The start-up must succeed first, so that the engine has attached its hooks to the error
  // reporter.
  ASSERT_EQ(Attach().StartUp(), 0) << errors.text();
  engine_.reset();  // as when the worker's frame is left by a failure
  // The reporter is shared and outlives the engine. If it still held the engine's hooks, this
  // message would call into a destroyed object; instead it must reach the error routine as usual.
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDeadServer, 1228);
  EXPECT_TRUE(Shows(errors, "(1228)")) << errors.text();
}

// Hook procedures of the local database that answer by setting entries of #hook_dict.
void MakeHook(admintool::test::SqlClient& admin, const std::string& hook, const std::string& sets) {
  admin.Run("create or replace procedure sp_hook_dbtvsync_" + hook + "() begin " + sets + " end");
  admin.Run("commit");
}

TEST_F(Engine, ConnectionHooksAndTheExitCodeHookRunThroughTheProbedHooks) {
  TestDatabase database;
  admintool::test::SqlClient admin(database.parameters());
  MakeHook(admin, "set_tv_connect_info",
           "update #hook_dict set value = 'host=elsewhere' where name = 'connection address';");
  MakeHook(admin, "process_exit_code",
           "update #hook_dict set value = '7' where name = 'new exit code';");
  Subscribe(admin);
  std::string connection = database.parameters();
  record.connectparms = connection.data();
  DbsyncMain& engine = Attach();
  ASSERT_EQ(engine.StartUp(), 0) << errors.text();

  // StartUp looks up which hooks exist, so the procedures had to be made before it ran.
  EXPECT_TRUE(engine.HookExists(kSetConnectInfoHook));
  EXPECT_FALSE(engine.HookExists(kConnectFailedHook));
  // The entries go both ways: they fill #hook_dict for the procedure, and its changes are read
  // back into them. Only the address is updated by this hook, so the type must return as it was
  // sent.
  std::vector<HookEntry> entries{{"connection address", "host=here"}, {"connection type", "tcpip"}};
  EXPECT_EQ(engine.ConversationFace().CallHook(kSetConnectInfoHook, entries), HookRun::kRan)
      << errors.text();
  EXPECT_EQ(entries[0].value, "host=elsewhere");
  EXPECT_EQ(entries[1].value, "tcpip");
  // A hook without a procedure is reported as not run, which is different from a failure.
  EXPECT_EQ(engine.ConversationFace().CallHook(kConnectFailedHook, entries), HookRun::kNotRun);

  // The exit code hook replaces the 0 passed in with 7. The closing text follows the replaced
  // code, so a run that had succeeded is reported as failed.
  EXPECT_EQ(engine.ShutDown(0), 7) << errors.text();
  EXPECT_EQ(parms_.ret, 7);
  EXPECT_TRUE(Shows(progress_texts, "Synchronization failed"));
}

TEST_F(Engine, AServerLeavesTheDatabaseUntilARequestComes) {
  TestDatabase database;
  std::string connection = database.parameters();
  record.connectparms = connection.data();
  record.server_mode = 1;
  DbsyncMain& engine = Attach();
  ASSERT_EQ(engine.StartUp(), 0) << errors.text();
  // StartUp succeeded, yet a waiting server holds no connection. Code that runs when a request
  // comes has to connect again first.
  EXPECT_FALSE(engine.GetSyncDB()->IsConnected());
  EXPECT_FALSE(engine.IsDeadServer());
}

// The log's text is in the operating system's character set (not the first row of the table).
TEST_F(Engine, TheErrorLogIsDeclaredInTheOperatingSystemsCharacterSet) {
  DbsyncMain& engine = Attach();
  const CharsetInfo* os_charset = Locale.OSCharset();
  ASSERT_NE(os_charset, nullptr);
  // Compared by the number from the operating system's row, so a default taken from elsewhere in
  // the table would fail on a system where the two differ.
  EXPECT_EQ(engine.ConversationFace().ErrorLog().charset_id,
            static_cast<uint32_t>(os_charset->product_cid()));
}

TEST_F(Engine, WaitingTextsAndStatus) {
  DbsyncMain& engine = Attach();
  // One call reports through four channels: the message log, the progress text, the window title
  // and the status routine.
  engine.setUIWaitingForDownload();
  EXPECT_TRUE(Shows(messages, "(1065) The upload is sent")) << messages.text();
  EXPECT_TRUE(Shows(progress_texts, "Waiting for the download"));
  EXPECT_TRUE(Shows(titles, "Waiting - Sync"));
  EXPECT_EQ(g_statuses, std::vector<uint32_t>{SYNC_STATUS_WAIT_DOWNLOAD});

  // Takes effect on the attached engine at once, without another Attach. The next wait then uses
  // message 1111, since a download-only run has no upload to speak of as sent.
  engine.Settings().download_only = true;
  engine.setUIWaitingForDownload();
  EXPECT_TRUE(Shows(messages, "(1111) ")) << messages.text();

  // Cleared so that the comparison below sees only what the wait for a request reports, which is
  // the indicator going back to the start of an empty 0 to 100 range.
  g_progress.clear();
  engine.SetUIWaitingForServerReq();
  EXPECT_TRUE(Shows(progress_texts, "Waiting for a request"));
  EXPECT_EQ(g_progress, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100}}));
}

TEST_F(Engine, ExtendedOptionsAreShownWithTheirSecretsMaskedWhilePasswordsAreHidden) {
  a_string_parms options;
  ASSERT_EQ(ParseDBTStringParms("TarvosPwd=secret;ScriptVersion=v1;NewTarvosPwd=changed", options),
            PARSE_OK);
  // Both flags are set before Attach, which carries them from the record into the engine.
  record.verbose_option_info = 1;
  record.hide_tv_pwd = 1;
  Attach().LogExtendedOptions(options);
  EXPECT_TRUE(Shows(messages, "(1059) Extended options")) << messages.text();
  // A harmless option has to stay readable next to the masked ones; hiding the whole line would
  // not do. Both the current and the new password are masked.
  EXPECT_TRUE(Shows(messages, "v1")) << messages.text();
  EXPECT_FALSE(Shows(messages, "secret")) << messages.text();
  EXPECT_FALSE(Shows(messages, "changed")) << messages.text();

  record.hide_tv_pwd = 0;
  // The recorder keeps everything it has seen, so it is emptied before each further run to keep
  // old text from deciding the checks.
  messages.Clear();
  Attach().LogExtendedOptions(options);
  EXPECT_TRUE(Shows(messages, "secret")) << messages.text();

  // Without this verbosity flag nothing is printed, not even the heading, although passwords may
  // be shown at this point.
  record.verbose_option_info = 0;
  messages.Clear();
  Attach().LogExtendedOptions(options);
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(Engine, SleepAnswersAStopARequestOrThatItSlept) {
  DbsyncMain& engine = Attach();
  // The answers are 1 for having slept, 2 for a request and 0 for a stop. A length of 0 keeps the
  // test from waiting and still looks at both flags.
  EXPECT_EQ(engine.SleepForSeconds(0), 1);
  requested_ = true;
  EXPECT_EQ(engine.SleepForSeconds(0), 2);
  // Answering 2 uses up the request; if the flag stayed set, one request would start a second
  // synchronization.
  EXPECT_FALSE(requested_.load());
  progress_.shutdown_pressed_bool = true;
  EXPECT_EQ(engine.SleepForSeconds(5), 0);  // no wait once shutdown is asked
  // Both checks turn false with the same flag, so a loop may ask either one whether to go on.
  EXPECT_FALSE(engine.ContinueRunning());
  EXPECT_FALSE(engine.CheckShutdown());
}

}  // namespace
}  // namespace admintool::sync
