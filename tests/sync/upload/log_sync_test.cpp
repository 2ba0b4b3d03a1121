/*
 * Drives the upload back-end by hand, as the log scanner would, and watches what it reports and
 * replays. The fixture is both its host and its source of table definitions, answering so that
 * every publication takes part. SetUp describes one table, installs the callbacks, starts the
 * back-end and gives it a first connection, in that order. The tests then fail allocations during
 * an insert, switch between connection records, and reset or stop the scan.
 */
#include "sync/upload/log_scan/log_sync.h"

#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "base/failure/exit_frame.h"
#include "log/scanner/operation.h"
#include "support/faults.h"
#include "sync/local/definitions/sync_info.h"
#include "sync/upload/entries/upload_entry.h"
#include "upload_fixture.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kTable = 12;
constexpr uint32_t kPublications = 40;  // enough that the publication lists grow several times

// A worker that uploads every publication, over the back-end's own store.
class LogSyncTest : public UploadStoreTest, public UploadScanHost, public ScanDefinitions {
 protected:
  void SetUp() override {
    UploadStoreTest::SetUp();
    store_ = admin_.create(TC_TRAN_PAGE);
    article_._tid = kTable;
    article_._byteCnt = 1;

    a_log_table table;
    table.tid = kTable;
    a_log_column& id = table.column_list.emplace_back();
    id.domain.domain_id = DOMAIN_S_LONG;
    id.where = id.included_in_sync = true;
    for (a_pub_id pub = 1; pub <= kPublications; ++pub) {
      table.article_list.emplace_back().pub_id = pub;
      table.article_list.back().type = kPartitionInside;
    }
    // The description is moved into the operation, so from here on only the returned table is
    // valid; table_ keeps its address for the inserts.
    table_ = &operation_.LogOpAddTable(std::move(table));

    sinfo_.errorrtn = errors_.callback();
    sinfo_.output_func = [this](a_output_data& piece) {
      // An operation may arrive in several pieces and is counted at its last one, so a long entry
      // still counts once.
      if (piece.op_type == OP_NORMAL && !piece.is_continued) ++replayed_;
      if (piece.op_type == OP_FINI) ended_at_ = piece.commit_pos;
      // Returning the full length accepts the piece.
      return static_cast<int>(piece.length);
    };
    ASSERT_TRUE(back_end_.LogInit(sinfo_, operation_, 0, nullptr));
    back_end_.LogSetConnection(1, store_, nullptr);
  }

  void TearDown() override {
    // The back-end ends first, since it still works on the store and blobs that the base fixture
    // tears down.
    back_end_.LogFini();
    UploadStoreTest::TearDown();
  }

  // One insert of the key, inside an exit frame, whose nth allocation fails: how it ended.
  int Insert(int32_t key, long nth, bool& fired) {
    operation_.LogOpMemReset();
    operation_.td = table_;
    a_column_value& value = operation_.new_val_list.LogOpAddValue(*table_, 0);
    // The value only refers to its bytes, so the key is copied into the operation's memory, which
    // lasts until the next LogOpMemReset.
    value.data = LogOpValueInitRef(
        operation_.LogOpMemCopy({reinterpret_cast<const char*>(&key), sizeof key}));
    std::optional<test::AllocationFault> fault;
    // Armed only after the row is built, so the setup above cannot use up the count. With nth 0
    // nothing fails.
    if (nth > 0) fault.emplace(nth);
    // The exit frame catches a scan that ends inside the insert and turns it into a result; 0
    // means the insert returned normally.
    const int result = spawn([&] { back_end_.LogInsert(false, 0); });
    fired = fault && fault->fired();
    return result;
  }

  // Other tables get null, so only kTable is bound to an article.
  Article* GetArticle(a_table_id table) override { return table == kTable ? &article_ : nullptr; }
  rp_length BitAreaBytes(const Article& article) override { return article._byteCnt; }
  a_defined_domain MapLogDomainId(const a_log_column& column) override {
    return column.domain.domain_id;
  }
  void RedefineTable(a_log_table& /*table*/) override {}
  bool RedefinitionChanges(const a_log_table& /*table*/) override { return false; }

