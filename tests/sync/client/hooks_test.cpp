// The client's hooks, called as procedures of a real database and journalled there.
#include <string>
#include <vector>

#include "config/connection_strings/keyword_tables.h"
#include "messages/sync.h"
#include "sync/client/hook_journal.h"

namespace admintool::sync::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;
using testing::StartsWith;

// Drives the client's hook calls against a live database and checks both directions: the entries a
// hook finds in #hook_dict and the answers the caller gets back. A test fills in the run's
// settings, creates hooks with MakeHook, calls Prepare and then uses the hooks object. The made
// hooks copy the dictionary into a journal before their own body runs, so the journal shows the
// offered defaults and not the answers. Journal() also sees rows that are not committed yet, while
// Committed() does not, and comparing the two shows who ends the transaction.
TEST_F(HookJournal, WithoutHookProceduresEveryCallSucceedsAndChangesNothing) {
  Prepare();
  // The starting values are the opposite of the expected results, so a call that left its output
  // alone would fail the test.
  bool restart = true, cont = true, abort = true, apply = false, check = false;
  EXPECT_TRUE(hooks.CallEndHook(1, "failed", false, 0, &restart, &cont));
  EXPECT_FALSE(restart || cont);
  int code = 0;
  // The second argument, the last exit code, becomes the result when no hook chooses another.
  EXPECT_TRUE(hooks.CallProcessRetHook(0, 4, &code, false, false));
  EXPECT_EQ(code, 4);
  EXPECT_EQ(hooks.CallAbortHook(&abort), 0);
  EXPECT_FALSE(abort);
  // Only the delay is reset: it goes from 9 to 0, while the maximum keeps the 77 that the caller
  // put there.
  uint32_t delay = 9, max_delay = 77;
  EXPECT_TRUE(hooks.CallDelayHook(&delay, &max_delay));
  EXPECT_EQ(delay, 0U);
  EXPECT_EQ(max_delay, 77U);
  EXPECT_EQ(hooks.CallSchemaUpgrade(), 0);
  EXPECT_TRUE(hooks.CallValidateDnLdHook({}, &apply, &check));
  EXPECT_TRUE(apply && check);
  uint64_t progress = 0;
  EXPECT_TRUE(hooks.CallUploadEndProgressHook(&progress, false));
  // The product leaves out the 31 leap days from 1904 to 2024, so the bound is 45990 days after
  // 1900-01-01, which is 2025-12-01. A machine whose clock is set earlier fails here.
  EXPECT_GT(progress, uint64_t{126} * 365 * 86'400'000);  // now, in milliseconds since 1900
  EXPECT_THAT(Journal(), IsEmpty());
  EXPECT_THAT(errors.messages(), IsEmpty());
  EXPECT_EQ(db().FilteringDepth(), 0U);
}

