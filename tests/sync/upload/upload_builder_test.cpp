// The upload builder's routing of replayed entries into the uploads, the table data it writes and
// its rescan decision, against real merge stores and a recording engine.
#include "sync/upload/upload_builder.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/client/schedule.h"
#include "sync/download/table_order.h"
#include "sync/upload/upload_entry.h"
#include "upload_fixture.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kTable = 70'000;  // beyond 16 bits
constexpr uint32_t kOther = 12;

class Names final : public ScheduledUpload {
 public:
  explicit Names(const char* user) : user_(user) {}
  uint32_t GetSubscriptionCnt() const override { return 0; }
  bool GetFirstSubscription(SyssyncRow**) override { return false; }
  bool GetNextSubscription(SyssyncRow**) override { return false; }
  const char* GetTVUser() const override { return user_; }
  const char* GetPubNames() const override { return nullptr; }
  const char* GetSubNames() const override { return nullptr; }
  void* GetUserData() const override { return nullptr; }
  void SetUserData(void*) override {}
  uint32_t GetEstRowCnt() const override { return 0; }

 private:
  const char* user_;
};

// A table (id integer primary key, doc long varchar null).
struct TestTable {
  explicit TestTable(uint32_t id) {
    columns[0]._domainId = DOMAIN_S_LONG;
    columns[0]._primary = 1;
    columns[1]._domainId = DOMAIN_LONGVARCHAR;
    columns[1]._nullable = 1;
    article._tid = id;
    article._columnList = columns;
    article._columnListCnt = 2;
    article._byteCnt = 1;
  }
  Column columns[2];
  Article article;
};

// The first image of an entry: opcode, the row (id, doc) and the doc's handle when it has one.
std::vector<uint8_t> Image(uint8_t opcode, int32_t id, std::optional<SyncBlobHdl> doc = {}) {
  uint8_t nulls = doc ? 0 : 1;
  std::vector<uint8_t> bytes(kImageHeaderSize + 16);
  rp_store_info info;
  RPStoreInit(info, 0, MutableByteView(bytes).subspan(kImageHeaderSize), &nulls, 1);
  RPStoreSLong(info, id);
  RPStoreBlobIDNulls(info, 1);
  EXPECT_TRUE(info.ok());
  const auto packed = static_cast<uint32_t>(kImageHeaderSize + info.len);
  bytes.resize(packed);
  if (doc) {
    bytes.resize(packed + kBlobHandleSize);
    StoreBlobHandle(&bytes[packed], *doc);
  }
  LogsyncDataHdr{opcode, packed, static_cast<uint32_t>(bytes.size())}.Store(bytes.data());
  return bytes;
}

// The packed row alone, as the table data carries it.
std::vector<uint8_t> Packed(int32_t id, bool has_doc) {
  const std::vector<uint8_t> image =
      Image(kImageInsert, id, has_doc ? std::optional<SyncBlobHdl>(SyncBlobHdl{}) : std::nullopt);
  const auto header = LogsyncDataHdr::Load(image);
  return {image.begin() + kImageHeaderSize, image.begin() + header->hdrAndRPSize};
}

// The bytes of a scan entry.
std::vector<uint8_t> EntryBytes(const std::vector<PublicationGroup>& groups, a_redo_pos offset,
                                const std::vector<uint8_t>& images, uint8_t flags = 0) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.Write(flags);
  out.Write<uint64_t>(offset);
  for (const PublicationGroup& group : groups) {
    out.Write(group.code);
    out.Write<uint32_t>(static_cast<uint32_t>(group.pub_ids.size()));
    for (const uint32_t id : group.pub_ids) out.Write(id);
  }
  out.Write<uint8_t>(kGroupEnd);
  bytes.insert(bytes.end(), images.begin(), images.end());
  return bytes;
}

class UploadBuilderTest : public UploadStoreTest, public UploadBuildOwner {
 protected:
  void TearDown() override {
    uploads_.clear();
    UploadStoreTest::TearDown();
  }

