// Progress records and script versions over the definitions of a real database.
#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/database.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "sync/client/engine/progress_records.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/report/sync_error.h"
#include "sync/support/sync_fixture.h"

namespace admintool::sync::test {
namespace {

using admintool::test::SqlClient;
using admintool::test::TestDatabase;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Runs ProgressRecords against a real database while the test plays its host. The fixture Records
// implements ProgressHost, so the object under test calls back into it for uploads, publications,
// modes and the script version, and leaves its decisions in fields that the tests read. SetUp
// creates four subscriptions, loads them through SyncInfo and wraps the loaded rows in fake
// publications, which TestUpload groups into uploads. A test then sets progress or modes in
// memory, calls the records and compares the rows, the stored columns and the recorded messages.
class TestPublication final : public PublicationView {
 public:
  explicit TestPublication(SyssyncRow* row, a_redo_pos sent = kNoRedoPos)
      : row_(row), sent_(sent) {}
  SyssyncRow& Subscription() override { return *row_; }
  a_redo_pos LogSent() const override { return sent_; }
  const std::optional<std::string>& OldScriptVer() const override { return old_; }
  const std::optional<std::string>& NewScriptVer() const override { return new_; }
  void SetScriptVerChange(std::optional<std::string> oldVer,
                          std::optional<std::string> newVer) override {
    old_ = std::move(oldVer);
    new_ = std::move(newVer);
  }

 private:
  SyssyncRow* row_;
  a_redo_pos sent_;
  std::optional<std::string> old_, new_;
};

class TestUpload final : public UploadView {
 public:
  size_t PublicationCount() const override { return pubs.size(); }
  PublicationView& Publication(size_t index) override { return *pubs[index]; }
  a_redo_pos MaxLogOffset() const override { return maxLogOffset; }
  bool HasLogScanPub() const override { return hasLogScanPub; }
  UploadType Type() const override { return type; }
  // Giving a new type also drops the at-definition mark. Tests that want a partial upload at a
  // definition therefore assign the two fields directly.
  void SetType(UploadType t) override {
    type = t;
    atDefinition = false;
  }
  const std::optional<std::string>& ScriptVersion() const override { return version; }
  void SetScriptVersion(std::optional<std::string> v) override { version = std::move(v); }
  uint32_t SubMustSyncFirst() const override { return mustSyncFirst; }
  bool PartialAtDefinition() const override { return atDefinition; }

  // Points into the fixture's pubs and owns nothing, so one publication can be regrouped between
  // calls.
  std::vector<TestPublication*> pubs;
  a_redo_pos maxLogOffset = kNoRedoPos;
  bool hasLogScanPub = true;
  UploadType type = UPT_NORMAL;
  std::optional<std::string> version;
  uint32_t mustSyncFirst = 0;
  bool atDefinition = false;
};

class TestMain final : public DbsyncMainBase {
 public:
  VerbosityInfo* GetVerbosity() override { return &verbosity; }
  SyncError* GetErrorObj() override { return SyncError::GetSyncError(); }
  bool TableLockingInForce() const override { return false; }
  VerbosityInfo verbosity;
};

// The fixture is its own host: the overrides below answer from plain fields, and a test steers the
// records by changing those fields between calls.
class Records : public admintool::test::LibraryTest, public SyncMessages, public ProgressHost {
 protected:
  void SetUp() override {
    SqlClient admin(database.parameters());
    admin.Run("create table t( k int primary key )");
    admin.Run("create table other( k int primary key )");
    admin.Run("create publication p_t( table t )");
    admin.Run("create publication p_both( table t, table other )");
    admin.Run("create publication p_other( table other )");
    admin.Run("create synchronization user u1");
    admin.Run("create synchronization user u2");
    // Only s1 gets a script version of its own; the test of the default version relies on s2
    // having none.
    admin.Run("create synchronization subscription s1 to p_t for u1 script version 'v7'");
    admin.Run("create synchronization subscription s2 to p_both for u1");
    admin.Run("create synchronization subscription s3 to p_both for u2");
    admin.Run("create synchronization subscription s4 to p_other for u2");
    admin.Run("commit");
    ASSERT_TRUE(info.Initialize(database.parameters().c_str())) << errors.text();
    ASSERT_TRUE(info.LoadSyncInfo(false)) << errors.text();
    for (const char* name : {"s1", "s2", "s3", "s4"}) {
      SyssyncRow* row = info.GetSubscription(name);
      ASSERT_NE(row, nullptr) << name;
      rows.push_back(row);
      // Each publication starts with 4000 as its sent offset, the value that the tests of kept
      // offsets expect back.
      pubs.emplace_back(row, 4000);
    }
    // The pointers are taken after the loop because pubs may move its elements while it grows. The
    // default is one upload with s1 and s2, both for u1.
    current.pubs = {&pubs[0], &pubs[1]};
    uploads = {&current};
  }

