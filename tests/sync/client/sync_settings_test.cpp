// The settings of one synchronization from its options and extended options.
#include "sync/client/settings/sync_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/connection_strings/keyword_tables.h"
#include "recording_report.h"
#include "support/faults.h"
#include "support/started_library.h"
#include "support/temp_dir.h"
#include "sync/client/exit_codes.h"
#include "sync/support/sync_fixture.h"

namespace admintool::sync {
namespace {

using test::Issued;
using test::RecordingReport;

// Checks how the options of one synchronization become its settings. Apply parses an extended
// option text and hands it to SetDbsyncOptions with the fixture's two command records, so a test
// fills sync_ or run_ before it calls Apply. The records, verbosity_ and report_ live for one test
// and keep their contents between calls, as does a settings object passed in again; tests that
// loop over cases therefore clear the report first.
class SyncSettingsTest : public admintool::test::LibraryTest {
 protected:
  // Applies `extended` to `settings`, keeping what was reported.
  int Apply(const char* extended, SyncSettings& settings) {
    // A new ext for each call, so no option of an earlier call is still set.
    a_string_parms ext;
    // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
    // method that returns int.
    EXPECT_EQ(ParseDBTStringParms(extended, ext), PARSE_OK) << extended;
    return SetDbsyncOptions(ext, sync_, run_, settings, verbosity_, report_);
  }