  // An upload of the remote user carrying the publications, each with its subscription at that
  // progress; the scan has taken nothing yet.
  UploadData& AddUpload(const char* user, std::vector<std::pair<uint32_t, a_redo_pos>> pubs) {
    names_.emplace_back(user);
    auto upload = std::make_unique<UploadData>(2, names_.back());
    upload->hasLogScanPub = true;
    upload->bit_index = static_cast<uint32_t>(uploads_.size());
    upload->scan_store = std::make_unique<UploadStores>(admin_, *blobs_, 0);
    upload->max_log_offset = 0;
    upload->last_op_offset = 0;
    for (const auto& [id, progress] : pubs) {
      SyssyncRow& sub = subs_[{id, user}];
      sub._pid = id;
      sub._syncType = ST_LOGSCAN;
      sub._progress = progress;
      PubInfo* pub = nullptr;
      for (auto& known : pubs_) pub = known->pub_id == id ? known.get() : pub;
      if (pub == nullptr) {
        pubs_.push_back(std::make_unique<PubInfo>());
        pub = pubs_.back().get();
        pub->pub_id = id;
        std::sort(pubs_.begin(), pubs_.end(),
                  [](const auto& a, const auto& b) { return a->pub_id < b->pub_id; });
      }
      pub->upload_data.push_back(upload.get());
      upload->AddPubInfo({.pub = pub,
                          .subscription = &sub,
                          .requested_start_offset = progress,
                          .requested_end_offset = kNoRedoPos});
    }
    uploads_.push_back(std::move(upload));
    builder_.allocOpAppliedVector(static_cast<uint32_t>(uploads_.size()));
    return *uploads_.back();
  }

  UpdateMerger& Merger(const UploadData& upload) { return StoresOf(upload)->merge_obj(); }

  void Route(uint32_t table, const std::vector<PublicationGroup>& groups, a_redo_pos commit,
             const std::vector<uint8_t>& images) {
    const auto bytes = EntryBytes(groups, commit, images);
    const auto entry = ParseScanEntry(bytes);
    ASSERT_TRUE(entry);
    builder_.processOperation(*entry, table, commit);
  }

  SyncBlobHdl Blob(size_t size) {
    blobs_->CreateBlob();
    std::vector<uint8_t> bytes(size);
    for (size_t n = 0; n < size; ++n) bytes[n] = static_cast<uint8_t>(n * 7);
    blobs_->AddToBlob(bytes);
    uint32_t length = 0;
    return blobs_->CloseBlob(length);
  }

