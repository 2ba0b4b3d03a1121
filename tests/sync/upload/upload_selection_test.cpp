// Building the uploads of a run: the shared publication index, what each upload keeps for itself,
// and the checks that the protocol and the log scan make of them.
#include "sync/upload/selection/upload_selection.h"

#include <gtest/gtest.h>

#include "../client/schedule_fakes.h"
#include "support/faults.h"
#include "sync/client/schedule/schedule.h"

namespace admintool::sync::test {
namespace {

// Answers from the same rows that the tests add through defs and hands out the rows themselves, so
// a change that a test makes to a row is seen at the next call. The public fields are the switches
// of the single tests.
class FakeSelectionEngine final : public SelectionEngine {
 public:
  explicit FakeSelectionEngine(FakeDefinitions& defs) : defs_(defs) {}
  // Matches the size of the bit vectors in ArticleSetsAreJoined.
  uint32_t GetArticleCnt() override { return 8; }
  uint32_t GetSubscriptionCnt() override { return static_cast<uint32_t>(defs_.rows_.size()); }
  SyssyncRow* GetSubscriptionByIndex(uint32_t index) override { return &defs_.rows_[index]; }
  const char* IncludeScanRange() override { return scanRange; }
  bool ApplyingDownloadFile() override { return applyingFile; }
  bool LogRescanInProgress() override { return false; }
  std::unique_ptr<UploadScanStore> CreateScanStore(uint32_t estRowCnt) override {
    // Noted before the outcome is decided, so a refused store leaves its size here as well.
    sizes.push_back(estRowCnt);
    return noStore ? nullptr : std::make_unique<UploadScanStore>();
  }
  const VerbosityInfo& Verbosity() override { return verbosity; }

  const char* scanRange = nullptr;
  bool applyingFile = false;
  bool noStore = false;
  std::vector<uint32_t> sizes;
  VerbosityInfo verbosity;

 private:
  FakeDefinitions& defs_;
};

// Adds the engine and the selection to the schedule fixture, which supplies the definitions and
// the captured messages.
class Selection : public ScheduleTest {
 protected:
  // An upload of the publications `pubs` under `user`.
  UploadItem& Upload(const char* pubs, const char* user, uint32_t rows = 100) {
    // Held through pointers, so the references returned stay valid when more uploads are added.
    UploadItem& item = *items.emplace_back(std::make_unique<UploadItem>());
    EXPECT_EQ(item.Init(pubs, user, nullptr, defs, rows), 0);
    return item;
  }
  UploadData& Built(UploadItem& item) {
    EXPECT_EQ(selection.createSingleUpload(item), 0);
    // The build leaves the upload in the item's user data, and the tests get at it from there.
    return *static_cast<UploadData*>(item.GetUserData());
  }