  ScanDefinitions& GetSyncInfo() override { return *this; }
  SyncBlobMgr& GetBlobMgr() override { return *blobs_; }
  uint32_t GetTranVolumeLimit() override { return 0; }
  bool IncludePubOps(a_pub_id /*pub_id*/) override { return true; }
  bool IsPubBeingUploaded(a_pub_id /*pub_id*/) override { return true; }
  bool StrictlyIgnoreTriggerOps() override { return false; }
  void SetIgnoreOp(bool /*ignore*/) override {}
  void ResetOpAppliedFlag() override {}
  bool OpWasApplied() override { return true; }
  void UpdateMaxLogOffset(a_redo_pos /*offset*/) override {}
  bool EndUploadBeforeRedefinition(a_table_id /*table*/) override { return false; }
  ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& /*changes*/,
                                            const a_sv_table_list& /*tables*/,
                                            a_redo_pos /*offset*/) override {
    return ScriptVerChangeResult::kGoOn;
  }

  VStore* store_ = nullptr;
  Article article_;
  a_log_operation operation_;
  a_log_table* table_ = nullptr;
  a_scan_log sinfo_;
  LogSyncBackEnd back_end_{*this};
  int replayed_ = 0;
  a_redo_pos ended_at_ = 0;
};

// Lack of memory anywhere in an operation ends the scan with 4 and says so; no publication is
// silently left out of an entry.
TEST_F(LogSyncTest, NoMemoryEndsTheScan) {
  // Starts true to enter the loop, which ends at the first nth beyond the insert's allocations. If
  // an insert made five, runs 1 to 5 would fail and run 6 would succeed and be the last.
  bool fired = true;
  int32_t key = 0;
  for (long nth = 1; fired; ++nth) {
    SCOPED_TRACE(nth);
    const int result = Insert(++key, nth, fired);
    EXPECT_EQ(result, fired ? kScanNoMemory : 0);
    if (fired) {
      EXPECT_NE(errors_.text(), "");
    }
    // Cleared each round, so the message of one failure cannot pass for that of the next.
    errors_.Clear();
    // Empties what the round left in the store, so the last insert is alone there and replayed_
    // must be exactly 1.
    store_->reset();
  }
  // Without a fault the entry lists every publication.
  ASSERT_EQ(Insert(++key, 0, fired), 0);
  back_end_.LogEndTransaction(LOG_STORE_AND_OUTPUT_TRANSACTION, 100, false);
  EXPECT_EQ(replayed_, 1);
}

// The scanner keeps each connection's record between switches and may end the scan without
// releasing them: the back-end frees every one once.
TEST_F(LogSyncTest, ConnectionsLastUntilReleasedOrTheEnd) {
  void* const first = back_end_.LogGetConnection();
  VStore* const other = admin_.create(TC_TRAN_PAGE);
  // A null record marks a connection as new and makes the back-end create one; the scanner hands
  // that pointer back when it returns to the connection.
  back_end_.LogSetConnection(2, other, nullptr);
  void* const second = back_end_.LogGetConnection();
  EXPECT_NE(second, first);
  back_end_.LogSetConnection(3, store_, nullptr);
  // Frees only the current record, that of connection 3; the other two stay valid and can be set
  // again.
  back_end_.LogRelease(false, 0);
  EXPECT_EQ(back_end_.LogGetConnection(), nullptr);
  back_end_.LogSetConnection(2, other, second);
  EXPECT_EQ(back_end_.LogGetConnection(), second);
  // Moves off the other store before it is destroyed. Both records are left unreleased for LogFini
  // in TearDown to free.
  back_end_.LogSetConnection(1, store_, first);
  admin_.destroy(other);
}

TEST_F(LogSyncTest, AResetBindsTheTablesAgainAndAStopFlushes) {
  // Cleared by hand, so the binding seen below can only come from the reset, which asks GetArticle
  // again.
  table_->syncArticle = nullptr;
  EXPECT_TRUE(back_end_.LogScanReset(this));
  EXPECT_EQ(table_->syncArticle, &article_);

  // With false as second argument no end is sent and ended_at_ keeps its 0; with true the end
  // arrives with the position given, 88.
  EXPECT_TRUE(back_end_.LogScanStop(77, false, false));
  EXPECT_EQ(ended_at_, 0U);
  EXPECT_TRUE(back_end_.LogScanStop(88, true, false));
  EXPECT_EQ(ended_at_, 88U);
}

}  // namespace
}  // namespace admintool::sync