  // UploadBuildOwner
  ScanDefinitions& ScanDefs() override { std::abort(); }
  SyncBlobMgr& BlobMgr() override { return *blobs_; }
  const UploadBuildSettings& BuildSettings() override { return settings_; }
  const VerbosityInfo& Verbosity() override { return verbosity_; }
  SyssyncRow* GetSubscription(uint32_t pub_id, const char* user) override {
    const auto found = subs_.find({pub_id, user});
    return found == subs_.end() ? nullptr : &found->second;
  }
  Article* GetArticle(uint32_t table_id) override {
    return table_id == kTable ? &table_.article : table_id == kOther ? &other_.article : nullptr;
  }
  UploadData* CurrentUpload() override { return uploads_.empty() ? nullptr : uploads_[0].get(); }
  const std::vector<std::unique_ptr<UploadData>>& Uploads() override { return uploads_; }
  const std::vector<std::unique_ptr<PubInfo>>& PubIndex() override { return pubs_; }
  bool ShutdownRequested() override { return ++shutdown_checks_ == shutdown_at_; }
  void ReportStatus(uint32_t, uint32_t) override {}
  void ShowScanProgressMessage() override {}
  void ScanProgress(a_gui_status, uint64_t, uint64_t) override {}
  bool CallHook(Hook, std::span<const HookParm>) override { return true; }
  void EnableHooks(uint32_t) override {}
  void DisableHooks(uint32_t) override {}
  const DbsyncStartupCmd& Startup() override { return startup_; }
  VAdmin& WorkerVAdmin() override { return admin_; }
  a_log_interface& LogBackEnd() override { std::abort(); }
  SyncArticleSource* ArticleSource() override { return nullptr; }
  bool ConnectLocal(bool& temporary) override { return !(temporary = false); }
  void DropTemporaryConnection() override {}
  std::string LocalConnectString() override { return {}; }
  a_redo_pos GetLogConfirmed() override { return kNoRedoPos; }
  uint32_t SubscriptionCount() override { return 0; }
  SyssyncRow* SubscriptionByIndex(uint32_t) override { return nullptr; }
  bool NeedCheckLastStatus() override { return false; }
  bool VerifyProgress() override { return true; }
  bool TablesLocked() override { return true; }
  bool BeginRecordingCommits(a_redo_pos&) override { return false; }
  bool ScriptVersionChange(const an_sv_change_list&, const a_sv_table_list&, a_redo_pos) override {
    return false;
  }
  TableSortBase& TableSorter() override { return *sorter_; }
  bool WriteTableData(ByteView bytes) override {
    if (fail_writes_) return false;
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool ScheduleListEmpty() override { return list_empty_; }
  bool ScheduleHovering() override { return hovering_; }
  bool ScheduleDoneAfterThisSync() override { return done_after_; }
  bool CallLogRescanHook(uint64_t discarded, bool& rescan) override {
    hook_discarded_ = discarded;
    if (hook_answer_) rescan = *hook_answer_;
    return hook_answer_.has_value();
  }

  TestTable table_{kTable};
  TestTable other_{kOther};
  std::vector<Names> names_ = [] {
    std::vector<Names> names;
    names.reserve(8);
    return names;
  }();
  std::map<std::pair<uint32_t, std::string>, SyssyncRow> subs_;
  std::vector<std::unique_ptr<PubInfo>> pubs_;
  std::vector<std::unique_ptr<UploadData>> uploads_;
  UploadBuildSettings settings_;
  VerbosityInfo verbosity_;
  DbsyncStartupCmd startup_;
  std::unique_ptr<TableSortBase> sorter_;
  std::vector<uint8_t> written_;
  bool fail_writes_ = false;
  int shutdown_checks_ = 0;
  int shutdown_at_ = -1;
  bool list_empty_ = false, hovering_ = true, done_after_ = false;
  std::optional<bool> hook_answer_;
  uint64_t hook_discarded_ = 0;
  UploadBuilder builder_{*this};
};

TEST_F(UploadBuilderTest, EachUploadIsRoutedByItsOwnRemoteUsersProgress) {
  UploadData& first = AddUpload("ann", {{1, 100}});
  UploadData& second = AddUpload("bob", {{1, 300}});
  // Committed at 200: after ann's progress, but bob's upload already has it.
  Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 5));
  EXPECT_EQ(Merger(first).ActiveOps(), 1u);
  EXPECT_EQ(Merger(second).ActiveOps(), 0u);
  // The table keeps its 32-bit id.
  EXPECT_NE(StoresOf(first)->FindStore(kTable), nullptr);
  EXPECT_EQ(StoresOf(first)->FindStore(kTable & 0xFFFF), nullptr);

  // The delete at 400 cancels ann's insert and is bob's only operation.
  Route(kTable, {{kGroupDelete, {1}}}, 400, Image(kImageDelete, 5));
  EXPECT_EQ(Merger(first).ActiveOps(), 0u);
  EXPECT_EQ(Merger(second).ActiveOps(), 1u);
}