  // Declared before the selection, which keeps working with it and so must be destroyed first.
  FakeSelectionEngine selectionEngine{defs};
  UploadSelection selection{selectionEngine};
  std::vector<std::unique_ptr<UploadItem>> items;
};

TEST_F(Selection, UploadsOfTwoRemoteUsersShareThePublicationButNotItsRows) {
  SyssyncRow& amy = defs.AddSubscription("s_amy", "p1", "amy", 5);
  SyssyncRow& bob = defs.AddSubscription("s_bob", "p1", "bob", 5);
  amy._progress = 100;
  amy._logSent = 150;
  bob._progress = 200;
  UploadData& first = Built(Upload("p1", "amy"));
  UploadData& second = Built(Upload("p1", "bob", 7));

  ASSERT_EQ(selection.PubIndex().size(), 1u);
  const PubInfo& shared = *selection.PubIndex().front();
  // The shared entry lists the uploads in build order, the reverse of Uploads().
  EXPECT_EQ(shared.upload_data, (std::vector<UploadData*>{&first, &second}));
  EXPECT_EQ(first.GetPubInfo(0), second.GetPubInfo(0));
  EXPECT_EQ(first.bit_index, 0u);
  EXPECT_EQ(second.bit_index, 1u);
  EXPECT_EQ(selection.Uploads().front().get(), &second);  // newest first
  EXPECT_EQ(selectionEngine.sizes, (std::vector<uint32_t>{100, 7}));

  const UploadPub& a = *first.GetUploadPub(0);
  const UploadPub& b = *second.GetUploadPub(0);
  EXPECT_EQ(a.subscription, &amy);
  EXPECT_EQ(b.subscription, &bob);
  EXPECT_EQ(a.requested_start_offset, 100u);
  EXPECT_EQ(b.requested_start_offset, 200u);
  // Amy has sent up to 150 but only 100 is confirmed, so 150 is kept. Bob has nothing sent beyond
  // his progress and gets kNoRedoPos.
  EXPECT_EQ(a.log_sent, 150u);
  EXPECT_EQ(b.log_sent, kNoRedoPos);
  EXPECT_STREQ(second.GetTVUser(), "bob");

  // Each user's own check: amy has sent data that is not confirmed, bob has not.
  selection.SetCurrentUpload(&first);
  EXPECT_FALSE(selection.firstSync());
  selection.SetCurrentUpload(&second);
  // Now equal to his progress of 200: nothing has been uploaded since the subscription was
  // created, which makes this a first synchronization.
  bob._created = 200;
  EXPECT_TRUE(selection.firstSync());

  // A new scan starts each upload from its own subscription's progress.
  amy._progress = 150;
  ASSERT_EQ(selection.resetUploadInfo(), 0);
  EXPECT_EQ(first.GetUploadPub(0)->requested_start_offset, 150u);
  EXPECT_EQ(second.GetUploadPub(0)->requested_start_offset, 200u);
  // The progress has caught up with the 150 that was sent, so nothing is outstanding any more.
  EXPECT_EQ(first.GetUploadPub(0)->log_sent, kNoRedoPos);

  // A given range replaces the progress of the subscriptions: bob starts at 10 although his own
  // progress is 200.
  selectionEngine.scanRange = "10,20";
  ASSERT_EQ(selection.resetUploadInfo(), 0);
  EXPECT_EQ(second.GetUploadPub(0)->requested_start_offset, 10u);
  EXPECT_EQ(second.GetUploadPub(0)->requested_end_offset, 20u);

  selection.freeUploadInfo();
  EXPECT_TRUE(selection.PubIndex().empty());
  EXPECT_EQ(selection.CurrentUpload(), nullptr);
}

TEST_F(Selection, PublicationsAreSortedByTheirIds) {
  // Added as 9, 5, 7 and named in that same order, so neither order could produce the expected 5,
  // 7, 9 by chance.
  defs.AddSubscription("s3", "p3", "amy", 9);
  defs.AddSubscription("s1", "p1", "amy", 5);
  defs.AddSubscription("s2", "p2", "amy", 7);
  UploadData& upload = Built(Upload("p3,p1,p2", "amy"));
  ASSERT_EQ(upload.GetPubInfoCnt(), 3u);
  EXPECT_EQ(upload.GetPubInfo(0)->pub_id, 5u);
  EXPECT_EQ(upload.GetPubInfo(1)->pub_id, 7u);
  EXPECT_EQ(upload.GetPubInfo(2)->pub_id, 9u);
  // One past the last index gives null.
  EXPECT_EQ(upload.GetPubInfo(3), nullptr);
  EXPECT_EQ(selection.PubIndex()[0]->pub_id, 5u);
  EXPECT_EQ(selection.PubIndex()[2]->pub_id, 9u);
}

TEST_F(Selection, ArticleSetsAreJoined) {
  BitVector bits1, bits2;
  ASSERT_TRUE(bits1.Initialize(8));
  ASSERT_TRUE(bits2.Initialize(8));
  bits1.SetBit(1);
  bits2.SetBit(6);
  defs.AddSubscription("s1", "p1", "amy", 5)._articleBits = &bits1;
  defs.AddSubscription("s2", "p2", "amy", 7)._articleBits = &bits2;
  UploadData& upload = Built(Upload("p1,p2", "amy"));
  EXPECT_TRUE(upload.GetArticleVect().IsBitSet(1));
  EXPECT_TRUE(upload.GetArticleVect().IsBitSet(6));
  // A bit that neither publication has stays clear, so the result is a union and not simply a full
  // vector.
  EXPECT_FALSE(upload.GetArticleVect().IsBitSet(2));
  EXPECT_TRUE(upload.hasLogScanPub);
  EXPECT_EQ(upload.upldType, UPT_NORMAL);
}

TEST_F(Selection, BuildFailures) {
  defs.AddSubscription("s1", "p1", "amy", 5, ST_LOGSCAN);
  defs.AddSubscription("s2", "p2", "amy", 7, ST_SCRIPTED_UPLD);
  // A log-scan and a scripted publication can't share an upload: the result is 1, with messages.
  // The missing store below gives 4 for a publication that is fine by itself.
  EXPECT_EQ(selection.createSingleUpload(Upload("p1,p2", "amy")), 1);
  EXPECT_TRUE(Contains(errors, "(1226)"));
  EXPECT_TRUE(Contains(errors, "(1147)"));

  selectionEngine.noStore = true;
  EXPECT_EQ(selection.createSingleUpload(Upload("p1", "amy")), 4);
}

// Every allocation of a build may fail: the build then gives 4, never a partial success.
TEST_F(Selection, EveryFailedAllocationGivesFour) {
  defs.AddSubscription("s1", "p1", "amy", 5);
  defs.AddSubscription("s2", "p2", "amy", 7);
  // Made outside the fault's scope, so the allocations of the item itself are not among those
  // counted.
  UploadItem& shared = Upload("p1,p2", "amy");
  // The index entry of p1 exists with a full upload list, which must grow.
  Built(Upload("p1", "amy"));
  Built(Upload("p1", "amy"));
  // How a vector grows is up to the library, so the premise is checked here: with spare room the
  // third upload would not allocate, and that failure would go untested.
  ASSERT_EQ(selection.PubIndex().front()->upload_data.size(),
            selection.PubIndex().front()->upload_data.capacity());
  // Pass n makes the n-th allocation fail. The loop ends at the first n that the build does not
  // reach, which is the pass that succeeds.
  for (long nth = 1;; ++nth) {
    uint16_t rc;
    bool fired;
    {
      // Lives only as long as the build, so that the allocations of the checks below are not hit.
      // Whether it fired is read before it goes.
      admintool::test::AllocationFault fault(nth);
      rc = selection.createSingleUpload(shared);
      fired = fault.fired();
    }
    if (!fired) {
      EXPECT_EQ(rc, 0);
      // The two uploads from above and this one; a leftover from a failed pass would make it more.
      EXPECT_EQ(selection.PubIndex().front()->upload_data.size(), 3u);
      // The first number that is not reached is above 3, so at least three different allocations
      // were made to fail.
      EXPECT_GT(nth, 3);
      break;
    }
    EXPECT_EQ(rc, 4) << nth;
    // Take the failed upload out of the index again.
    for (auto& pub : selection.PubIndex()) {
      auto& list = pub->upload_data;
      // A failed build may have put its upload into some of the lists and not others; where it is
      // absent, this changes nothing.
      list.erase(std::remove(list.begin(), list.end(), shared.GetUserData()), list.end());
    }
  }
}

TEST_F(Selection, UploadMustWait) {
  SyssyncRow& s1 = defs.AddSubscription("s1", "p1", "amy", 5);
  SyssyncRow& s2 = defs.AddSubscription("s2", "p2", "amy", 7);
  SyssyncRow& s3 = defs.AddSubscription("s3", "p3", "amy", 9);
  SyssyncRow& s4 = defs.AddSubscription("s4", "p4", "amy", 11);
  UploadData& upload = Built(Upload("p1,p2", "amy"));
  struct Case {
    std::vector<SyssyncRow*> toSync, synced;
    bool wait;
    // The number of the subscription in the order added, not its publication id: s3 is 3, although
    // its publication is 9.
    uint32_t mustFirst;
  } cases[] = {
      {{}, {&s1}, false, 0},     {{&s1, &s2}, {}, false, 0}, {{&s1, &s3}, {}, true, 3},
      {{&s3, &s1}, {}, true, 3}, {{&s3}, {}, false, 3},      {{&s3}, {&s2}, true, 3},
      {{&s4}, {&s3}, false, 4},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a number left by the case before can't satisfy the check.
    upload.subMustSyncFirst = 0;
    EXPECT_EQ(
        selection.uploadMustWait(upload, c.toSync.data(), static_cast<uint32_t>(c.toSync.size()),
                                 c.synced.data(), static_cast<uint32_t>(c.synced.size())),
        c.wait);
    EXPECT_EQ(upload.subMustSyncFirst, c.mustFirst);
  }
}

TEST_F(Selection, SubscriptionsOfTheUserAreCheckedOutsideTheUpload) {
  defs.AddSubscription("s1", "p1", "amy", 5);
  // The user is written in capitals, yet the row is expected in the list: names are compared
  // without regard to case.
  SyssyncRow& moved = defs.AddSubscription("s2", "p2", "AMY", 7);
  defs.AddSubscription("s3", "p3", "amy", 9);
  SyssyncRow& sent = defs.AddSubscription("s4", "p4", "amy", 11);
  SyssyncRow& other = defs.AddSubscription("s5", "p5", "bob", 13);
  moved._progress = 2000;
  sent._logSent = 1500;
  sent._subName = nullptr;  // an unnamed subscription is shown by its publication
  other._progress = 5000;
  UploadData& upload = Built(Upload("p1", "amy"));
  selection.SetCurrentUpload(&upload);
  ASSERT_TRUE(selection.buildCheckSubList());
  // s1 belongs to the upload itself, s5 to another user, and s3 still has its initial positions,
  // so none of them is listed.
  EXPECT_EQ(selection.CheckSubs(), (std::vector<SyssyncRow*>{&moved, &sent}));
  EXPECT_TRUE(Contains(logs, "(1216)"));
  EXPECT_TRUE(Contains(logs, " p4:")) << logs.text();
  EXPECT_FALSE(Contains(logs, "???"));
  EXPECT_FALSE(Contains(logs, "(1218)"));

  selectionEngine.verbosity.upload = true;
  ASSERT_TRUE(selection.buildCheckSubList());
  EXPECT_TRUE(Contains(logs, "(1218)"));
}

TEST_F(Selection, OutstandingUploadsAndDownloadFiles) {
  SyssyncRow& s1 = defs.AddSubscription("s1", "p1", "amy", 5);
  SyssyncRow& s2 = defs.AddSubscription("s2", "p2", "amy", 7);
  // Sent and confirmed positions are equal, so nothing is outstanding.
  s1._normalized_logSent = s1._progress;
  s2._normalized_logSent = s2._progress;
  s1._lastUploadTime = {2026, 2, 0, 0, 10, 12, 0, 0, 0};
  UploadData& upload = Built(Upload("p1", "amy"));
  selection.SetCurrentUpload(&upload);
  // One microsecond after the last upload, which is just late enough for the file to be accepted.
  // The month counts from 0, so 2 is March, as the message checked at the end shows.
  const SQLDATETIME fileTime{2026, 2, 0, 0, 10, 12, 0, 0, 1};
  EXPECT_FALSE(selection.need_check_last_status());
  EXPECT_TRUE(selection.checkLastUploadTime(fileTime));

  // Sent but not confirmed, also in another subscription of the user.
  s2._normalized_logSent = s2._progress + 10;
  EXPECT_TRUE(selection.need_check_last_status());
  // With a scan range the status is not asked for, but the download file is still refused, as the
  // outstanding data of s2 has not gone away.
  selectionEngine.scanRange = "0,";
  EXPECT_FALSE(selection.need_check_last_status());
  EXPECT_FALSE(selection.checkLastUploadTime(fileTime));
  EXPECT_TRUE(Contains(errors, "(1212)"));

  s2._normalized_logSent = s2._progress;
  // 12:00:01 is later than the file's time of one microsecond past 12:00:00. The upload of s2
  // alone is enough to refuse the file, although s2 is not in the current upload.
  s2._lastUploadTime = {2026, 2, 0, 0, 10, 12, 0, 1, 0};
  EXPECT_FALSE(selection.checkLastUploadTime(fileTime));
  EXPECT_TRUE(Contains(errors, "(1208)"));
  EXPECT_TRUE(Contains(errors, "2026-03-10 12:00:01.000000"));
  EXPECT_TRUE(Contains(errors, "(1258)"));
}

}  // namespace
}  // namespace admintool::sync::test