  // Reads the column through a connection of its own, so it shows what the database holds and not
  // the in-memory row.
  std::string Stored(const std::string& column, const std::string& sub) {
    return SqlClient(database.parameters())
        .Value("select " + column + " from SYS.SYSSYNC where subscription_name = '" + sub + "'");
  }

  // ProgressHost
  SyncInfo& Definitions() override { return info; }
  SyncModes Modes() const override { return modes; }
  const VerbosityInfo& Verbosity() const override { return engine.verbosity; }
  UploadView& CurrentUpload() override { return current; }
  size_t UploadCount() const override { return uploads.size(); }
  UploadView& UploadAt(size_t index) override { return *uploads[index]; }
  size_t PublicationCount() const override { return pubs.size(); }
  PublicationView& PublicationAt(size_t index) override { return pubs[index]; }
  bool ActiveLogScan() const override { return activeLogScan; }
  // An upload waits only if the test has put its address in the set, which is empty by default.
  bool UploadMustWait(UploadView& upload) override { return waiting.contains(&upload); }
  int32_t DownloadGenerationNumber(const SyssyncRow& sub) const override {
    // at() throws for a subscription without an entry, and only s1 and s2 have one, so asking for
    // s3 or s4 would fail the test.
    return generations.at(sub._subName);
  }
  SQLDATETIME DownloadLastUploadTime() const override { return lastUploadTime; }
  // Kept as an optional, so that a test can tell a call with some position from no call at all.
  void SetLogTruncation(a_redo_pos position) override { truncation = position; }
  void RemoveRestartableDownload() override { restartableRemoved = true; }
  const std::string& ScriptVersion() const override { return scriptVersion; }
  void SetScriptVersion(std::string_view v) override { scriptVersion = v; }
  bool ScriptVerSetByUser() const override { return versionByUser; }