TEST_F(UploadBuilderTest, AnOperationThatAnotherSubscriptionCoversCancelsWhatIsPending) {
  UploadData& upload = AddUpload("ann", {{1, 100}, {2, 500}});
  Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 7));
  ASSERT_EQ(Merger(upload).ActiveOps(), 1u);
  // Publication 2's progress covers the commit at 300: the update is routed as already sent.
  Route(kTable, {{kGroupUpdate, {1, 2}}}, 300, [] {
    auto images = Image(kImageUpdate, 7);
    const auto after = Image(kImageInsert, 7);
    images.insert(images.end(), after.begin(), after.end());
    return images;
  }());
  EXPECT_EQ(Merger(upload).ActiveOps(), 0u);
}

TEST_F(UploadBuilderTest, GroupCodesDecideWhatIsRouted) {
  UploadData& upload = AddUpload("ann", {{1, 100}, {3, 100}});
  // Not being uploaded, and outside the range: nothing.
  Route(kTable, {{kGroupNotUploaded, {1}}}, 200, Image(kImageInsert, 1));
  Route(kTable, {{kGroupInsert, {1}}}, 50, Image(kImageInsert, 2));
  Route(kTable, {{kGroupInsert, {9}}}, 200, Image(kImageInsert, 3));
  EXPECT_EQ(Merger(upload).ActiveOps(), 0u);
  // A subset code needs no range test; two groups of one upload route it once.
  Route(kTable, {{kGroupSubsetInsert, {1}}}, 50, Image(kImageInsert, 4));
  Route(kTable, {{kGroupInsert, {1, 3}}}, 200, Image(kImageInsert, 5));
  EXPECT_EQ(Merger(upload).ActiveOps(), 2u);
  // An operation at the offset already taken is routed only beyond the last operation taken.
  upload.max_log_offset = 400;
  upload.last_op_offset = 400;
  Route(kTable, {{kGroupInsert, {1}}}, 400, Image(kImageInsert, 6));
  EXPECT_EQ(Merger(upload).ActiveOps(), 2u);
}

TEST_F(UploadBuilderTest, BlobsKeepOneReferenceForEachStoreThatKeptTheRow) {
  AddUpload("ann", {{1, 100}});
  AddUpload("bob", {{1, 100}});
  const SyncBlobHdl kept = Blob(100);
  Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 1, kept));
  uint32_t length = 0;
  EXPECT_TRUE(blobs_->GetBlobLen(kept, length));
  // A discarded transaction routes nothing, and its blob goes.
  const SyncBlobHdl dropped = Blob(100);
  builder_.SetIgnoreOp(true);
  Route(kTable, {{kGroupInsert, {1}}}, 300, Image(kImageInsert, 2, dropped));
  builder_.SetIgnoreOp(false);
  EXPECT_FALSE(blobs_->GetBlobLen(dropped, length));
  EXPECT_EQ(blobs_->OpenBlobs(), 1u);
  for (const auto& upload : uploads_) Merger(*upload).RemoveUploadedOps(*StoresOf(*upload));
  EXPECT_EQ(blobs_->OpenBlobs(), 0u);
}

TEST_F(UploadBuilderTest, AContinuedEntryIsRoutedOnceAfterItsLastPiece) {
  UploadData& upload = AddUpload("ann", {{1, 100}});
  const auto bytes = EntryBytes({{kGroupInsert, {1}}}, 250, Image(kImageInsert, 8));
  const size_t cut[] = {0, 4, 11, bytes.size()};
  for (size_t n = 0; n < 3; ++n) {
    a_output_data piece;
    piece.op_type = OP_NORMAL;
    piece.id = kTable;
    piece.commit_pos = 300;
    piece.operation = reinterpret_cast<const char*>(bytes.data() + cut[n]);
    piece.length = static_cast<uint32_t>(cut[n + 1] - cut[n]);
    piece.was_continued = n > 0;
    piece.is_continued = n < 2;
    EXPECT_EQ(builder_.OrderTables(piece), static_cast<int>(piece.length));
    EXPECT_EQ(Merger(upload).ActiveOps(), n < 2 ? 0u : 1u);
  }
  EXPECT_EQ(upload.last_op_offset, 250u);
}

