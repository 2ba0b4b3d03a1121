// The contradictions among the options of a run and of one synchronization, with their messages.
#include "sync/client/settings/option_checks.h"

#include <gtest/gtest.h>

#include <functional>

#include "recording_report.h"
#include "support/started_library.h"
#include "sync/client/exit_codes.h"

namespace admintool::sync {
namespace {

using test::Issued;
using test::RecordingReport;
// Runs tables of option settings through the checks for the startup command, for one
// synchronization and for scripted uploads, and compares the result code and the reported
// messages. A table row changes freshly made commands through its function; the loop then calls
// the check with a new report and compares everything issued, in order. Several rows break more
// than one rule at once, to show which checks go on after an error and which do not.
constexpr Severity kError = Severity::kError;
constexpr Severity kWarning = Severity::kWarning;

class OptionChecks : public admintool::test::LibraryTest {};

// set receives commands with their default values, so a row names only what matters to it. issued
// is compared as a whole: severity, number, text and order count, and an empty list means that
// nothing may be reported.
struct Case {
  const char* what;
  std::function<void(DbsyncStartupCmd&, DbsyncSyncCmd&)> set;
  int result;
  std::vector<Issued> issued;
};

// The first member links to the next definition, so first_def stands for two uploads and
// second_def alone for one. second_def is defined first because first_def takes its address.
a_syncpub second_def{nullptr, nullptr, nullptr, nullptr};
a_syncpub first_def{&second_def, nullptr, nullptr, nullptr};

TEST_F(OptionChecks, StartupContradictions) {
  const Case cases[] = {
      {"nothing given", [](auto&, auto&) {}, kSyncOk, {}},
      {"server mode with a synchronization option, -p and -pp",
       [](auto& run, auto&) {
         // One error does not end the startup checks: the three options that clash with server
         // mode bring three messages, in this order.
         run.server_mode = true;
         run.sync_opt = "-ds";
         run.ignore_hovering = true;
         run.hovering_frequency = 60;
       },
       kSyncFailed,
       {{kError, 1131, "The options -sm and -ds cannot be used together."},
        {kError, 1131, "The options -sm and -p cannot be used together."},
        {kError, 1131, "The options -sm and -pp cannot be used together."}}},
      {"a port outside server mode",
       [](auto& run, auto&) { run.server_port = 2439; },
       kSyncFailed,
       {{kError, 1360, "The option -po is valid only in server mode."}}},
      {"a port in server mode",
       [](auto& run, auto&) { run.server_mode = true, run.server_port = 2439; },
       kSyncOk,
       {}},
      {"10 percent initial, 5 percent maximum",
       [](auto& run, auto&) {
         // Both sizes are percentages and can be compared: the maximum 5 is below the initial 10.
         run.init_cache = 10, run.init_cache_suffix = 'P';
         run.max_cache = 5, run.max_cache_suffix = 'P';
       },
       kSyncFailed,
       {{kError, 1166,
         "The cache size of option CacheMax/cm is smaller than that of option CacheInit/ci."}}},
      {"percentages above 100, and sizes out of order",
       [](auto& run, auto&) {
         // 101 percent breaks the limit of 100, and the maximum 50 is also below that minimum,
         // which gives two errors. The initial 4096 has another unit and is left out of the
         // comparison.
         run.min_cache = 101, run.min_cache_suffix = 'P';
         run.max_cache = 50, run.max_cache_suffix = 'P';
         run.init_cache = 4096, run.init_cache_suffix = 'B';
       },
       kSyncFailed,
       {{kError, 1165, "The cache size of option CacheMin/cl is above 100 percent."},
        {kError, 1166,
         "The cache size of option CacheMax/cm is smaller than that of option CacheMin/cl."}}},
      {"sizes in different units are not compared",
       [](auto& run, auto&) {
         // As bare numbers 50 would be below 1048576, but with the units P and B the pair is
         // accepted.
         run.min_cache = 1 << 20, run.min_cache_suffix = 'B';
         run.max_cache = 50, run.max_cache_suffix = 'P';
       },
       kSyncOk,
       {}},
  };
  for (const Case& c : cases) {
    // New commands and a new report in each pass keep one row's settings and messages out of the
    // next.
    DbsyncStartupCmd run;
    DbsyncSyncCmd sync;
    c.set(run, sync);
    RecordingReport report;
    EXPECT_EQ(ValidateStartupCmdLine(run, report), c.result) << c.what;
    EXPECT_EQ(report.issued(), c.issued) << c.what;
  }
}

TEST_F(OptionChecks, SynchronizationContradictions) {
  const char* mismatch =
      "The option %s does not fit the use of option %s: it either needs that "
      "option or cannot be combined with it.";
  // Fills in the two option names and adds severity and number. The order of the names matters:
  // the first is the option that does not fit, the second the one it depends on or clashes with.
  const auto mismatched = [&](const char* a, const char* b) {
    char text[256];
    std::snprintf(text, sizeof text, mismatch, a, b);
    return Issued{kError, 1275, text};
  };
  const Case cases[] = {
      {"extra text and generation numbers without creating a file",
       [](auto&, auto& s) { s.dnld_file_extra = "x", s.dnld_gen_num = true; },
       kSyncFailed,
       {mismatched("DnldFileExtra/be", "CreateDnldFile/bc"),
        mismatched("UpdateGenNum/bg", "CreateDnldFile/bc")}},
      {"both with a file to create",
       [](auto&, auto& s) {
         // The same two settings as in the row above. The file to create is what makes them valid.
         s.dnld_file_extra = "x", s.dnld_gen_num = true, s.create_dnld_file = "f";
       },
       kSyncOk,
       {}},
      {"applying and creating, and applying with uploads",
       [](auto&, auto& s) {
         // Applying clashes with both other settings, but through different messages: 1275 for
         // creating a file, 1131 for the publications. Creating a file together with uploads is
         // not reported.
         s.apply_dnld_file = "a", s.create_dnld_file = "c", s.upload_defs = &first_def;
       },
       kSyncFailed,
       {mismatched("ApplyDnldFile/ba", "CreateDnldFile/bc"),
        {kError, 1131, "The options publication/n and ApplyDnldFile/ba cannot be used together."}}},
      {"continuing a download while pinging or uploading only",
       [](auto&, auto& s) { s.continue_download = s.ping = s.upload_only = true; },
       kSyncFailed,
       {{kError, 1131, "The options ContinueDownload/dc and Ping/pi cannot be used together."},
        {kError, 1131,
         "The options UploadOnly/uo and ContinueDownload/dc cannot be used together."}}},
      {"renaming the log without the offline scan",
       [](auto& run, auto& s) { run.no_offline_logscan = true, s.rename_log = true; },
       kSyncFailed,
       {{kError, 1131, "The options -do and LogRenameSize/x cannot be used together."}}},
      {"a scan range with two uploads",
       [](auto& run, auto& s) { run.include_scan_range = "1,2", s.upload_defs = &first_def; },
       kSyncFailed,
       {{kError, 1276,
         "The option -hir allows only one upload, but option publication/n gives several."}}},
      {"a scan range with one upload",
       [](auto& run, auto& s) { run.include_scan_range = "1,2", s.upload_defs = &second_def; },
       kSyncOk,
       {}},
      {"retries without background, in server mode, end the checks",
       [](auto& run, auto& s) {
         // The warning about server mode does not stop the checks, but the missing background
         // option does. The password change has no new password either, yet message 1083 is
         // absent, because that check comes last and only if the others passed.
         run.server_mode = true;
         s.background_retry = 3;
         s.changing_pwd = true;
       },
       kSyncFailed,
       {{kWarning, 1361, "In server mode the option BackgroundRetry/bkr has no effect."},
        mismatched("BackgroundRetry/bkr", "Background/bk")}},
      {"a password change without a new password",
       [](auto&, auto& s) { s.changing_pwd = true; },
       kSyncFailed,
       {{kError, 1083, "A new password is needed to change the synchronization password."}}},
      {"the password is checked only when all else passed",
       [](auto&, auto& s) { s.changing_pwd = true, s.ping = true, s.continue_download = true; },
       kSyncFailed,
       {{kError, 1131, "The options ContinueDownload/dc and Ping/pi cannot be used together."}}},
  };
  for (const Case& c : cases) {
    DbsyncStartupCmd run;
    DbsyncSyncCmd sync;
    c.set(run, sync);
    RecordingReport report;
    // The synchronization's own command comes first here and the startup command second, as some
    // rules, such as -do with LogRenameSize/x, need both.
    EXPECT_EQ(ValidateCmdLine(sync, run, report), c.result) << c.what;
    EXPECT_EQ(report.issued(), c.issued) << c.what;
  }
}

TEST_F(OptionChecks, ScriptedUploadsAreWholeAndUntransacted) {
  // One report serves all three calls, so the two numbers at the end also prove that the accepted
  // calls reported nothing.
  RecordingReport report;
  EXPECT_EQ(ValidateOptions(false, true, 1024, report), kSyncOk);
  EXPECT_EQ(ValidateOptions(true, false, 0, report), kSyncOk);
  // With the first flag set, the second flag and the size 1024 are both refused, each with its own
  // message. The calls above show that the same values pass without that flag, and that the flag
  // passes with false and 0.
  EXPECT_EQ(ValidateOptions(true, true, 1024, report), kSyncFailed);
  EXPECT_EQ(report.numbers(), (std::vector<uint16_t>{1151, 1150}));
}

}  // namespace
}  // namespace admintool::sync