  TestDatabase database;
  TestMain engine;
  SyncInfo info{&engine, nullptr};
  std::vector<SyssyncRow*> rows;
  std::vector<TestPublication> pubs;  // one per subscription, s1 to s4
  TestUpload current;
  std::vector<TestUpload*> uploads;
  SyncModes modes;
  bool activeLogScan = false;
  std::set<const UploadView*> waiting;
  std::map<std::string, int32_t> generations{{"s1", 11}, {"s2", 12}};
  // The month counts from 0 and the day from 1: month 5 and day 1 are read back as 2026-06-01, and
  // the last field, 250000, as the fraction .25.
  SQLDATETIME lastUploadTime{2026, 5, 0, 0, 1, 12, 30, 0, 250000};
  std::optional<a_redo_pos> truncation;
  bool restartableRemoved = false;
  std::string scriptVersion;
  bool versionByUser = false;
  // Declared last, so the members it reaches through the host are built before it and destroyed
  // after it.
  ProgressRecords records{*this};
};

TEST_F(Records, ProgressGoesToEverySubscriptionAndTellsTheScannerTheTruncationPoint) {
  current.maxLogOffset = 5000;
  EXPECT_EQ(records.dbsync_update_progress(), 0);
  // The new progress must reach both the loaded row and the table: 5000 is checked in memory for
  // s1 and in the database for s2.
  EXPECT_EQ(rows[0]->_progress, 5000U);
  EXPECT_EQ(Stored("progress", "s2"), "5000");
  a_redo_pos expected = kNoRedoPos;
  // The expected position is asked of the same database after the update, so the test depends on
  // no fixed truncation value.
  ASSERT_TRUE(info.GetSyncDB()->GetTruncationPos(&expected));
  EXPECT_EQ(truncation.value_or(kNoRedoPos), expected);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST_F(Records, AFailedFirstProgressUpdatePassesNoTruncationPoint) {
  current.maxLogOffset = 5000;
  // Cutting the connection makes the first store fail. The update then returns 1, names s1 in the
  // error and must not hand the scanner a position that was not stored.
  ASSERT_TRUE(info.GetSyncDB()->Disconnect());
  EXPECT_EQ(records.dbsync_update_progress(), 1);
  EXPECT_FALSE(truncation.has_value());
  EXPECT_THAT(errors.messages(),
              Contains("(1086) The progress of the subscription s1 cannot be stored."));
}

TEST_F(Records, SentOffsetsAreTheKeptOnesOrTheUploadsEnd) {
  current.maxLogOffset = 6000;
  // False stores the upload's end, here 6000; true puts back the offset that each publication
  // reports as sent, 4000.
  EXPECT_EQ(records.dbsync_update_log_sent(false), 0);
  EXPECT_EQ(Stored("log_sent", "s1"), "6000");
  EXPECT_EQ(records.dbsync_update_log_sent(true), 0);
  EXPECT_EQ(Stored("log_sent", "s2"), "4000");
  // Nothing is sent by a download-only synchronization, nor by a download file.
  current.maxLogOffset = 7000;
  modes.download_only = true;
  EXPECT_EQ(records.dbsync_update_log_sent(false), 0);
  modes.download_only = false;
  modes.creating_file = true;
  EXPECT_EQ(records.dbsync_update_log_sent(false), 0);
  // Still 4000 from the call with true: had either of the last two calls stored anything, this
  // would be 7000.
  EXPECT_EQ(Stored("log_sent", "s1"), "4000");
}

TEST_F(Records, GenerationNumbersAndTimesAreStored) {
  engine.verbosity.upload = true;
  engine.verbosity.download = true;
  EXPECT_TRUE(records.storeGenNumAndLUT(true, true));
  EXPECT_EQ(Stored("generation_number", "s1"), "11");
  EXPECT_EQ(Stored("generation_number", "s2"), "12");
  EXPECT_THAT(Stored("last_upload_time", "s2"), StartsWith("2026-06-01 12:30:00.25"));
  // Month 11 is December, as the month counts from 0.
  const SQLDATETIME downloaded{2026, 11, 0, 0, 28, 23, 0, 0, 0};
  EXPECT_TRUE(records.setLastDownloadTime(downloaded));
  EXPECT_TRUE(info.Commit(false));
  EXPECT_THAT(Stored("last_download_time", "s1"), StartsWith("2026-12-28 23:00:00"));
  // Compared as a superset, so other messages may appear between these; s2's generation number,
  // for example, is not listed.
  EXPECT_THAT(messages.messages(),
              testing::IsSupersetOf({"(1280) Last upload time: 2026-06-01 12:30:00.250000",
                                     "(1213) Subscription s1: generation number 11",
                                     "(1281) Last download time: 2026-12-28 23:00:00.000000"}));
}

TEST_F(Records, TheScriptVersionComesFromTheFirstSubscriptionUnlessGiven) {
  EXPECT_TRUE(records.processScriptVerInfo());
  EXPECT_EQ(scriptVersion, "v7");
  // With s2 as the only publication there is no stored version to take, and the name default is
  // used.
  current.pubs = {&pubs[1]};
  EXPECT_TRUE(records.processScriptVerInfo());
  EXPECT_EQ(scriptVersion, "default");
  // A version given by the user stays, although the upload still holds s2, which alone would lead
  // to default.
  versionByUser = true;
  scriptVersion = "mine";
  EXPECT_TRUE(records.processScriptVerInfo());
  EXPECT_EQ(scriptVersion, "mine");
}

// An upload that ends before a table's new definition goes under the stored script version; in a
// synchronization that uploads nothing it is a normal one, without an error.
TEST_F(Records, AnUploadEndedAtANewDefinitionGoesOnlyWhereRowsGoUp) {
  current.version = "v6";
  // Pointers to members let one loop switch on one mode at a time; the null entry is the plain
  // synchronization in which rows do go up.
  const std::vector<bool SyncModes::*> none_up = {
      nullptr, &SyncModes::download_only, &SyncModes::creating_file, &SyncModes::applying_file,
      &SyncModes::continue_download};
  for (bool SyncModes::*mode : none_up) {
    SCOPED_TRACE(mode == nullptr ? "rows go up" : "no rows go up");
    // Resetting modes drops the flag of the pass before, so each pass tests one mode alone. The
    // type and mark are set again too, since the call may change them.
    modes = {};
    if (mode != nullptr) modes.*mode = true;
    current.type = UPT_PARTIAL;
    current.atDefinition = true;
    scriptVersion.clear();
    EXPECT_TRUE(records.processScriptVerInfo());
    EXPECT_EQ(current.type, mode == nullptr ? UPT_PARTIAL : UPT_NORMAL);
    // The result is v7, stored for s1, and not the upload's own v6, even where the upload stays
    // partial.
    EXPECT_EQ(scriptVersion, "v7");
  }
  EXPECT_THAT(errors.messages(), IsEmpty());
  EXPECT_FALSE(restartableRemoved);
}

TEST_F(Records, APartialOrBlockedUploadSettlesTheSynchronization) {
  // An upload of type none that names s3 as the one to synchronize first is refused, and error
  // 1201 must carry that subscription's name.
  current.type = UPT_NONE;
  current.mustSyncFirst = rows[2]->_syncId;
  EXPECT_FALSE(records.processScriptVerInfo());

  // Unlike the test before, the upload did not stop at a definition. A download-only
  // synchronization therefore fails with 1202, and the upload becomes none.
  current.type = UPT_PARTIAL;
  current.version = "v6";
  modes.download_only = true;
  EXPECT_FALSE(records.processScriptVerInfo());
  EXPECT_EQ(current.type, UPT_NONE);

  // The failed call changed the type, so it is set again. Continuing a download fails as well,
  // with 1203, and also removes the restartable download.
  current.type = UPT_PARTIAL;
  modes.download_only = false;
  modes.continue_download = true;
  EXPECT_FALSE(records.processScriptVerInfo());
  EXPECT_TRUE(restartableRemoved);

  // With no mode left the partial upload is allowed: it goes under its own version v6, and 1197
  // reports the stop as a message, not an error.
  modes.continue_download = false;
  EXPECT_TRUE(records.processScriptVerInfo());
  EXPECT_EQ(scriptVersion, "v6");
  EXPECT_THAT(errors.messages(),
              ElementsAre("(1201) The subscription s3 must be synchronized first.",
                          StartsWith("(1202) The upload stops at a change of the script version"),
                          StartsWith("(1203) The upload stops at a change of the script version")));
  EXPECT_THAT(messages.messages(), Contains(StartsWith("(1197) The upload stops at a change")));
}

// The change lies at offset 500 in each case. With progress 900 and 800 it is behind both
// subscriptions and nothing stops; with 900 and 100 it is still ahead of s2, so the upload ends
// there.
TEST_F(Records, AVersionChangeSortsTheUploadsByTheirProgress) {
  struct Case {
    const char* name;
    a_redo_pos progress1, progress2;
    bool single;  // the upload has only s1, and only s1 changes
    UploadType type;
    ScriptVerChangeResult result;
  };
  const Case cases[] = {
      {"below every progress", 900, 800, false, UPT_NORMAL, ScriptVerChangeResult::kGoOn},
      {"above one progress", 900, 100, false, UPT_PARTIAL, ScriptVerChangeResult::kStopHere},
      {"at the progress, one change", 500, 900, true, UPT_NORMAL, ScriptVerChangeResult::kGoOn},
      {"at one progress, no overlap", 500, 900, false, UPT_NORMAL, ScriptVerChangeResult::kGoOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current.type = UPT_NORMAL;
    // A version left from the partial case would otherwise leak into the next pass.
    current.version.reset();
    rows[0]->_progress = c.progress1;
    rows[1]->_progress = c.progress2;
    an_sv_change_list changes = {{rows[0]->_syncId, "v1", "v2"}, {rows[1]->_syncId, "v1", "v2"}};
    current.pubs = {&pubs[0], &pubs[1]};
    if (c.single) {
      changes.pop_back();
      current.pubs.pop_back();
    }
    EXPECT_EQ(records.ScriptVersionChange(changes, {}, 500), c.result);
    EXPECT_EQ(current.type, c.type);
    if (c.type == UPT_PARTIAL) {
      // A partial upload carries the rows before the change, so it takes the old version.
      EXPECT_EQ(current.version, "v1");
    }
    // The change is noted on the publication even if the upload goes on, while s3, which is not in
    // the list, gets none.
    EXPECT_EQ(pubs[0].NewScriptVer(), "v2");
    EXPECT_FALSE(pubs[2].NewScriptVer().has_value());
  }
  // One message for four cases: only the case that stops the scan reports it.
  EXPECT_THAT(messages.messages(),
              ElementsAre("(1204) The log scan stops at a change of the script version."));
}

TEST_F(Records, SubscriptionsOfOneUploadMustChangeTogether) {
  // Both leave v1, but one goes to v2 and the other to v3, so no single version fits the upload
  // they share.
  const an_sv_change_list changes = {{rows[0]->_syncId, "v1", "v2"},
                                     {rows[1]->_syncId, "v1", "v3"}};
  EXPECT_EQ(records.ScriptVersionChange(changes, {}, 500), ScriptVerChangeResult::kConflict);
  EXPECT_THAT(errors.messages(),
              ElementsAre("(1199) The subscriptions s1 and s2 use different script versions and "
                          "cannot be synchronized together."));
  // Given by the user, the version holds for all of them.
  versionByUser = true;
  EXPECT_EQ(records.ScriptVersionChange(changes, {}, 500), ScriptVerChangeResult::kGoOn);
}

TEST_F(Records, AnUploadWaitsForAnotherSubscriptionBehindTheChange) {
  // u2's upload of s3 meets the change exactly at its progress, with s2 (same table) behind it.
  TestUpload second;
  second.pubs = {&pubs[2]};
  uploads = {&current, &second};
  current.pubs = {&pubs[0]};
  rows[0]->_progress = 900;  // s1, past the change
  rows[1]->_progress = 100;  // s2, behind it
  rows[2]->_progress = 500;  // s3, at it
  rows[3]->_progress = 900;
  const an_sv_change_list changes = {{rows[1]->_syncId, "a", "b"}, {rows[2]->_syncId, "a", "b"}};
  const Article* other = nullptr;
  for (uint32_t i = 0; i < info.GetArticleCnt(); ++i) {
    const Article* art = info.GetArticleByIndex(i);
    if (std::string_view(art->GetTableName()) == "other") other = art;
  }
  ASSERT_NE(other, nullptr);
  // Only the table other is passed. It belongs to p_both and p_other but not to p_t, the
  // publication of s1.
  const a_sv_table_list tables = {other->GetTableId()};

  second.type = UPT_NORMAL;
  EXPECT_EQ(records.ScriptVersionChange(changes, tables, 500), ScriptVerChangeResult::kGoOn);
  EXPECT_EQ(second.type, UPT_NORMAL);  // no upload must wait

  // The same call again, now with the host saying that the second upload must wait: it is set to
  // none, while the current one stays normal and the scan goes on.
  waiting = {&second};
  EXPECT_EQ(records.ScriptVersionChange(changes, tables, 500), ScriptVerChangeResult::kGoOn);
  EXPECT_EQ(second.type, UPT_NONE);
  EXPECT_EQ(current.type, UPT_NORMAL);
}

TEST_F(Records, DuringAPollOnlyTheCurrentUploadStopsTheScan) {
  TestUpload second;
  second.pubs = {&pubs[2]};
  uploads = {&current, &second};
  // Both subscriptions of the current upload are past the change at 500 and only s3, at 100, is
  // before it, so just the second upload has a reason to stop.
  rows[0]->_progress = rows[1]->_progress = 900;
  rows[2]->_progress = 100;
  const an_sv_change_list changes = {{rows[2]->_syncId, "a", "b"}};
  activeLogScan = true;
  EXPECT_EQ(records.ScriptVersionChange(changes, {}, 500), ScriptVerChangeResult::kGoOn);
  // The second upload is cut short at the change, but the poll goes on for the current one.
  EXPECT_EQ(second.type, UPT_PARTIAL);
  activeLogScan = false;
  // Outside a poll the same change stops the scan, although the second upload is already partial
  // from the first call.
  EXPECT_EQ(records.ScriptVersionChange(changes, {}, 500), ScriptVerChangeResult::kStopHere);
}

TEST_F(Records, SubscriptionsSortByProgress) {
  rows[0]->_progress = 30;
  rows[1]->_progress = 10;
  rows[2]->_progress = 20;
  rows[3]->_progress = 10;
  std::vector<SyssyncRow*> sorted = rows;
  // The elements are pointers, so the comparison gets the addresses of two pointers and not of two
  // rows.
  std::qsort(sorted.data(), sorted.size(), sizeof(SyssyncRow*),
             ProgressRecords::subsProgressCompare);
  // s2 and s4 tie at 10 and qsort promises no order for equal elements, so either may come first.
  EXPECT_THAT(sorted, ElementsAre(testing::AnyOf(rows[1], rows[3]),
                                  testing::AnyOf(rows[1], rows[3]), rows[2], rows[0]));
}

}  // namespace
}  // namespace admintool::sync::test