// The dictionary has two sources: names and offsets from the prepared state, and the entries
// passed with the single call. Offsets are numbered by position, not by the first number of the
// pair: {3, 1234} arrives as starting log offset_0=0000001234, padded to ten digits.
TEST_F(HookJournal, EveryHookGetsTheUploadsNamesAndTheCallersEntries) {
  main.scriptVersion = "v2";
  main.startOffsets = {{3, 1234}, {7, 99}};
  MakeHook("begin");
  MakeHook("logscan_begin");
  MakeHook("download_table_end");
  Prepare();
  EXPECT_TRUE(hooks.CallHook(Hook::kBegin));
  EXPECT_TRUE(hooks.CallHook(Hook::kLogscanBegin, {{{"log scan retry", "FALSE"}}}));
  EXPECT_TRUE(hooks.CallHook(
      Hook::kDownloadTableEnd,
      {{{"table name", "DBA.t"}, {"upsert count", "3", true}, {"delete count", "0", true}}}));
  // ElementsAre makes this the complete list for a hook without entries of its own, in name order
  // regardless of case. The same six rows are counted again below.
  EXPECT_THAT(Journal("hook = 'begin'"),
              ElementsAre("begin publication_0=pub_a", "begin publication_1=pub_b",
                          "begin script version=v2", "begin subscription_0=sub_a",
                          "begin subscription_1=sub_b", "begin Tarvos user=remote"));
  EXPECT_THAT(Journal("hook = 'logscan_begin'"),
              IsSupersetOf({"logscan_begin log scan retry=FALSE",
                            "logscan_begin starting log offset_0=0000001234",
                            "logscan_begin starting log offset_1=0000000099"}));
  EXPECT_THAT(
      Journal("hook = 'download_table_end'"),
      IsSupersetOf({"download_table_end table name=DBA.t", "download_table_end upsert count=3",
                    "download_table_end delete count=0"}));
  // Committed hooks are visible to others; the download's table hook leaves that to the download.
  EXPECT_EQ(Committed("select count(*) from journal where hook = 'begin'"), "6");
  // The rows are in the journal, as the check above shows, but not committed, so a rollback of the
  // download would still remove them.
  EXPECT_EQ(Committed("select count(*) from journal where hook = 'download_table_end'"), "0");
  // The dictionary is gone after the calls: -141 is the code for a missing table, the same one
  // that selecting from no_such_table gives further down.
  EXPECT_EQ(db().GetConnection().Execute("select * from #hook_dict").code(), -141);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// With a single upload the offset comes twice, under the plain name and with the index 0, so a
// hook written for one publication can do without the index. The 5 is padded to ten digits in
// both.
TEST_F(HookJournal, OnePublicationAlsoGetsTheStartingOffsetWithoutIndex) {
  main.startOffsets = {{3, 5}};
  upload = {&sub_a.row};
  MakeHook("logscan_end");
  Prepare();
  EXPECT_TRUE(hooks.CallHook(Hook::kLogscanEnd,
                             {{{"ending log offset", "0000000050"}, {"log scan retry", "TRUE"}}}));
  EXPECT_THAT(Journal(), IsSupersetOf({"logscan_end starting log offset=0000000005",
                                       "logscan_end starting log offset_0=0000000005",
                                       "logscan_end ending log offset=0000000050"}));
}

// The answer is read without regard to case, and the exit code counts only if the hook aborts: the
// 9 beside FALSE gives 0, the 7 beside true gives 7. 70000 is out of range, so the synchronization
// is still aborted, but with code 1 and message 1107.
TEST_F(HookJournal, TheAbortHookEndsTheSynchronizationWithItsCode) {
  struct Case {
    const char* abort;
    const char* exit_code;
    int result;
    bool aborted;
  };
  for (const Case c :
       {Case{"FALSE", "9", 0, false}, Case{"true", "7", 7, true}, Case{"TRUE", "70000", 1, true}}) {
    SCOPED_TRACE(c.abort + std::string(" ") + c.exit_code);
    // Each pass replaces the hook and prepares again, while the journal, the errors and the
    // messages keep what earlier passes left.
    MakeHook("abort", Answer("abort synchronization", c.abort) + Answer("exit code", c.exit_code));
    Prepare();
    bool aborted = false;
    EXPECT_EQ(hooks.CallAbortHook(&aborted), c.result);
    EXPECT_EQ(aborted, c.aborted);
  }
  // Three passes leave three rows, each with the offered 5. The answers 9, 7 and 70000 do not
  // show, as the hook writes them after the journal copy.
  EXPECT_THAT(Journal("name = 'exit code'"),
              ElementsAre("abort exit code=5", "abort exit code=5", "abort exit code=5"));
  EXPECT_THAT(errors.messages(),
              ElementsAre("(1107) The value of the entry \"exit code\" that the hook "
                          "sp_hook_dbtvsync_abort returned is out of range."));
  EXPECT_THAT(messages.messages(),
              Contains("(1072) The hook sp_hook_dbtvsync_abort aborted the synchronization."));
}

// Answers are texts, but the results have 32 bits, so larger values end at 0xFFFFFFFF instead of
// wrapping round. The default maximum, 4294967296, is just one above that limit and would wrap to
// 0.
TEST_F(HookJournal, DelayValuesBeyond32BitsSaturate) {
  struct Case {
    std::string answer;
    uint32_t delay;
    uint32_t max_delay;
  };
  // The second case also shows that hexadecimal is read, 0x10 as 16, and that an answered maximum
  // replaces the default.
  const Case cases[] = {
      {Answer("delay duration", "30"), 30, 0xFFFFFFFF},  // the default maximum, 4294967296
      {Answer("delay duration", "0x10") + Answer("maximum accumulated delay", "600"), 16, 600},
      {Answer("delay duration", "99999999999"), 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MakeHook("delay", c.answer);
    Prepare();
    uint32_t delay = 0, max_delay = 0;
    EXPECT_TRUE(hooks.CallDelayHook(&delay, &max_delay));
    EXPECT_EQ(delay, c.delay);
    EXPECT_EQ(max_delay, c.max_delay);
  }
}

// One answer sets two results: download, Sync and TRUE each ask for a restart, but of these only
// download sets the second result too. NONE sets neither.
TEST_F(HookJournal, TheEndHookAsksForARestartAndCarriesTheUserState) {
  struct Case {
    const char* restart;
    bool restarts;
    bool continues;
  };
  // Set once, before the loop. Each call hands the state to the hook and takes it back, so four
  // hooks that add 1 bring it from 41 to 45.
  SyncError::GetSyncError()->SetUserState(41);
  for (const Case c : {Case{"download", true, true}, Case{"Sync", true, false},
                       Case{"TRUE", true, false}, Case{"NONE", false, false}}) {
    SCOPED_TRACE(c.restart);
    MakeHook("end", Answer("restart", c.restart) +
                        "update #hook_dict set value = value + 1 where name = "
                        "'error hook user state'; ");
    Prepare();
    bool restart = false, cont = false;
    EXPECT_TRUE(hooks.CallEndHook(3, "committed", true, 8192, &restart, &cont));
    EXPECT_EQ(restart, c.restarts);
    EXPECT_EQ(cont, c.continues);
  }
  EXPECT_EQ(SyncError::GetSyncError()->GetUserState(), 45);
  // A state of 41 can only come from the first pass, since the later ones hand over 42 to 44. The
  // row restart=NONE is the default, journalled before the hook gives its answer.
  EXPECT_THAT(Journal("seq <= 20 and name not like '%scription%' and name not like 'Tarvos%'"),
              IsSupersetOf({"end exit code=3", "end upload status=committed",
                            "end restartable download=TRUE", "end restartable download size=8192",
                            "end error hook user state=41", "end restart=NONE"}));
}

// A failing begin hook clears the bit of the end hook. CallEndHook then reports success without
// calling anything, so its return value does not tell whether the hook ran.
TEST_F(HookJournal, TheEndHookRunsOnlyAfterASuccessfulBeginHook) {
  MakeHook("begin", Fail());
  MakeHook("end");
  Prepare();
  EXPECT_FALSE(hooks.CallHook(Hook::kBegin));
  EXPECT_EQ(hooks.HooksToCall() & hook_bit::kEnd, 0U);
  bool restart = false, cont = false;
  EXPECT_TRUE(hooks.CallEndHook(1, "failed", false, 0, &restart, &cont));
  // The failed hook's journal rows went with its rollback; the end hook was not called.
  EXPECT_THAT(Journal(), IsEmpty());
  const auto reported = errors.messages();
  // ASSERT and not EXPECT, because the next lines index both messages. The SQL error comes first,
  // then the hook failure that follows from it.
  ASSERT_EQ(reported.size(), 2U);
  EXPECT_THAT(reported[0], StartsWith("(1401) SQL statement failed: (-17001) "));
  EXPECT_EQ(reported[1], "(1075) The hook sp_hook_dbtvsync_begin failed.");

  // The dictionary went too, so the next call makes it again.
  MakeHook("begin");
  Prepare();
  EXPECT_TRUE(hooks.CallHook(Hook::kBegin));
  // Five rows instead of the six in the test with a script version, which is not set here: two
  // publications, two subscriptions and the user.
  EXPECT_EQ(Committed("select count(*) from journal"), "5");
}

// The body answers first and fails afterwards, so TRUE has already been written when the error
// comes. With errors ignored the answer is still dropped: the result is 0 and aborted turns false.
TEST_F(HookJournal, IgnoredErrorsCommitTheHooksWorkButNotItsAnswer) {
  MakeHook("abort", Answer("abort synchronization", "TRUE") + Fail());
  MakeHook("end", Fail());
  DbsyncSyncCmd cmd;
  cmd.ignore_hook_errors = true;
  Prepare(cmd);
  // Cleared beforehand, so that the 0 expected after the call speaks for the abort hook alone: its
  // ignored error must not remain as the last code.
  db().InitLastSqlcode();
  bool aborted = true;
  EXPECT_EQ(hooks.CallAbortHook(&aborted), 0);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(db().GetLastSqlcode(), 0);
  bool restart = true, cont = true;
  EXPECT_TRUE(hooks.CallEndHook(1, "failed", false, 0, &restart, &cont));
  EXPECT_FALSE(restart);
  EXPECT_NE(hooks.HooksToCall() & hook_bit::kEnd, 0U);
  // Seven rows are the five common entries plus abort synchronization and exit code. They outlast
  // the failure, whereas without the option a failing begin hook loses its rows to the rollback.
  EXPECT_EQ(Committed("select count(*) from journal where hook = 'abort'"), "7");
}

TEST_F(HookJournal, TheExtendedOptionIgnoresHookErrorsToo) {
  MakeHook("begin", Fail());
  a_string_parms ext;
  ASSERT_EQ(ParseDBTStringParms("IgnoreHookErrors=yes", ext), PARSE_OK);
  // The option arrives in the parsed extended options here, so SetUploadInfo is called directly
  // instead of through Prepare and a command.
  ASSERT_TRUE(hooks.SetUploadInfo({"remote", upload}, {}, &ext));
  // The bit is set by hand to make the last check meaningful: without the option the failing begin
  // hook would clear it.
  hooks.EnableHooks(hook_bit::kEnd);
  EXPECT_TRUE(hooks.CallHook(Hook::kBegin));
  EXPECT_NE(hooks.HooksToCall() & hook_bit::kEnd, 0U);
}

TEST_F(HookJournal, AHookThatCannotLockTheSchemaIsNotCalled) {
  MakeHook("begin");
  Prepare();
  // A schema change started on another connection keeps the hook call from getting its lock. The
  // call fails before the hook runs, so there are no journal rows, and no filtering state may stay
  // pushed.
  admin->Run("start synchronization schema change");
  EXPECT_FALSE(hooks.CallHook(Hook::kBegin));
  admin->Run("stop synchronization schema change");
  // The lock's failure is no failure of the hook: what depends on it stays enabled.
  EXPECT_NE(hooks.HooksToCall() & hook_bit::kEnd, 0U);
  EXPECT_THAT(Journal(), IsEmpty());
  EXPECT_EQ(db().FilteringDepth(), 0U);
  EXPECT_THAT(errors.messages(), Contains(HasSubstr("synchronization schema is in progress")));
  // The same call works without a new Prepare once the schema change has ended, so a failed lock
  // does not use up the hook.
  EXPECT_TRUE(hooks.CallHook(Hook::kBegin));
  EXPECT_THAT(Journal(), Not(IsEmpty()));
}

// The hook exists and would abort, yet a ping gives the same outcome as having no hook: result 0,
// and the preset true turned into false.
TEST_F(HookJournal, APingExecutesNoHook) {
  MakeHook("abort", Answer("abort synchronization", "TRUE"));
  DbsyncSyncCmd cmd;
  cmd.ping = true;
  Prepare(cmd);
  bool aborted = true;
  EXPECT_EQ(hooks.CallAbortHook(&aborted), 0);
  EXPECT_FALSE(aborted);
  EXPECT_THAT(Journal(), IsEmpty());
}

// Decimal and hexadecimal answers are accepted, 0x7fff as 32767. The out-of-range 70000 gives code
// 1 and, other than a usable answer, makes the call return false.
TEST_F(HookJournal, TheProcessExitCodeHookChoosesTheCode) {
  struct Case {
    const char* answer;
    int code;
    bool ok;
  };
  for (const Case c : {Case{"3", 3, true}, Case{"0x7fff", 32767, true}, Case{"70000", 1, false}}) {
    SCOPED_TRACE(c.answer);
    MakeHook("process_exit_code", Answer("new exit code", c.answer));
    Prepare();
    int code = -1;
    EXPECT_EQ(hooks.CallProcessRetHook(0, 2, &code, true, false), c.ok);
    EXPECT_EQ(code, c.code);
  }
  // The offered new exit code is 2, the last exit code passed in, so a hook that changes nothing
  // keeps that code.
  EXPECT_THAT(Journal("seq <= 9"),
              IsSupersetOf({"process_exit_code fatal error=TRUE",
                            "process_exit_code aborted synchronization=FALSE",
                            "process_exit_code exit code=0", "process_exit_code last exit code=2",
                            "process_exit_code new exit code=2"}));
  // At shut-down the worker clears the bit, and the last code stands.
  hooks.DisableHooks(hook_bit::kProcessExitCode);
  int code = -1;
  // The hook on the database still answers 70000 from the last pass. Running it would give false
  // and code 1, so true and 2 show that it was skipped.
  EXPECT_TRUE(hooks.CallProcessRetHook(5, 2, &code, false, false));
  EXPECT_EQ(code, 2);
}

// The drop is decided by the answer even if the hook fails: ALWAYS drops it after a failure, ON
// SUCCESS keeps it then, and the default NEVER keeps it too. The result is 1 for a failing body
// and 0 otherwise, whether or not the hook is dropped.
TEST_F(HookJournal, TheSchemaUpgradeHookCanHaveItselfDropped) {
  struct Case {
    std::string body;
    int result;
    const char* left;
  };
  const Case cases[] = {
      {Answer("drop hook", "always"), 0, "0"},
      {Answer("drop hook", "ON SUCCESS") + Fail(), 1, "1"},
      {Answer("drop hook", "ALWAYS") + Fail(), 1, "0"},
      {"", 0, "1"},
  };
  main.verbosity.hook = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    MakeHook("schema_upgrade", c.body);
    Prepare();
    EXPECT_EQ(hooks.CallSchemaUpgrade(), c.result);
    // The catalog is read through Committed, so a drop counts here only once it has been
    // committed.
    EXPECT_EQ(Committed("select count(*) from SYS.SYSPROCEDURE where proc_name = "
                        "'sp_hook_dbtvsync_schema_upgrade'"),
              c.left);
  }
  EXPECT_THAT(Journal("name = 'drop hook'"), Contains("schema_upgrade drop hook=NEVER"));
  EXPECT_THAT(messages.messages(), Contains("(1430) Dropping the hook: drop procedure \"DBA\".\""
                                            "sp_hook_dbtvsync_schema_upgrade\""));
}

// The entry end progress is bigint selects how the answer is read. A time becomes milliseconds
// since 1900: 1900-01-02 00:00:00.001 is one day, 86400000, plus 1.
TEST_F(HookJournal, TheEndProgressHookGivesATimeOrAnInteger) {
  struct Case {
    std::string answer;
    bool ok;
    uint64_t progress;
    const char* error;
  };
  // Blanks after a number are accepted, a letter is not. 255611203260000 milliseconds are 2958463
  // days and one minute, thus 9999-12-31 00:01, which already lies beyond the limit.
  const Case cases[] = {
      {Answer("end progress", "1900-01-02 00:00:00.001"), true, 86'400'001, nullptr},
      {Answer("end progress is bigint", "true") + Answer("end progress", "12345  "), true, 12345,
       nullptr},
      {Answer("end progress is bigint", "TRUE") + Answer("end progress", "12x"), false, 0,
       "(1149) The end progress \"12x\" is not a number."},
      {Answer("end progress is bigint", "TRUE") + Answer("end progress", "255611203260000"), false,
       0,
       "(1328) The end progress 255611203260000 lies beyond the latest time that can be stored."},
  };
  // Each start progress is offered as a number and as a time. 86400000 is exactly one day, so its
  // timestamp reads 1900-01-02 00:00:00.000000.
  main.startOffsets = {{3, 86'400'000}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Cleared in each pass, because ElementsAre below demands exactly one error.
    errors.Clear();
    MakeHook("set_upload_end_progress", c.answer);
    Prepare();
    uint64_t progress = 0;
    EXPECT_EQ(hooks.CallUploadEndProgressHook(&progress, true), c.ok);
    // The expected error is null in the passing cases, so it may be used only in the other branch.
    if (c.ok) {
      EXPECT_EQ(progress, c.progress);
    } else {
      EXPECT_THAT(errors.messages(), ElementsAre(c.error));
    }
  }
  EXPECT_THAT(Journal("seq <= 20"),
              IsSupersetOf({"set_upload_end_progress generating download exclusion list=TRUE",
                            "set_upload_end_progress end progress is bigint=FALSE",
                            "set_upload_end_progress start progress as bigint_0=86400000",
                            "set_upload_end_progress start progress as timestamp_0=1900-01-02 "
                            "00:00:00.000000",
                            "set_upload_end_progress start progress as bigint_1=0"}));
  // The default is the current time as text, and the leading 20 fits the years 2000 to 2099.
  EXPECT_THAT(Journal("name = 'end progress'"),
              Contains(StartsWith("set_upload_end_progress end progress=20")));
}

TEST_F(HookJournal, TheDownloadFileHookDecidesWhetherToApplyIt) {
  MakeHook("validate_download_file", Answer("apply file", "false"));
  Prepare();
  const int32_t generations[] = {4, 9};
  DownloadFileFacts file;
  // The month counts from 0, the day is the fifth field and the last one is microseconds: these
  // values are expected as 2026-12-28 23:05:07.000120.
  file.lastDownloadTime = {2026, 11, 0, 0, 28, 23, 5, 7, 120};
  file.nextLastDownloadTime = {2026, 11, 0, 0, 28, 23, 6, 0, 0};
  // This time reaches the hook under a different name, as file creation time.
  file.lastUploadTime = {2025, 0, 0, 0, 1, 0, 0, 0, 999999};
  file.userData = "from the office";
  file.generationNumbers = generations;
  // Both start opposite to the expected result. check turns true although the hook answers only
  // apply file.
  bool apply = true, check = false;
  EXPECT_TRUE(hooks.CallValidateDnLdHook(file, &apply, &check));
  EXPECT_FALSE(apply);
  EXPECT_TRUE(check);
  EXPECT_THAT(
      Journal(),
      IsSupersetOf({"validate_download_file file last download time=2026-12-28 23:05:07.000120",
                    "validate_download_file file next last download time=2026-12-28 "
                    "23:06:00.000000",
                    "validate_download_file file creation time=2025-01-01 00:00:00.999999",
                    "validate_download_file user data=from the office",
                    "validate_download_file setting generation number=FALSE",
                    "validate_download_file file generation number_0=4",
                    "validate_download_file file generation number_1=9"}));
}

TEST_F(HookJournal, TheLogRescanHookDecidesWhetherToScanAgain) {
  Prepare();
  bool rescan = true;  // the caller's own decision stands without a hook
  EXPECT_TRUE(hooks.CallLogRescanHook(2'000'000, &rescan));
  EXPECT_TRUE(rescan);
  // A hook that gives no answer turns the caller's true into false, so its mere presence changes
  // the outcome.
  MakeHook("log_rescan");
  Prepare();
  EXPECT_TRUE(hooks.CallLogRescanHook(2'000'000, &rescan));
  EXPECT_FALSE(rescan);
  MakeHook("log_rescan", Answer("rescan", "True"));
  Prepare();
  EXPECT_TRUE(hooks.CallLogRescanHook(10, &rescan));
  EXPECT_TRUE(rescan);
  // Two rows for three calls, since the first call found no hook.
  EXPECT_THAT(
      Journal("name = 'discarded storage'"),
      ElementsAre("log_rescan discarded storage=2000000", "log_rescan discarded storage=10"));
}

// The two updates make the order visible: misc_error turns 2 into 20 and all_error then makes it
// 21, while the reverse order would give 30.
TEST_F(HookJournal, ErrorHooksRunThroughTheReporterOnTheErrorConnection) {
  MakeHook("misc_error",
           "update #hook_dict set value = value * 10 where name = "
           "'error hook user state'; ");
  MakeHook("all_error",
           "update #hook_dict set value = value + 1 where name = "
           "'error hook user state'; ");
  MakeHook("sql_error");
  Prepare();
  SyncError& reporter = *SyncError::GetSyncError();
  // From here on reported errors run hooks. The object is taken out again before the journal is
  // read, so errors in the checks cannot add rows.
  reporter.SetHookObject(&hooks);
  reporter.SetUserState(2);
  reporter.GeneralErrorMsg(msg::kSyncHookFailed, 1075, "x");
  EXPECT_EQ(reporter.GetUserState(), 21);
  // An SQL failure on the main connection reaches the SQL-error hook with its code.
  EXPECT_FALSE(db().ExecImmediateNoSuicide("select * from no_such_table"));
  reporter.SetHookObject(nullptr);

  // The general error goes to misc_error and the SQL error to sql_error, each followed by
  // all_error. The second round starts with 21, the state that the first one left.
  EXPECT_THAT(Journal("name like 'error%'"),
              ElementsAre("misc_error error hook user state=2", "misc_error error id=1075",
                          "misc_error error message=The hook x failed.",
                          "all_error error hook user state=20", "all_error error id=1075",
                          "all_error error message=The hook x failed.",
                          "sql_error error hook user state=21", "sql_error error id=1401",
                          StartsWith("sql_error error message=SQL statement failed: (-141)"),
                          "all_error error hook user state=21", "all_error error id=1401",
                          StartsWith("all_error error message=SQL statement failed: (-141)")));
  EXPECT_THAT(Journal("name like 'SQL %'"),
              ElementsAre("sql_error SQL code=-141", "sql_error SQL state=42S02"));
  // The error connection committed them and is closed again.
  EXPECT_EQ(Committed("select count(*) from journal where hook like '%error'"),
            std::to_string(Journal().size()));
  EXPECT_EQ(db().ErrorConnectCount(), 0U);
}

// The download hook leaves its rows to the download's transaction, while the error hook commits
// its own. After the rollback the first has no rows and the second still has its message.
TEST_F(HookJournal, AnErrorHookCommitsWhileAFailedDownloadRollsBack) {
  MakeHook("download_begin");
  MakeHook("misc_error");
  Prepare();
  SyncError::GetSyncError()->SetHookObject(&hooks);
  EXPECT_TRUE(hooks.CallHook(Hook::kDownloadBegin));
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncHookFailed, 1075, "in the download");
  SyncError::GetSyncError()->SetHookObject(nullptr);
  ASSERT_TRUE(info.Rollback());  // the download fails
  EXPECT_EQ(Committed("select count(*) from journal where hook = 'download_begin'"), "0");
  EXPECT_EQ(Committed("select value from journal where name = 'error message'"),
            "The hook in the download failed.");
}