TEST_F(UploadBuilderTest, TheTableDataCarriesEveryTablesRowsAndEndByte) {
  UploadData& upload = AddUpload("ann", {{1, 100}});
  const SyncBlobHdl doc = Blob(70'000);
  const SyncBlobHdl gone = Blob(10);
  Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 1, doc));
  Route(kTable, {{kGroupDelete, {1}}}, 200, Image(kImageDelete, 2, gone));
  Route(kTable, {{kGroupSubsetInsert, {1}}}, 200, Image(kImageInsert, 3));
  sorter_ = std::make_unique<sync::TableSorter>(1, 2);
  int added = 0;
  sorter_->AddTable(&table_.article, added);
  sorter_->AddTable(&other_.article, added);

  uint32_t inserts = 0, updates = 0, deletes = 0;
  ASSERT_EQ(builder_.dumpLogScannedOperations(inserts, updates, deletes), 1);
  std::vector<uint8_t> expected;
  expected.push_back(0);  // the other table comes first and has no rows
  expected.push_back(kImageInsert);
  const auto first = Packed(1, true);
  expected.insert(expected.end(), first.begin(), first.end());
  // The value goes out as the blob store holds it, in chunks behind their lengths.
  std::vector<uint8_t> value(70'000);
  blobs_->ReadBlob(doc, value);
  ASSERT_GT(written_.size(), expected.size());
  std::vector<uint8_t> sent;
  size_t at = expected.size();
  for (size_t chunk = 1; chunk != 0 && at + 2 <= written_.size();) {
    chunk = size_t{written_[at]} << 8 | written_[at + 1];
    at += 2;
    ASSERT_LE(at + chunk, written_.size());
    sent.insert(sent.end(), written_.begin() + at, written_.begin() + at + chunk);
    at += chunk;
  }
  EXPECT_EQ(sent, value);
  expected.assign(written_.begin(), written_.begin() + at);
  // A delete goes without its long value; the subset entry is not sent.
  expected.push_back(kImageDelete);
  const auto second = Packed(2, true);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.push_back(0);
  EXPECT_EQ(written_, expected);
  EXPECT_EQ(std::vector<uint32_t>({inserts, updates, deletes}), std::vector<uint32_t>({1, 0, 1}));
  EXPECT_EQ(builder_.OperationCount(), 3u);

  // Download-only: the end bytes alone, and the stores stay as they are.
  written_.clear();
  settings_.download_only = true;
  ASSERT_EQ(builder_.dumpLogScannedOperations(inserts, updates, deletes), 1);
  EXPECT_EQ(written_, std::vector<uint8_t>({0, 0}));
  EXPECT_EQ(Merger(upload).ActiveOps(), 3u);

  // A failed write stops the table data.
  settings_.download_only = false;
  fail_writes_ = true;
  EXPECT_EQ(builder_.dumpLogScannedOperations(inserts, updates, deletes), 0);
  EXPECT_TRUE(builder_.OutputFailed());
}