  DbsyncStartupCmd run_;
  DbsyncSyncCmd sync_;
  VerbosityInfo verbosity_;
  RecordingReport report_;
};

TEST_F(SyncSettingsTest, DefaultsWithoutExtendedOptions) {
  SyncSettings s;
  ASSERT_EQ(Apply("", s), kSyncOk);
  EXPECT_EQ(s.req_table_lock, TL_UNKNOWN);
  EXPECT_EQ(s.max_conflict_retries, -1);
  EXPECT_TRUE(s.fire_triggers && s.buffer_download && s.table_order_checking);
  EXPECT_FALSE(s.send_triggers || s.send_download_ack || s.script_ver_set_by_user);
  // The three sizes are in bytes: 32k, 1m, and one byte less than 32k.
  EXPECT_EQ(s.error_log_send_limit, 32768u);
  EXPECT_EQ(s.rescan_threshold, 1048576u);
  EXPECT_EQ(s.download_read_size, 32767u);
  EXPECT_FALSE(s.tv_pwd || s.new_tv_pwd);
  EXPECT_TRUE(report_.issued().empty());
}

TEST_F(SyncSettingsTest, ReadsEachExtendedOption) {
  SyncSettings s;
  // The suffixes count in powers of two: inc=64k gives 65536, el=1k gives 1024 and hrt=2m gives
  // 2097152. In adr=host=h only the first equals sign separates, the second belongs to the value;
  // the comma in tor=a,b stays in the value too.
  ASSERT_EQ(Apply("sv=v2;lt=exclusive;cr=5;st=on;ft=off;inc=64k;sa=yes;el=1k;bd=no;ctp=https;"
                  "adr=host=h;hrt=2m;uo=yes;dir=logs;mld=mirror;tor=a,b;toc=no;mp=old;mn=new",
                  s),
            kSyncOk);
  EXPECT_EQ(s.script_version, "v2");
  EXPECT_TRUE(s.script_ver_set_by_user);
  EXPECT_EQ(s.req_table_lock, TL_EXCLUSIVE);
  EXPECT_EQ(s.max_conflict_retries, 5);
  EXPECT_TRUE(s.send_triggers && !s.fire_triggers && s.send_download_ack && !s.buffer_download);
  EXPECT_EQ(s.tran_volume_limit, 65536u);
  EXPECT_EQ(s.error_log_send_limit, 1024u);
  EXPECT_EQ(s.connect_type, "https");
  EXPECT_EQ(s.connect_addr, "host=h");
  EXPECT_EQ(s.rescan_threshold, 2u << 20);
  EXPECT_TRUE(s.upload_only && !s.table_order_checking);
  EXPECT_EQ(s.offline_dir, "logs");
  EXPECT_EQ(s.mirror_log_dir, "mirror");
  EXPECT_EQ(s.table_order, "a,b");
  EXPECT_EQ(s.tv_pwd, "old");
  EXPECT_EQ(s.new_tv_pwd, "new");

  // The options of the command line come first.
  run_.offline_dir = "cmdline";
  sync_.tvpassword = "given";
  // The same settings go in again, still holding "logs" and "old", and the text names both options
  // once more. Only values taken from run_ and sync_ can give the results below.
  ASSERT_EQ(Apply("dir=logs;mp=old", s), kSyncOk);
  EXPECT_EQ(s.offline_dir, "cmdline");
  EXPECT_EQ(s.tv_pwd, "given");
}

TEST_F(SyncSettingsTest, AnAbsentScriptVersionIsNotTheUsers) {
  SyncSettings s;
  ASSERT_EQ(Apply("sv=v1", s), kSyncOk);
  ASSERT_TRUE(s.script_ver_set_by_user);
  // The flag is still true in s from the first call, so this call has to clear it and not merely
  // leave it unset.
  ASSERT_EQ(Apply("", s), kSyncOk);
  EXPECT_FALSE(s.script_ver_set_by_user);
}

TEST_F(SyncSettingsTest, DownloadReadSize) {
  struct Case {
    // 0 leaves the choice to drs: with drs=4k it gives 4096. Another value wins over drs: 100 with
    // drs=4k gives 100.
    uint32_t option;
    const char* extended;
    uint32_t size;
    // True where the size asked for is above 32767, as with 64k (65536) or 40000. The size is then
    // lowered, with a warning, and the call still succeeds.
    bool cut;
  } cases[] = {
      {0, "", 32767, false},       {0, "drs=0", 32767, false},  {0, "drs=4k", 4096, false},
      {0, "drs=64k", 32767, true}, {100, "drs=4k", 100, false}, {40000, "", 32767, true},
  };
  for (const Case& c : cases) {
    SyncSettings s;
    report_.Clear();
    sync_.dnld_read_size = c.option;
    ASSERT_EQ(Apply(c.extended, s), kSyncOk) << c.extended;
    EXPECT_EQ(s.download_read_size, c.size) << c.option << ' ' << c.extended;
    std::vector<Issued> expected;
    // Without a cut the expected list stays empty, so the comparison also fails on a warning
    // nobody expects.
    if (c.cut)
      expected.push_back(
          {Severity::kWarning, 1130, "The download read size is reduced to 32767 bytes."});
    EXPECT_EQ(report_.issued(), expected) << c.option << ' ' << c.extended;
  }
}

TEST_F(SyncSettingsTest, RefusedExtendedOptions) {
  struct Case {
    const char* extended;
    // The messages in the order they are issued; two numbers mean that reading went on after the
    // first refusal.
    std::vector<uint16_t> numbers;
    bool ends_at_once;  // the settings after the option stay as they were
  } cases[] = {
      {"lt=sometimes;tor=t", {1115}, true},
      {"cr=many;tor=t", {1115}, true},
      {"cr=4g;tor=t", {1115}, true},
      {"mem=10m;tor=t", {1168}, true},
      {"inc=lots;tor=t", {1115}, true},
      {"hrt=x;tor=t", {1115}, true},
      {"drs=x;tor=t", {1115}, true},
      {"dbs=10;sn=site;tor=t", {1134, 1114}, false},
      {"cd=yes;uo=yes;sa=yes;tor=t", {1137, 1135}, false},
  };
  for (const Case& c : cases) {
    SyncSettings s;
    report_.Clear();
    EXPECT_EQ(Apply(c.extended, s), kSyncFailed) << c.extended;
    EXPECT_EQ(report_.numbers(), c.numbers) << c.extended;
    // Each text ends in tor=t as a probe: the table order stays empty if the refused option ended
    // the reading, and is "t" if the later options were still read.
    EXPECT_EQ(s.table_order.empty(), c.ends_at_once) << c.extended;
  }
}

TEST_F(SyncSettingsTest, VerbosityRisesWithTheSynchronizationsOptions) {
  sync_.verbose_hook = true;
  verbosity_ = StartVerbosity(sync_);
  EXPECT_TRUE(verbosity_.hook && !verbosity_.min && !verbosity_.upload);

  SyncSettings s;
  // Set after StartVerbosity, so it is the next Apply that has to bring the protocol flag into
  // verbosity_.
  sync_.verbose_protocol = true;
  ASSERT_EQ(Apply("vu=yes", s), kSyncOk);
  EXPECT_TRUE(verbosity_.min && verbosity_.hook && verbosity_.upload && verbosity_.protocol);
  EXPECT_FALSE(verbosity_.download || verbosity_.rowVal);

  // verbosity_ carries over from the call before; rowVal and download were still false there.
  ASSERT_EQ(Apply("v=yes", s), kSyncOk);
  EXPECT_TRUE(verbosity_.rowCnt && verbosity_.rowVal && verbosity_.options && verbosity_.download);

  DbsyncSyncCmd quiet;
  ASSERT_EQ(Apply("vm=yes", s), kSyncOk);
  EXPECT_TRUE(verbosity_.min);
  // The quiet record asks for nothing, which separates the two kinds of flags: some keep what was
  // raised before, others take the record's value even when that turns them off.
  RaiseVerbosity(verbosity_, quiet);
  EXPECT_TRUE(verbosity_.min && verbosity_.hook);  // these only rise
  EXPECT_FALSE(verbosity_.protocol);               // this follows the record
}

TEST_F(SyncSettingsTest, ProcessCmdLineOpensTheUploadCopyPrivately) {
  admintool::test::TempDir dir;
  const std::string copy = dir / "upload.bin";
  sync_.output_to_file = true;
  sync_.raw_file = copy.c_str();
  // The uneven blanks around the commas must not end up in the names, which are compared below as
  // "a", "b" and "c".
  sync_.sync_params = "a, b ,c";
  sync_.rename_log = true;
  sync_.log_size = 4096;
  SyncSettings s;
  ASSERT_EQ(ProcessCmdLine(sync_, s, report_), kSyncOk);
  EXPECT_TRUE(s.write_to_file && s.output_handle && s.rename_log);
  EXPECT_EQ(s.log_size, 4096u);
  EXPECT_EQ(NamesIn(s.auth_parms.get()), (std::vector<std::string>{"a", "b", "c"}));
  struct stat info {};
  ASSERT_EQ(stat(copy.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode; 0600 lets only the owner read and write the
  // copy.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string missing = dir / "no/such/dir/upload.bin";
  sync_.raw_file = missing.c_str();
  // s still has write_to_file set from the successful call. The directory does not exist, so the
  // file cannot be created, and the failed call must take the flag back.
  EXPECT_EQ(ProcessCmdLine(sync_, s, report_), kSyncFileError);
  // The report was not cleared in between, so a count of one also shows that the successful call
  // reported nothing.
  ASSERT_EQ(report_.issued().size(), 1u);
  EXPECT_EQ(report_.issued()[0].number, 1423);
  EXPECT_NE(report_.issued()[0].text.find(missing), std::string::npos);
  EXPECT_FALSE(s.write_to_file);
}

// The list parser says itself why an authentication parameter list could not be kept.
TEST_F(SyncSettingsTest, AnAuthenticationListWithoutMemoryIsReportedByItsParserToo) {
  test::SyncMessages hub;
  // Called before the fault is armed, so that nothing it may allocate is the allocation that
  // fails.
  SyncError::GetSyncError();
  sync_.sync_params = "a,b";
  SyncSettings s;
  int rc = kSyncOk;
  {
    // The fault lives only in this block, as the checks after it need memory themselves; rc is
    // declared outside to outlast it.
    admintool::test::AllocationFault fault(1);
    rc = ProcessCmdLine(sync_, s, report_);
    ASSERT_TRUE(fault.fired());
  }
  EXPECT_EQ(rc, kSyncNoMemory);
  EXPECT_FALSE(s.auth_parms);
  ASSERT_EQ(report_.issued().size(), 1u);
  EXPECT_EQ(report_.issued()[0].number, 1394);
  // One failure, two messages: 1394 through the report and 1438 through the error output.
  ASSERT_EQ(hub.errors.messages().size(), 1u);
  EXPECT_TRUE(hub.errors.messages()[0].starts_with("(1438) Authentication parameters: "))
      << hub.errors.messages()[0];
}

}  // namespace
}  // namespace admintool::sync