TEST_F(HookJournal, AHookRestoresTheFilteringStateOfTheDownloadAroundIt) {
  MakeHook("download_begin");
  Prepare();
  ASSERT_TRUE(db().PushSetFiltering(true));  // as the download does
  EXPECT_TRUE(hooks.CallHook(Hook::kDownloadBegin));
  // Depth 1 is the level pushed above. A hook must take back just what it pushed itself, or the
  // PopFiltering below would no longer match the download's push.
  EXPECT_EQ(db().FilteringDepth(), 1U);
  EXPECT_NE(db().GetAppRegStatus() & app_status::kNotUploaded, 0U);
  ASSERT_TRUE(db().PopFiltering());
}

TEST_F(HookJournal, ExclusiveLocksWarnBeforeAHookOnItsOwnConnection) {
  MakeHook("download_log_ri_violation");
  Prepare();
  // Set after Prepare and still effective, so the lock mode is looked up during the call. It
  // brings only a warning; the hook runs and the call succeeds.
  main.tableLock = TL_EXCLUSIVE;
  // One character above the limit of 10240, the shortest value that is cut.
  const std::string long_value(10241, 'v');
  EXPECT_TRUE(hooks.CallHook(
      Hook::kDownloadLogRiViolation,
      {{{"Foreign key table", long_value}, {"Primary key table", "DBA.p"}, {"Role name", "fk"}}}));
  EXPECT_THAT(warnings.messages(),
              ElementsAre(StartsWith("(1116) The hook sp_hook_dbtvsync_download_log_ri_violation "
                                     "runs on a connection of its own"),
                          "(1316) The value of the entry \"Foreign key table\" for the hook "
                          "sp_hook_dbtvsync_download_log_ri_violation is longer than 10240 "
                          "characters and is cut."));
  EXPECT_EQ(Committed("select length(value) from journal where name = 'Foreign key table'"),
            "10240");
}