TEST_F(UploadBuilderTest, LongValuesGoOutInChunksOfAtMost65535Bytes) {
  std::vector<uint8_t> value(70'000);
  for (size_t n = 0; n < value.size(); ++n) value[n] = static_cast<uint8_t>(n % 251);
  EXPECT_EQ(builder_.writeBlobBytes(value), value.size());
  std::vector<uint8_t> expected = {0xFF, 0xFF};
  expected.insert(expected.end(), value.begin(), value.begin() + 65'535);
  expected.insert(expected.end(), {0x11, 0x71});  // 4,465
  expected.insert(expected.end(), value.begin() + 65'535, value.end());
  EXPECT_EQ(written_, expected);
  written_.clear();
  EXPECT_EQ(builder_.writeBlobBytes({}), 0u);
  EXPECT_TRUE(written_.empty());
}

TEST_F(UploadBuilderTest, AShutdownRequestIsHonouredEvery32Rows) {
  AddUpload("ann", {{1, 100}});
  for (int32_t id = 0; id < 40; ++id) {
    Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, id));
  }
  sorter_ = std::make_unique<sync::TableSorter>(1, 1);
  int added = 0;
  sorter_->AddTable(&table_.article, added);
  shutdown_at_ = 1;
  uint32_t inserts = 0, updates = 0, deletes = 0;
  EXPECT_EQ(builder_.dumpLogScannedOperations(inserts, updates, deletes), 0);
  EXPECT_TRUE(builder_.ShutdownReq());
  EXPECT_EQ(builder_.OperationCount(), 32u);
  EXPECT_EQ(shutdown_checks_, 1);
}

TEST_F(UploadBuilderTest, TheRescanDecision) {
  struct Case {
    const char* name;
    int code = 0;
    bool committed = true;
    bool restart = false;
    bool list_empty = false, hovering = true, done_after = false, one_off = false;
    bool incremental = false;
    UploadType type = UPT_NORMAL;
    std::optional<bool> hook;
    bool rescan;
    bool pending_kept;
  };
  const Case cases[] = {
      {.name = "nothing left to synchronize",
       .list_empty = true,
       .rescan = false,
       .pending_kept = true},
      {.name = "a partial upload", .type = UPT_PARTIAL, .rescan = true, .pending_kept = true},
      {.name = "one-off", .one_off = true, .rescan = false, .pending_kept = true},
      {.name = "not hovering", .hovering = false, .rescan = true, .pending_kept = true},
      {.name = "a failure", .code = 1, .rescan = true, .pending_kept = true},
      {.name = "done", .done_after = true, .rescan = true, .pending_kept = true},
      {.name = "done but restarting",
       .restart = true,
       .done_after = true,
       .rescan = false,
       .pending_kept = false},
      {.name = "not committed", .committed = false, .rescan = true, .pending_kept = true},
      {.name = "hook says true", .hook = true, .rescan = true, .pending_kept = false},
      {.name = "hook says no", .hook = false, .rescan = false, .pending_kept = false},
      {.name = "segment end", .code = kScanSegmentEnded, .rescan = false, .pending_kept = false},
      {.name = "an incremental segment",
       .hovering = false,
       .incremental = true,
       .rescan = false,
       .pending_kept = false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    uploads_.clear();
    pubs_.clear();
    UploadData& upload = AddUpload("ann", {{1, 100}});
    upload.upldType = test.type;
    Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 1));
    list_empty_ = test.list_empty;
    hovering_ = test.hovering;
    done_after_ = test.done_after;
    settings_.one_off_sync = test.one_off;
    hook_answer_ = test.hook;
    builder_.SetIncrementalUploading(test.incremental);
    EXPECT_EQ(builder_.isRescanRequired(test.code, test.restart, test.committed), test.rescan);
    EXPECT_EQ(Merger(upload).ActiveOps(), test.pending_kept ? 1u : 0u);
  }
}

TEST_F(UploadBuilderTest, TheDiscardedBytesForceARescanAtTheThreshold) {
  UploadData& upload = AddUpload("ann", {{1, 100}});
  for (int32_t id = 0; id < 50; ++id) {
    Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, id));
  }
  Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 999));
  hook_answer_ = false;
  settings_.rescan_threshold = 1;
  // The one row that remains pending keeps the merge store, whose deleted bytes count.
  Merger(upload).RemoveUploadedOps(*StoresOf(upload));
  Route(kTable, {{kGroupSubsetInsert, {1}}}, 300, Image(kImageInsert, 1000));
  EXPECT_TRUE(builder_.isRescanRequired(0, false, true));
  uint64_t used = 0, deleted = 0;
  builder_.getSwappedMemoryUsage(used, deleted);
  EXPECT_GT(deleted, 0u);
  EXPECT_GT(used, 0u);

  settings_.rescan_threshold = deleted + 1;
  EXPECT_FALSE(builder_.isRescanRequired(0, false, true));
  EXPECT_EQ(hook_discarded_, deleted);
}

}  // namespace
}  // namespace admintool::sync
