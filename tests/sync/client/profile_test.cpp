// Profiles: synchronization options written as name=value pairs.
#include "sync/client/options/profile.h"

#include <gtest/gtest.h>

#include "sync/client/options/store_option.h"
#include "sync/client/options/upload_defs.h"

namespace admintool::sync {
namespace {

// Parses profile text into a freshly initialized a_sync_db and checks the stored fields, the
// refusals, the validation and the merging of two profiles. The helper does its parse in the
// constructor, so a test reads result first and then record or badparm.
struct Profile {
  explicit Profile(const char* text) {
    DbtvsyncInitCmdObj(&record);
    result = ParseSyncProfile(record, list, text, badparm, info);
  }
  // Frees the upload definitions that the parse hung on the record, also after a refused profile.
  ~Profile() { FreeUploadDefs(record); }

  a_sync_db record{};
  OptionList list;
  std::string badparm;
  DbsyncParseCmdlineInfo info{};
  int result = 0;
};

TEST(SyncProfile, StoresOptionsByLongNameOrSwitch) {
  Profile p(
      "Subscription=s1;ExtOpt={sv=a;inc=1k};tarvosuid=bob;mp='se;cret';ds=on;"
      "Verbosity=high,tv_password;hw=70000;drs=0x100");
  ASSERT_EQ(p.result, SYNC_PARSE_OK) << p.badparm;
  ASSERT_TRUE(p.record.upload_defs);
  EXPECT_STREQ(p.record.upload_defs->subscription, "s1");
  EXPECT_STREQ(p.record.extended_options, "sv=a;inc=1k");
  EXPECT_STREQ(p.record.user_name, "bob");
  EXPECT_STREQ(p.record.tvpassword, "se;cret");
  // Naming tv_password as a verbosity value clears the mask hide_tv_pwd.
  EXPECT_TRUE(p.record.download_only && p.record.verbose_hook && !p.record.hide_tv_pwd);
  // 70000 is cut to the maximum rather than refused.
  EXPECT_EQ(p.record.dl_insert_width, kMaxInsertWidth);
  EXPECT_EQ(p.record.dnld_read_size, 256u);
  EXPECT_STREQ(p.record.sync_opt, "Subscription");
}

TEST(SyncProfile, RefusesWhatAProfileCannotSay) {
  struct Case {
    const char* text;
    const char* bad;
  } cases[] = {
      {"Subscription=s1;CacheMin=10", "CacheMin"},  // a start-up option
      {"ds=on;c=uid=dba", "c"},                     // no long name
      {"ds=on;NoSuchOption=1", "NoSuchOption"},
      {"ds=maybe", "ds"},
      {"Verbosity=hook,loud", "Verbosity"},
      {"InsertWidth=4294967296", "InsertWidth"},
      {"ds=on;no equals sign", ""},
  };
  for (const Case& c : cases) {
    Profile p(c.text);
    // The name comes back as written, also when only its value is wrong, and empty if a part has
    // no equals sign. 4294967296 is 2^32, one more than 32 bits hold.
    EXPECT_EQ(p.result, SYNC_PARSE_BAD_PARAMETER) << c.text;
    EXPECT_EQ(p.badparm, c.bad) << c.text;
  }
}

TEST(SyncProfile, AnEmptyVerbosityTurnsItOffAndMasksAgain) {
  // The second Verbosity replaces the first instead of adding to it.
  Profile p("Verbosity=row_data,connect_str,tv_password;Verbosity=");
  ASSERT_EQ(p.result, SYNC_PARSE_OK);
  EXPECT_FALSE(p.record.verbose_minimum || p.record.verbose_row_data);
  EXPECT_TRUE(p.record.hide_conn_str && p.record.hide_tv_pwd);
}

TEST(SyncProfile, Validation) {
  std::string bad;
  EXPECT_TRUE(ValidateSyncProfile("ds=on;Subscription=s", bad, 64));
  EXPECT_EQ(bad, "");
  EXPECT_FALSE(ValidateSyncProfile("Bogus=1;ds=on;AlsoBogusAndLong=2", bad, 8));
  // The last unknown name is reported, cut to the limit of 8 characters.
  EXPECT_EQ(bad, "AlsoBogu");
  // The switch-off covers names before and after it, and success empties bad.
  EXPECT_TRUE(ValidateSyncProfile("Bogus=1;NoCheckProfileOpts=yes;Other=2", bad, 64));
  EXPECT_EQ(bad, "");
  EXPECT_FALSE(ValidateSyncProfile("NoCheckProfileOpts=no;Other=2", bad, 64));
  EXPECT_EQ(bad, "Other");
}

TEST(SyncProfile, OverridesReplaceEveryNameOfAnOption) {
  // ds and DownloadOnly name one option, so both go; the overrides follow what remains.
  EXPECT_EQ(OverrideSyncProfile("ds=on;TVUser=amy;DownloadOnly=off;e='sv=1'",
                                "DownloadOnly=on;u=bob;Custom=1"),
            "e='sv=1';DownloadOnly=on;u=bob;Custom=1");
  // Unknown names are matched without regard to case.
  EXPECT_EQ(OverrideSyncProfile("Custom=1;x=2", "custom=3"), "x=2;custom=3");
  EXPECT_EQ(OverrideSyncProfile("ds=on;broken", "u=bob"), std::nullopt);
  EXPECT_EQ(OverrideSyncProfile("ds=on", "broken"), std::nullopt);
}

}  // namespace
}  // namespace admintool::sync