TEST_F(HookJournal, HookVerbosityListsTheDictionary) {
  main.verbosity.hook = true;
  MakeHook("upload_begin");
  upload = {&sub_a.row};
  Prepare();
  EXPECT_TRUE(hooks.CallHook(Hook::kUploadBegin));
  EXPECT_THAT(messages.messages(),
              IsSupersetOf({"(1419) #hook_dict: \"publication_0\" = \"pub_a\"",
                            "(1419) #hook_dict: \"Tarvos user\" = \"remote\""}));
}

// The listings show addresses and option texts without their passwords, unless asked to.
TEST_F(HookJournal, HookVerbosityKeepsPasswordsOutOfTheListedDictionary) {
  main.verbosity.hook = true;
  MakeHook("set_tv_connect_info", Answer("connection address", "host=h;http_password=answered") +
                                      Answer("connection type", "https"));
  // hide is both the setting and the expected outcome: with true neither password may be found,
  // with false both must be. One stands in the caller's entry and one in the hook's answer, so the
  // listing is checked for what goes in and what comes back.
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide);
    main.hidePasswords = hide;
    messages.Clear();
    Prepare();
    EXPECT_TRUE(hooks.CallHook(
        Hook::kSetConnectInfo,
        {{{"connection address", "host=h;http_password=given"}, {"connection type", "http"}}}));
    const std::string listed = messages.text();
    EXPECT_EQ(listed.find("given") == std::string::npos, hide) << listed;
    EXPECT_EQ(listed.find("answered") == std::string::npos, hide) << listed;
    // The name of the option stays visible in both passes; only its value is hidden.
    EXPECT_NE(listed.find("http_password="), std::string::npos) << listed;
  }
}

}  // namespace
}  // namespace admintool::sync::test
