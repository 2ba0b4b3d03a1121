// Connection options and the single values that SyncDB reads and stores.
#include "sync/local/local_db.h"

namespace admintool::sync::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// The options set through Run and the calls on db must act on one connection, so db is connected
// before each test.
class Values : public LocalDb {
 protected:
  void SetUp() override {
    LocalDb::SetUp();
    ASSERT_TRUE(db.Connect()) << errors.text();
  }
};

TEST_F(Values, TimestampPrecisionFollowsTruncationAndIncrement) {
  struct Case {
    const char* truncate;
    const char* increment;
    uint16_t precision;
  };
  // The increment is in microseconds. With truncation off it does not matter and all six digits
  // count. With it on, each power of ten costs a digit: 100 leaves 4 and 1000 leaves 3. 999 is
  // treated like 1000, and from one second upwards nothing is left, never less than 0.
  for (const Case& c :
       {Case{"Off", "100", 6}, Case{"On", "1", 6}, Case{"On", "100", 4}, Case{"On", "1000", 3},
        Case{"On", "999", 3}, Case{"On", "1000000", 0}, Case{"On", "60000000", 0}}) {
    Run(std::string("set temporary option truncate_timestamp_values = '") + c.truncate + "'");
    Run(std::string("set temporary option default_timestamp_increment = '") + c.increment + "'");
    // No valid precision is 99, so a call that succeeds without writing its result is noticed.
    uint16_t precision = 99;
    ASSERT_TRUE(db.CalculateTimestampPrecision(&precision)) << errors.text();
    EXPECT_EQ(precision, c.precision) << c.truncate << " " << c.increment;
  }
}

TEST_F(Values, TheDatabaseFileAndTheRemoteId) {
  std::string file;
  ASSERT_TRUE(db.GetDBF(&file));
  EXPECT_EQ(file, database.path());

  // Eight bytes hold seven characters and the terminator. The ten characters stored below
  // therefore come back as "0123456", while the catalog keeps them whole.
  char id[8] = "stale";
  ASSERT_TRUE(db.GetRemoteID(id, sizeof id));  // no such option yet
  EXPECT_STREQ(id, "");
  // A remote id of blanks alone reads back as an empty one.
  ASSERT_TRUE(db.SetRemoteID("   "));
  ASSERT_TRUE(db.GetRemoteID(id, sizeof id));
  EXPECT_STREQ(id, "");
  ASSERT_TRUE(db.SetRemoteID("0123456789"));
  ASSERT_TRUE(db.SetRemoteID("0123456789"));  // unchanged is no failure
  ASSERT_TRUE(db.GetRemoteID(id, sizeof id));
  EXPECT_STREQ(id, "0123456");
  EXPECT_EQ(admin->Value("select setting from SYS.SYSOPTIONS where \"option\" = 'tv_remote_id'"),
            "0123456789");
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Values, StoredLongTextsComeWholeAndAMissingProfileIsReported) {
  // Over 300 characters with line breaks, so a value that was cut or reformatted on the way would
  // not compare equal.
  const std::string certificate =
      "-----BEGIN CERTIFICATE-----\n" + std::string(300, 'Q') + "\n-----END CERTIFICATE-----";
  admin->Run("create certificate \"my cert\" from '" + certificate + "'");
  admin->Run("create synchronization profile prof 'subscription=s1;verbosity=normal'");
  admin->Run("commit");
  EXPECT_EQ(db.GetCertificate("my cert"), certificate);
  EXPECT_EQ(db.GetCertificate("none such"), std::nullopt);
  EXPECT_EQ(db.GetSyncProfile("prof"), "subscription=s1;verbosity=normal");
  // Checked between the two kinds of miss: a certificate that does not exist is quiet, a profile
  // that does not exist is reported with SQL code 100, no row found.
  EXPECT_THAT(errors.messages(), IsEmpty());
  EXPECT_EQ(db.GetSyncProfile("none such"), std::nullopt);
  EXPECT_THAT(errors.messages(), ElementsAre(StartsWith("(1401) SQL statement failed: (100) ")));
}

TEST_F(Values, EventRowsAreWrittenAndFailuresStayQuiet) {
  uint64_t row = 0;
  ASSERT_TRUE(db.AddSyncEvent("sync", 7, &row));
  EXPECT_GT(row, 0U);
  // The row number returned by AddSyncEvent ties the parameters to their event, and the second
  // argument sets their order within it.
  ASSERT_TRUE(db.AddSyncEventParm(row, 0, "first"));
  ASSERT_TRUE(db.AddSyncEventParm(row, 1, "second"));
  // The rows are read back through admin, which is another connection, so they are committed
  // first.
  ASSERT_TRUE(db.Commit());
  EXPECT_EQ(admin->Value("select list(parm_message order by parm_id) from "
                         "dbo.synchronize_results key join dbo.synchronize_parameters"),
            "first,second");
  // Parameter 1 of this row exists already. The call returns false, yet no message may reach the
  // client.
  EXPECT_FALSE(db.AddSyncEventParm(row, 1, "twice"));
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Values, TemporaryOptionsAndTheBackgroundSwitch) {
  ASSERT_TRUE(db.SetTempFireTriggersOption(false));
  ASSERT_TRUE(db.SetTempWaitForCommitOption());
  EXPECT_EQ(Value("select connection_property( 'fire_triggers' )"), "Off");
  EXPECT_EQ(Value("select connection_property( 'wait_for_commit' )"), "On");

  ASSERT_TRUE(db.TemporarilyDisableBackgroundConn(true));  // not in use: nothing happens
  EXPECT_EQ(Value("select connection_property( 'blocking_others_timeout' )"), "0");
  ASSERT_TRUE(db.SetBackgroundConn(true));
  EXPECT_EQ(Value("select connection_property( 'blocking_others_timeout' )"), "1");
  ASSERT_TRUE(db.TemporarilyDisableBackgroundConn(true));
  EXPECT_EQ(Value("select connection_property( 'blocking_others_timeout' )"), "0");
  // The first call with true, made before the background setting was in use, changed nothing. Here
  // false brings back the 1 that the last call with true had set to 0.
  ASSERT_TRUE(db.TemporarilyDisableBackgroundConn(false));
  EXPECT_EQ(Value("select connection_property( 'blocking_others_timeout' )"), "1");
  ASSERT_TRUE(db.OpenErrorConnect(false));
  // Opening the second connection for errors must leave the setting of the main one as it was.
  EXPECT_EQ(Value("select connection_property( 'blocking_others_timeout' )"), "1");
  ASSERT_TRUE(db.CloseErrorConnect());
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
}  // namespace admintool::sync::test
