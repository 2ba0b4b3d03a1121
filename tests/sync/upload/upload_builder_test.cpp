// The upload builder's routing of replayed entries into the uploads, the table data it writes and
// its rescan decision, against real merge stores and a recording engine.
#include "sync/upload/builder/upload_builder.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "locale/datetime/date.h"
#include "support/started_library.h"
#include "sync/client/schedule/schedule.h"
#include "sync/local/table_order.h"
#include "sync/report/sync_output.h"
#include "sync/upload/entries/upload_entry.h"
#include "sync/upload/log_scan/sync_info_definitions.h"
#include "upload_fixture.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kTable = 70'000;  // beyond 16 bits
constexpr uint32_t kOther = 12;

// Answers for the scheduled upload of one remote user. Only the user name is real; everything else
// is zero, false or null. The name is kept as a bare pointer, so the text must outlive the object;
// the tests pass string literals.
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
  // _columnList points at the columns inside the same object, so a copied or moved table would
  // still point into the one it came from. The tables therefore stay where they are built, as
  // members of the fixture. _byteCnt is the one byte of bits that Image packs in front of the
  // values.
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
  uint8_t nulls = doc ? 0 : 2;  // the doc is column 1
  std::vector<uint8_t> bytes(kImageHeaderSize + 16);
  rp_store_info info;
  RPStoreInit(info, 0, MutableByteView(bytes).subspan(kImageHeaderSize), &nulls, 1);
  RPStoreSLong(info, id);
  RPStoreBlobIDNulls(info, 1);
  EXPECT_TRUE(info.ok());
  // The size is noted before the handle is appended, because the header needs both ends: that of
  // the packed row and that of the whole image. The handle is no part of the packed row; there
  // only the null bit tells whether a doc exists.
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
  // Goes through Image so that both forms are packed alike, then cuts off the header in front and
  // the handle behind, as hdrAndRPSize ends where the packed row ends. An empty handle will do,
  // since only the null bit of the doc reaches the result.
  const std::vector<uint8_t> image =
      Image(kImageInsert, id, has_doc ? std::optional<SyncBlobHdl>(SyncBlobHdl{}) : std::nullopt);
  const auto header = LogsyncDataHdr::Load(image);
  return {image.begin() + kImageHeaderSize, image.begin() + header->hdrAndRPSize};
}

// The bytes of a scan entry.
std::vector<uint8_t> EntryBytes(const std::vector<PublicationGroup>& groups, a_redo_pos offset,
                                const std::vector<uint8_t>& images, uint8_t flags = 0) {
  // The layout is one byte of flags, eight of offset, then for each group its code, a four-byte
  // count and that many four-byte ids, then kGroupEnd and the images unchanged. One group with one
  // id thus takes 9 + 1 + 4 + 4 + 1 = 19 bytes in front of the images.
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
    // The uploads own stores that were built on the fixture's admin and blob store, so they go
    // before the base class's TearDown runs.
    uploads_.clear();
    UploadStoreTest::TearDown();
  }

  // An upload of the remote user carrying the publications, each with its subscription at that
  // progress; the scan has taken nothing yet.
  UploadData& AddUpload(const char* user, std::vector<std::pair<uint32_t, a_redo_pos>> pubs) {
    // The objects made here are linked by address: a publication lists its uploads, and an upload
    // is given its publications and subscriptions. They therefore live where later additions do
    // not move them: in map nodes, behind unique_ptr, and for the names in a vector with room
    // reserved.
    names_.emplace_back(user);
    auto upload = std::make_unique<UploadData>(2, names_.back());
    upload->hasLogScanPub = true;
    upload->bit_index = static_cast<uint32_t>(uploads_.size());
    upload->scan_store = std::make_unique<UploadStores>(admin_, *blobs_, 0);
    upload->max_log_offset = 0;
    upload->last_op_offset = 0;
    for (const auto& [id, progress] : pubs) {
      // Subscriptions are keyed by publication and user, so two users of one publication each have
      // their own progress.
      SyssyncRow& sub = subs_[{id, user}];
      sub._pid = id;
      sub._syncType = ST_LOGSCAN;
      sub._progress = progress;
      PubInfo* pub = nullptr;
      // A publication that is already known is used again, so the uploads of two users share one
      // PubInfo that lists both. Sorting by id afterwards moves only the owning pointers, and pub
      // stays valid.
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

  // Sends an operation in the form of a replayed log entry: packed to bytes, parsed, then routed.
  // The one commit number serves as the entry's own offset and as its commit position, so a test
  // can compare it directly with a subscription's progress.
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
  // Counts the checks and says yes at exactly one of them, the one numbered shutdown_at_. The
  // count starts at 1, so the default of -1 is not met and no shutdown is requested.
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
  // The assignment sets temporary to false and the negation turns that into true: connected, with
  // no temporary connection to drop later.
  bool ConnectLocal(bool& temporary) override { return !(temporary = false); }
  void DropTemporaryConnection() override {}
  std::string LocalConnectString() override { return {}; }
  a_redo_pos GetLogConfirmed() override { return kNoRedoPos; }
  uint32_t SubscriptionCount() override { return static_cast<uint32_t>(all_subs_.size()); }
  SyssyncRow* SubscriptionByIndex(uint32_t index) override { return all_subs_[index]; }
  bool NeedCheckLastStatus() override { return false; }
  bool VerifyProgress() override { return true; }
  const Script* GetScript(uint32_t, uint32_t table_id, ScriptType type) override {
    if (table_id != kTable || type != script_type_) return nullptr;
    script_._type = type;
    return &script_;
  }
  // The end progress is whatever the test chose. The flag goes into dict_ under a key of its own,
  // where a test can read it back beside the builder's entries.
  bool CallUploadEndProgressHook(uint64_t& progress, bool download_check) override {
    progress = end_progress_;
    dict_["(end hook check)"] = download_check ? "TRUE" : "FALSE";
    return true;
  }
  const char* ScriptVersion() override { return "v1"; }
  bool CreateHookDict() override { return !(dict_open_ = true) || true; }
  void DropHookDict() override { dict_open_ = false; }
  // The entry is recorded in any case but accepted only between CreateHookDict and DropHookDict.
  // Dropping the dictionary leaves the recorded entries, so tests can read them after the run.
  bool SetHookDictEntry(const std::string& name, const std::string& value) override {
    dict_[name] = value;
    return dict_open_;
  }
  bool SetHookDictProgress(uint64_t progress, const char* name, const char*) override {
    dict_[name] = std::to_string(progress);
    return dict_open_;
  }
  bool OpenScriptResultSet(const Script&, const Article&, bool) override {
    return (result_open_ = true);
  }
  // Past the last row this returns the first row again with done set, so a descriptor is there
  // even at the end and only done tells that no row is left. Without any rows it returns null.
  // next_row_ stays at the end, so a second run needs it set back to 0.
  const SQLDA* NextScriptRow(const Script&, bool& done) override {
    done = next_row_ == script_rows_.size();
    return done ? script_rows_.empty() ? nullptr : script_rows_[0] : script_rows_[next_row_++];
  }
  // Writes three 32-bit numbers, the room, the bytes given and the whole length, and then the
  // bytes, so the buffer must hold 12 bytes more than length. For a value of 40,000 bytes and
  // offset 30,000, a large enough room gets a piece of 10,000. An offset at or past the end gets
  // null.
  const SQLDA* GetScriptBlobData(uint32_t, uint32_t offset, short, void* buffer, uint32_t length,
                                 short*) override {
    if (offset >= blob_rest_.size()) return nullptr;
    const uint32_t piece =
        std::min<uint32_t>(length, static_cast<uint32_t>(blob_rest_.size() - offset));
    const uint32_t head[3] = {length, piece, static_cast<uint32_t>(blob_rest_.size())};
    std::memcpy(buffer, head, sizeof head);
    std::memcpy(static_cast<uint8_t*>(buffer) + sizeof head, blob_rest_.data() + offset, piece);
    return &blob_da_;
  }
  void CloseScriptResultSet() override { result_open_ = false; }
  bool LockTable(const char* table, const char*, a_table_lock_mode mode, bool,
                 bool suppress) override {
    locks_.push_back(std::string(table) + (mode == TL_SHARE ? " share" : " exclusive") +
                     (suppress ? " quiet" : ""));
    // A call's number is the size of locks_ with this call included, so the first is 1. A test
    // that clears locks_ starts the numbering afresh, and failing_locks_ then applies to the new
    // numbers.
    return !failing_locks_.contains(locks_.size());
  }
  void DisconnectServer() override {}
  uint16_t ResetUploadInfo() override { return 0; }
  uint16_t RebuildUploads() override { return 0; }
  bool StopRecordingCommits() override { return recording_stops_; }
  void DestroyTableSorter() override {}
  bool HookExists(const char* name) override {
    return schema_hook_ && std::string(name) == "sp_hook_dbtvsync_schema_upgrade";
  }
  bool BeginRecordingCommits(a_redo_pos&) override { return false; }
  ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list&, const a_sv_table_list&,
                                            a_redo_pos) override {
    return ScriptVerChangeResult::kGoOn;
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
  // Without hook_answer_ this reports that no hook answered and leaves rescan as it was. The
  // discarded bytes are noted in either case.
  bool CallLogRescanHook(uint64_t discarded, bool& rescan) override {
    hook_discarded_ = discarded;
    if (hook_answer_) rescan = *hook_answer_;
    return hook_answer_.has_value();
  }

  TestTable table_{kTable};
  TestTable other_{kOther};
  // With eight places reserved, adding up to eight names moves none of them, so the address of an
  // element handed to an earlier upload stays good.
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
  // Null until a test makes one. TableSorter() dereferences it, so it has to be set before the
  // builder is asked to write table data.
  std::unique_ptr<TableSortBase> sorter_;
  std::vector<uint8_t> written_;
  bool fail_writes_ = false;
  int shutdown_checks_ = 0;
  int shutdown_at_ = -1;
  bool list_empty_ = false, hovering_ = true, done_after_ = false;
  std::optional<bool> hook_answer_;
  uint64_t hook_discarded_ = 0;
  UploadBuilder builder_{*this};
  // Scripted uploads.
  Script script_{._owner = "dba", ._name = "upload_items"};
  ScriptType script_type_ = ST_UPLD_INSERT;
  uint64_t end_progress_ = 1000;
  bool dict_open_ = false, result_open_ = false;
  std::map<std::string, std::string> dict_;
  std::vector<const SQLDA*> script_rows_;
  size_t next_row_ = 0;
  std::vector<uint8_t> blob_rest_;  // the whole long value that GetScriptBlobData serves
  SQLDA blob_da_{};
  std::vector<SyssyncRow*> all_subs_;
  bool recording_stops_ = true;
  std::vector<std::string> locks_;
  std::set<size_t> failing_locks_;  // by call number, from 1
  bool schema_hook_ = false;
};

// A result-set row of host variables, with room for their values.
class ScriptRow {
 public:
  // An SQLDA ends in an array of variables, so its memory is the fixed head plus count of them.
  // The descriptor points into indicators_ and data_, which therefore keep their number of
  // elements for life.
  explicit ScriptRow(uint32_t count)
      : bytes_(offsetof(SQLDA, sqlvar) + count * sizeof(SQLDA_VARIABLE)),
        indicators_(count),
        data_(count) {
    sqlda()->sqld = sqlda()->sqln = static_cast<short>(count);
    for (uint32_t n = 0; n < count; ++n) sqlda()->sqlvar[n].sqlind = &indicators_[n];
  }
  SQLDA* sqlda() { return reinterpret_cast<SQLDA*>(bytes_.data()); }
  void Null(uint32_t n, uint16_t type) {
    // Set marks the value as present, so the -1 must be stored after it; the other way round the
    // column would not be null.
    Set(n, type, {});
    indicators_[n] = -1;
  }
  void Int(uint32_t n, int32_t value) {
    Set(n, DT_INT, {reinterpret_cast<const uint8_t*>(&value), sizeof value});
  }
  // Host type 448 or 524: a 2-byte length and the bytes.
  void Short(uint32_t n, uint16_t type, std::string_view text) {
    std::vector<uint8_t> value(2 + text.size());
    const auto length = static_cast<uint16_t>(text.size());
    std::memcpy(value.data(), &length, 2);
    std::memcpy(value.data() + 2, text.data(), text.size());
    Set(n, type, value);
  }
  // Host type 456: the first `stored` bytes of a value of `whole` bytes.
  void Long(uint32_t n, ByteView stored, uint32_t whole) {
    // The 12 bytes in front hold the stored length twice and then the whole length. A whole length
    // above the stored one marks a value that was cut, the rest of which has to be fetched through
    // GetScriptBlobData.
    std::vector<uint8_t> value(12 + stored.size());
    const uint32_t head[3] = {static_cast<uint32_t>(stored.size()),
                              static_cast<uint32_t>(stored.size()), whole};
    std::memcpy(value.data(), head, 12);
    std::memcpy(value.data() + 12, stored.data(), stored.size());
    Set(n, DT_LONGVARCHAR, value);
  }

 private:
  void Set(uint32_t n, uint16_t type, ByteView value) {
    data_[n].assign(value.begin(), value.end());
    // At least 8 bytes are kept even for a null or a short value, so sqldata points at real
    // memory, while sqllen still gives the value's own size. The resize has to come before the
    // address is taken, because growing a vector can move its bytes.
    data_[n].resize(std::max<size_t>(data_[n].size(), 8));
    SQLDA_VARIABLE& var = sqlda()->sqlvar[n];
    // The low bit of an SQLDA type says that the column may be null and has an indicator: 448
    // becomes 449.
    var.sqltype = type | 1;
    var.sqllen = static_cast<a_sql_int32>(value.size());
    var.sqldata = data_[n].data();
    indicators_[n] = 0;
  }
  std::vector<uint8_t> bytes_;
  std::vector<a_sql_len> indicators_;
  std::vector<std::vector<uint8_t>> data_;
};

// One entry object serves every replayed entry: what an entry leaves in it must not reach the next.
TEST(ScanEntryTest, AReusedEntryHoldsOnlyTheLastEntryParsed) {
  // The header of an image and nothing more: opcode 1 and both sizes 12, low byte first, so no row
  // follows it.
  const std::vector<uint8_t> images = {1, 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0};
  const std::vector<std::vector<uint8_t>> entries = {
      EntryBytes({{kGroupInsert, {1, 2, 3}}, {kGroupSubsetInsert, {4}}}, 9, images, 1),
      EntryBytes({{kGroupDelete, {5}}}, 10, images),
      EntryBytes({{kGroupInsert, {6}}, {kGroupNotUploaded, {}}, {kGroupUpdate, {7, 8}}}, 11, {}),
  };
  // Each entry tempts the parser to keep something from the one before: the first has two groups
  // with four ids, the second a single id, and the third has no images although the second had
  // some.
  ScanEntry reused;
  for (const auto& bytes : entries) {
    const auto fresh = ParseScanEntry(bytes);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(ParseScanEntry(bytes, reused));
    EXPECT_EQ(reused.flags, fresh->flags);
    EXPECT_EQ(reused.op_offset, fresh->op_offset);
    ASSERT_EQ(reused.groups.size(), fresh->groups.size());
    for (size_t n = 0; n < fresh->groups.size(); ++n) {
      EXPECT_EQ(reused.groups[n].code, fresh->groups[n].code);
      EXPECT_EQ(reused.groups[n].pub_ids, fresh->groups[n].pub_ids);
    }
    EXPECT_EQ(reused.images.size(), fresh->images.size());

    // Cut short inside its groups, or with a count beyond its end, the entry is refused.
    const size_t groups_end = bytes.size() - fresh->images.size();
    // Each cut ends before the groups do, at the latest just in front of kGroupEnd. Images must be
    // empty after a refusal, or the rows of the entry parsed before would still be in the reused
    // object.
    for (size_t cut = 0; cut < groups_end; ++cut) {
      EXPECT_FALSE(ParseScanEntry(ByteView(bytes).first(cut), reused)) << cut;
      EXPECT_TRUE(reused.images.empty());
    }
    std::vector<uint8_t> too_many = bytes;
    // The byte behind the prefix is the code of the first group and the next one belongs to its
    // count. With 0xFF there the count is at least 255, more ids than the entry has bytes for.
    too_many[kEntryPrefixSize + 1] = 0xFF;
    EXPECT_FALSE(ParseScanEntry(too_many, reused));
  }
  EXPECT_FALSE(ParseScanEntry(EntryBytes({}, 12, images), reused));  // no group
}

TEST_F(UploadBuilderTest, EachUploadIsRoutedByItsOwnRemoteUsersProgress) {
  UploadData& first = AddUpload("ann", {{1, 100}});
  UploadData& second = AddUpload("bob", {{1, 300}});
  // Committed at 200: after ann's progress, but bob's upload already has it.
  Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, 5));
  EXPECT_EQ(Merger(first).ActiveOps(), 1u);
  EXPECT_EQ(Merger(second).ActiveOps(), 0u);
  // The table keeps its 32-bit id.
  EXPECT_NE(StoresOf(first)->FindStore(kTable), nullptr);
  // Cut to 16 bits, the id would be 70,000 - 65,536 = 4,464, and the rows would be filed under a
  // different table.
  EXPECT_EQ(StoresOf(first)->FindStore(kTable & 0xFFFF), nullptr);

  // The delete at 400 cancels ann's insert and is bob's only operation.
  Route(kTable, {{kGroupDelete, {1}}}, 400, Image(kImageDelete, 5));
  EXPECT_EQ(Merger(first).ActiveOps(), 0u);
  EXPECT_EQ(Merger(second).ActiveOps(), 1u);
}

TEST_F(UploadBuilderTest, AnOperationThatAnotherSubscriptionCoversCancelsWhatIsPending) {
  UploadData& upload = AddUpload("ann", {{1, 100}, {2, 500}});
  // Only publication 1 is named here, so the progress of 500 that publication 2 has does not
  // count, and the insert at 200 becomes pending.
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
  // 50 lies before the progress of 100, so the upload already covers it. The operation after this
  // one names publication 9, which no upload carries.
  Route(kTable, {{kGroupInsert, {1}}}, 50, Image(kImageInsert, 2));
  Route(kTable, {{kGroupInsert, {9}}}, 200, Image(kImageInsert, 3));
  EXPECT_EQ(Merger(upload).ActiveOps(), 0u);
  // A subset code needs no range test; two groups of one upload route it once.
  Route(kTable, {{kGroupSubsetInsert, {1}}}, 50, Image(kImageInsert, 4));
  // Both publications belong to the same upload, so for it this is one operation; with the subset
  // insert before it that makes 2.
  Route(kTable, {{kGroupInsert, {1, 3}}}, 200, Image(kImageInsert, 5));
  EXPECT_EQ(Merger(upload).ActiveOps(), 2u);
  // An operation at the offset already taken is routed only beyond the last operation taken.
  upload.max_log_offset = 400;
  upload.last_op_offset = 400;
  // Route also uses 400 as the offset of the entry. That equals last_op_offset and is not beyond
  // it, so the operation counts as already taken and the total stays at 2.
  Route(kTable, {{kGroupInsert, {1}}}, 400, Image(kImageInsert, 6));
  EXPECT_EQ(Merger(upload).ActiveOps(), 2u);
}

TEST_F(UploadBuilderTest, BlobsKeepOneReferenceForEachStoreThatKeptTheRow) {
  AddUpload("ann", {{1, 100}});
  AddUpload("bob", {{1, 100}});
  const SyncBlobHdl kept = Blob(100);
  // Both stores keep the row, so the blob goes from one reference to two. Each RemoveUploadedOps
  // at the end of the test gives one back, and the blob is gone only after the second.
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

// Every key inserted and then updated, the upload acknowledged: nothing is left, whether the rows
// go one by one (a long value is stored) or all together, and the next scan starts afresh. The
// many keys make a table of 10,003 buckets double twice on the way.
TEST_F(UploadBuilderTest, AnAcknowledgedUploadLeavesNothingOfItsKeys) {
  const struct {
    const char* name;
    int32_t keys;
    bool row_blob;    // the rows carry a long value
    bool stray_blob;  // a long value that no row holds is stored meanwhile
  } cases[] = {
      {"many keys", 85'000, false, false},
      {"rows with a long value", 300, true, false},
      {"another long value stored", 300, false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The PubInfo objects hold bare pointers to the uploads, so both lists are cleared together.
    // Otherwise AddUpload would find publication 1 again, with a destroyed upload still in its
    // list.
    uploads_.clear();
    pubs_.clear();
    UploadData& upload = AddUpload("ann", {{1, 100}});
    const std::optional<SyncBlobHdl> stray =
        test.stray_blob ? std::optional(Blob(10)) : std::nullopt;
    const auto doc = [&] { return test.row_blob ? std::optional(Blob(5000)) : std::nullopt; };
    for (int32_t id = 0; id < test.keys; ++id) {
      Route(kTable, {{kGroupInsert, {1}}}, 200, Image(kImageInsert, id, doc()));
      auto images = Image(kImageUpdate, id);
      const auto after = Image(kImageInsert, id, doc());
      images.insert(images.end(), after.begin(), after.end());
      Route(kTable, {{kGroupUpdate, {1}}}, 200, images);
    }
    UpdateMerger& merger = Merger(upload);
    EXPECT_EQ(merger.ActiveOps(), static_cast<uint32_t>(test.keys));
    // Only the first case has enough keys to grow the table: 10,003 buckets become 20,007 and then
    // 40,015, twice as many plus one each time.
    if (test.keys > 80'029) {
      EXPECT_EQ(merger.HashSize(), 40'015u);
    }
    // Each key holds one insert of its last values.
    std::set<int32_t> inserted;
    std::vector<uint8_t> bytes;
    StoresOf(upload)->FindStore(kTable)->outputStore(0, 0, [&](a_output_data& piece) {
      if (!piece.was_continued) bytes.clear();
      const ByteView part = AsBytes(piece.text());
      bytes.insert(bytes.end(), part.begin(), part.end());
      // An entry that is not complete cannot be parsed yet; returning the length says that this
      // piece was used up.
      if (piece.is_continued) return static_cast<int>(piece.length);
      const auto images = ParseImages(bytes);
      EXPECT_TRUE(images && bytes[0] == kGroupInsert && !images->second);
      rp_retrieve_info info;
      uint8_t nulls = 0;
      RPRetrieveInit(info, 0, &nulls, images->first.row, 1);
      int32_t id = -1;
      EXPECT_TRUE(RPRetrieveSLong(info, id));
      inserted.insert(id);
      return static_cast<int>(piece.length);
    });
    EXPECT_EQ(inserted.size(), static_cast<size_t>(test.keys));
    EXPECT_EQ(*inserted.begin(), 0);
    // Two blobs were stored for each key, but the one of the insert went when the update replaced
    // its row: 300 keys leave 300 blobs, not 600. The stray blob adds one.
    EXPECT_EQ(blobs_->OpenBlobs(),
              static_cast<uint32_t>((test.row_blob ? test.keys : 0) + (stray ? 1 : 0)));

    builder_.partialUploadCommitted();
    EXPECT_EQ(Merger(upload).ActiveOps(), 0u);
    EXPECT_TRUE(Merger(upload).IsUploadEmpty());
    EXPECT_EQ(blobs_->OpenBlobs(), stray ? 1u : 0u);
    Route(kTable, {{kGroupInsert, {1}}}, 300, Image(kImageInsert, 7));
    EXPECT_EQ(Merger(upload).ActiveOps(), 1u);
    // A count of 1 shows that counting started over with the commit and did not go on from the
    // keys uploaded before.
    EXPECT_EQ(Merger(upload).TransactionCount(), 1u);
    // OpenBlobs is compared with exact numbers, so a blob left open here would upset the count of
    // a following case.
    if (stray) blobs_->ReleaseBlob(*stray, 1);
  }
}

TEST_F(UploadBuilderTest, AContinuedEntryIsRoutedOnceAfterItsLastPiece) {
  UploadData& upload = AddUpload("ann", {{1, 100}});
  const auto bytes = EntryBytes({{kGroupInsert, {1}}}, 250, Image(kImageInsert, 8));
  // The cuts fall inside fields: the 9 bytes of flags and offset are split at 4, and the count of
  // the first group, which takes bytes 10 to 13, is split at 11. The pieces can be parsed only
  // once they are joined.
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
  // What is remembered is the offset inside the entry, 250, and not the commit position of the
  // pieces, 300.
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
  // Each chunk has a two-byte length in front, high byte first, and a length of 0 ends the value.
  // chunk starts at 1 only so that the loop is entered. Afterwards at stands behind the closing 0,
  // where the next row begins.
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
  // The packed row still says that its doc is not null; it goes out as it was stored, and just the
  // value that would follow an insert is left out.
  const auto second = Packed(2, true);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.push_back(0);
  EXPECT_EQ(written_, expected);
  // The three totals cover what was sent, 1 insert and 1 delete. OperationCount also includes the
  // subset insert that was passed over, hence 3.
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
  // 70,000 is 65,535 + 4,465. The lengths go out high byte first, 0xFF 0xFF and then 0x11 0x71, as
  // 17 * 256 + 113 = 4,465, and the size returned leaves them out. No closing zero length is added
  // and an empty value writes nothing at all, so the end of a value has to be written elsewhere.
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
  // The very first check answers yes. Of the 40 rows waiting, 32 are counted before that check,
  // the other 8 are not reached, and no second check is made.
  shutdown_at_ = 1;
  uint32_t inserts = 0, updates = 0, deletes = 0;
  EXPECT_EQ(builder_.dumpLogScannedOperations(inserts, updates, deletes), 0);
  EXPECT_TRUE(builder_.ShutdownReq());
  EXPECT_EQ(builder_.OperationCount(), 32u);
  EXPECT_EQ(shutdown_checks_, 1);
}

// Between synchronizations the next upload, and how it goes, are not known yet: the scan stops
// at a table's new definition for every upload that holds rows of the table, whichever is current
// and whatever the last synchronization was.
TEST_F(UploadBuilderTest, BetweenSynchronizationsANewDefinitionEndsEveryUploadWithRowsOfTheTable) {
  UploadData& current = AddUpload("ann", {{1, 100}});
  UploadData& second = AddUpload("ann", {{2, 100}});
  UploadData& third = AddUpload("ann", {{3, 100}});
  for (UploadData* upload : {&current, &second, &third}) {
    // All three uploads carry the table, but only those of publications 2 and 3 are given a row of
    // it below. Carrying the table is not enough to end an upload at the new definition, which is
    // why the first call returns false and the current upload stays normal.
    upload->GetArticleVect().SetBit(table_.article._articleIndex);
  }
  settings_.download_only = true;
  EXPECT_FALSE(builder_.EndUploadBeforeRedefinition(kTable));
  Route(kTable, {{kGroupInsert, {2, 3}}}, 200, Image(kImageInsert, 5));
  EXPECT_TRUE(builder_.EndUploadBeforeRedefinition(kTable));
  EXPECT_EQ(current.upldType, UPT_NORMAL);
  for (const UploadData* upload : {&second, &third}) {
    EXPECT_EQ(upload->upldType, UPT_PARTIAL);
    EXPECT_TRUE(upload->partial_at_definition);
  }
  // The rescan decision after the next synchronization sees them.
  EXPECT_TRUE(builder_.isRescanRequired(0, false, true));
}

TEST_F(UploadBuilderTest, TheRescanDecision) {
  // The defaults describe an upload that was committed without a failure, in a run that goes on
  // hovering, with no hook to answer. Each case sets only what differs from that.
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
    // Whether the row routed before the decision is still pending after it. This is independent of
    // the answer: the one-off case keeps the row without a rescan, while the case where the hook
    // says true drops it and rescans all the same.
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
  // The hook says no, so the rescan that is expected below can come only from the threshold.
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

  // With the threshold one byte above what was discarded, the hook's no decides. The hook is told
  // the same number of bytes that getSwappedMemoryUsage reports as deleted.
  settings_.rescan_threshold = deleted + 1;
  EXPECT_FALSE(builder_.isRescanRequired(0, false, true));
  EXPECT_EQ(hook_discarded_, deleted);
}

TEST_F(UploadBuilderTest, ScriptedValuesAreCheckedBeforeTheyArePacked) {
  Column columns[2];
  columns[0]._columnName = "id";
  columns[0]._domainId = DOMAIN_S_LONG;
  columns[0]._primary = 1;
  columns[1]._columnName = "stamp";
  columns[1]._domainId = DOMAIN_TIMESTAMP_ZONE;
  columns[1]._width = 33;
  Article article;
  article._columnList = columns;
  article._columnListCnt = 2;
  // The bits of both columns together, rounded up to whole bytes: 8 bits would give 1 byte and 9
  // bits 2.
  article._byteCnt = static_cast<uint16_t>(
      (RPBitsForDomain(DOMAIN_S_LONG, false) + RPBitsForDomain(DOMAIN_TIMESTAMP_ZONE, false) + 7) /
      8);
  const std::string good = "2024-02-29 13:45:06.123456+05:30";
  const struct {
    std::string stamp;
    bool accepted;
  } cases[] = {
      {good, true},
      {good + "0", false},                        // 33 characters: too long for the check's room
      {"2024-02-29 13:45:06.12345+05:30", true},  // 31
      {"not a time at all", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.stamp);
    ScriptRow row(2);
    row.Int(0, 1);
    row.Short(1, DT_VARCHAR, test.stamp);
    EXPECT_EQ(builder_.packRow(article, kImageInsert, *row.sqlda(), article._byteCnt, false),
              test.accepted);
  }
  // 33 characters exactly pass.
  ScriptRow longest(2);
  longest.Int(0, 1);
  longest.Short(1, DT_VARCHAR, "2024-02-29 13:45:06.123456 +05:30");
  EXPECT_TRUE(UploadBuilder::checkForInvalidColValues(*longest.sqlda(), article, kImageInsert));

  // The after values of an update are checked too: a NULL where none may be.
  ScriptRow update(4);
  // The row of an update carries the columns twice: values 0 and 1 are those before, 2 and 3 those
  // after. The null in 2 is thus the new primary key, which cannot be null, and the row passes
  // once a number is put there.
  update.Int(0, 1);
  update.Short(1, DT_VARCHAR, good);
  update.Null(2, DT_INT);
  update.Short(3, DT_VARCHAR, good);
  EXPECT_FALSE(UploadBuilder::checkForInvalidColValues(*update.sqlda(), article, kImageUpdate));
  update.Int(2, 2);
  EXPECT_TRUE(UploadBuilder::checkForInvalidColValues(*update.sqlda(), article, kImageUpdate));
  ASSERT_TRUE(builder_.packRow(article, kImageUpdate, *update.sqlda(), article._byteCnt, false));
  const auto images = ParseImages(builder_.ScriptRow());
  ASSERT_TRUE(images && images->second);
  EXPECT_EQ(images->first.opcode, kImageUpdate);
  EXPECT_EQ(images->second->opcode, kImageInsert);
  // The zone's instant is kept in UTC with the offset.
  rp_retrieve_info info;
  RPRetrieveInit(info, 0, nullptr, images->second->row, article._byteCnt);
  int32_t id = 0;
  rp_dbt_datetimeoffset stamp;
  ASSERT_TRUE(RPRetrieveSLong(info, id) && RPRetrieveDateTimeOffset(info, stamp));
  EXPECT_EQ(id, 2);
  // +05:30 is 5 * 60 + 30 = 330 minutes, and 13:45:06 less that time is 08:15:06 in UTC.
  EXPECT_EQ(stamp.offset, 330);
  const datetime utc = timestamptotime({.date = stamp.date, .seconds = stamp.seconds});
  EXPECT_EQ(std::vector<int>({utc.hour, utc.minute, utc.second}), std::vector<int>({8, 15, 6}));
}

TEST_F(UploadBuilderTest, AScriptedRowCarriesItsWholeLongValue) {
  AddUpload("ann", {{1, 100}});
  // This is the whole value. The row itself brings only its first 30,000 bytes, so writeUploadRow
  // has to fetch the other 10,000 from offset 30,000 on.
  blob_rest_.resize(40'000);
  for (size_t n = 0; n < blob_rest_.size(); ++n) blob_rest_[n] = static_cast<uint8_t>(n % 253);
  ScriptRow row(2);
  row.Int(0, 9);
  row.Long(1, ByteView(blob_rest_).first(30'000), 40'000);
  ASSERT_TRUE(builder_.packRow(table_.article, kImageInsert, *row.sqlda(), 1, false));
  ASSERT_TRUE(builder_.writeUploadRow(builder_.ScriptRow(), row.sqlda()));
  std::vector<uint8_t> expected = {kImageInsert};
  const auto packed = Packed(9, true);
  expected.insert(expected.end(), packed.begin(), packed.end());
  // The part from the row and the part fetched later each go out as a chunk behind its length,
  // high byte first: 30,000 is 0x75 0x30 and 10,000 is 0x27 0x10. The zero length added below
  // closes the value.
  for (const auto& [from, size] : {std::pair<size_t, size_t>{0, 30'000}, {30'000, 10'000}}) {
    expected.insert(expected.end(), {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    expected.insert(expected.end(), blob_rest_.begin() + from, blob_rest_.begin() + from + size);
  }
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(written_, expected);

  // A value that cannot be had whole fails the row.
  written_.clear();
  // The row still claims 40,000 bytes but only 35,000 can be had, so fetching stops 5,000 short.
  // Packing does not notice, as it needs no more than the row; the failure shows when the row is
  // written.
  blob_rest_.resize(35'000);
  row.Long(1, ByteView(blob_rest_).first(30'000), 40'000);
  ASSERT_TRUE(builder_.packRow(table_.article, kImageInsert, *row.sqlda(), 1, false));
  EXPECT_FALSE(builder_.writeUploadRow(builder_.ScriptRow(), row.sqlda()));
  EXPECT_TRUE(builder_.OutputFailed());
}

TEST_F(UploadBuilderTest, ScriptedUploadsWriteTheirRowsOrOnlyKeepTheKeys) {
  UploadData& upload = AddUpload("ann", {{1, 100}});
  BitVector articles;
  ASSERT_TRUE(articles.Initialize(2));
  articles.SetBit(table_.article._articleIndex);
  subs_[{1, "ann"}]._articleBits = &articles;
  subs_[{1, "ann"}]._pubName = const_cast<char*>("items");
  sorter_ = std::make_unique<sync::TableSorter>(1, 1);
  int added = 0;
  sorter_->AddTable(&table_.article, added);
  ScriptRow first(2), second(2);
  first.Int(0, 1);
  first.Null(1, DT_LONGVARCHAR);
  second.Int(0, 2);
  second.Null(1, DT_LONGVARCHAR);
  script_rows_ = {first.sqlda(), second.sqlda()};

  uint32_t inserts = 0, updates = 0, deletes = 0;
  ASSERT_EQ(builder_.dumpScriptGeneratedOperations(inserts, updates, deletes), 1);
  EXPECT_EQ(inserts, 2u);
  std::vector<uint8_t> expected;
  for (const int32_t id : {1, 2}) {
    expected.push_back(kImageInsert);
    const auto packed = Packed(id, false);
    expected.insert(expected.end(), packed.begin(), packed.end());
  }
  expected.push_back(0);
  EXPECT_EQ(written_, expected);
  // The end progress given by the hook, 1000, becomes the offset up to which this upload reaches.
  // The start passed to the scripts is the subscription's own progress, 100.
  EXPECT_EQ(upload.max_log_offset, 1000u);
  EXPECT_EQ(dict_["start progress as bigint"], "100");
  EXPECT_EQ(dict_["end progress as bigint"], "1000");
  EXPECT_EQ(dict_["publication_0"], "items");
  EXPECT_EQ(dict_["generating download exclusion list"], "FALSE");
  EXPECT_EQ(dict_["Tarvos user"], "ann");
  EXPECT_FALSE(dict_open_ || result_open_);

  // Creating a download file writes nothing: the rows only keep their keys out of the download.
  written_.clear();
  // The first run used up the rows; without this the second run would be told at once that there
  // are none.
  next_row_ = 0;
  settings_.create_download_file = true;
  ASSERT_EQ(builder_.dumpScriptGeneratedOperations(inserts, updates, deletes), 1);
  EXPECT_TRUE(written_.empty());
  EXPECT_EQ(dict_["generating download exclusion list"], "TRUE");
  EXPECT_EQ(dict_["(end hook check)"], "TRUE");
  // RowExists takes the packed table id apart from the packed key. The buffer is larger than the
  // id needs, so it is cut to the bytes that were really stored; the spare zeros would not match.
  std::vector<uint8_t> prefix(8);
  rp_store_info packed_id;
  RPStoreInit(packed_id, 0, prefix, nullptr, 0);
  ASSERT_TRUE(RPStoreUINT32(packed_id, kTable));
  prefix.resize(packed_id.len);
  const rp_bit_index key_bits = MergeKeyShapeOf(table_.article).KeyBits();
  EXPECT_TRUE(Merger(upload).RowExists(prefix, key_bits, 1, Packed(2, false)));
  EXPECT_FALSE(Merger(upload).RowExists(prefix, key_bits, 1, Packed(3, false)));

  // An end progress before a subscription's progress fails the upload.
  end_progress_ = 50;
  EXPECT_EQ(builder_.dumpScriptGeneratedOperations(inserts, updates, deletes), 0);
}

TEST_F(UploadBuilderTest, AScriptRowWithTooFewColumnsFailsTheScriptAndSaysWhy) {
  const test::StartedLibrary library;  // the message texts
  test::MessageRecorder errors;
  // The output object is reached through static calls and holds a callback of the local recorder,
  // so FreeOutputObj has to come before the recorder goes out of scope.
  SyncOutput::AllocOutputObj(errors.callback(), nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, false);
  AddUpload("ann", {{1, 100}});
  BitVector articles;
  ASSERT_TRUE(articles.Initialize(2));
  articles.SetBit(table_.article._articleIndex);
  subs_[{1, "ann"}]._articleBits = &articles;
  sorter_ = std::make_unique<sync::TableSorter>(1, 1);
  int added = 0;
  sorter_->AddTable(&table_.article, added);
  ScriptRow narrow(1);
  narrow.Int(0, 1);
  script_rows_ = {narrow.sqlda()};
  uint32_t inserts = 0, updates = 0, deletes = 0;
  EXPECT_EQ(builder_.dumpScriptGeneratedOperations(inserts, updates, deletes), 0);
  SyncOutput::FreeOutputObj();
  EXPECT_NE(errors.text().find("dba.upload_items has 1 columns, but 2 are needed"),
            std::string::npos)
      << errors.text();
  EXPECT_TRUE(written_.empty());
  // A script that fails must still leave the result set closed and the hook dictionary dropped,
  // just like one that succeeds.
  EXPECT_FALSE(dict_open_ || result_open_);
}

TEST_F(UploadBuilderTest, TablesAreLockedForScriptedUploadsOrASchemaUpgradeHook) {
  UploadData& upload = AddUpload("ann", {{1, 100}});
  table_.article.SetNames("dba", "items");
  other_.article.SetNames("dba", "notes");
  Article* articles[] = {&table_.article, &other_.article};
  subs_[{1, "ann"}]._articlePtrs = articles;
  subs_[{1, "ann"}]._articlePtrsCnt = 2;

  // No lock option: no lock, unless something needs the tables to hold still.
  EXPECT_TRUE(builder_.lockTables(TL_UNKNOWN, false));
  EXPECT_EQ(builder_.MinTableLock(), TL_OFF);
  EXPECT_TRUE(locks_.empty());
  // A schema upgrade hook and a scripted publication are tried one at a time, to show that either
  // alone brings a share lock although the call asks for none.
  schema_hook_ = true;
  EXPECT_TRUE(builder_.lockTables(TL_UNKNOWN, false));
  EXPECT_EQ(locks_, std::vector<std::string>({"items share quiet", "notes share quiet"}));
  schema_hook_ = false;
  upload.hasScriptedUpldPub = true;
  locks_.clear();
  EXPECT_TRUE(builder_.lockTables(TL_UNKNOWN, false));
  EXPECT_EQ(builder_.MinTableLock(), TL_SHARE);

  // A table that cannot be locked quietly is tried once more with messages.
  locks_.clear();
  // The second call, the quiet one for notes, fails. The next round starts again at the first
  // table and not at the one that failed, so four calls are recorded and items is asked for twice.
  failing_locks_ = {2};
  EXPECT_TRUE(builder_.lockTables(TL_EXCLUSIVE, true));
  EXPECT_EQ(locks_, std::vector<std::string>({"items exclusive quiet", "notes exclusive quiet",
                                              "items exclusive", "notes exclusive"}));
  locks_.clear();
  // Now the quiet call for items and its repeat with messages both fail, so locking gives up and
  // notes is not tried.
  failing_locks_ = {1, 2};
  EXPECT_FALSE(builder_.lockTables(TL_SHARE, false));
  EXPECT_EQ(locks_, std::vector<std::string>({"items share quiet", "items share"}));
  EXPECT_EQ(builder_.MaxTableLock(), TL_SHARE);
}

TEST_F(UploadBuilderTest, RowValueVerbosityShowsEachValue) {
  const test::StartedLibrary library;  // the message texts
  test::MessageRecorder logs;
  SyncOutput::AllocOutputObj(nullptr, nullptr, logs.callback(), nullptr, nullptr, nullptr, nullptr,
                             false);
  Column columns[3];
  columns[0]._columnName = "id";
  columns[0]._domainId = DOMAIN_S_LONG;
  columns[0]._primary = 1;
  columns[1]._columnName = "note";
  columns[1]._domainId = DOMAIN_VARCHAR;
  columns[1]._width = 1000;
  columns[1]._nullable = 1;
  columns[2]._columnName = "doc";
  columns[2]._domainId = DOMAIN_LONGVARCHAR;
  columns[2]._nullable = 1;
  table_.article._columnList = columns;
  table_.article._columnListCnt = 3;
  ScriptRow row(3);
  row.Int(0, -4);
  // The length is given because a zero byte lies inside the text, where a plain C string would
  // end. The value has 303 bytes, more than one line of output takes, so it must be broken.
  const std::string note = std::string("a\0b", 3) + std::string(300, 'x');
  row.Short(1, DT_VARCHAR, note);
  row.Long(2, AsBytes(std::string_view("long text")), 9);
  AddUpload("ann", {{1, 100}});
  BitVector articles;
  ASSERT_TRUE(articles.Initialize(2));
  articles.SetBit(table_.article._articleIndex);
  subs_[{1, "ann"}]._articleBits = &articles;
  script_rows_ = {row.sqlda()};
  verbosity_.rowVal = true;
  sorter_ = std::make_unique<sync::TableSorter>(1, 1);
  int added = 0;
  sorter_->AddTable(&table_.article, added);
  uint32_t inserts = 0, updates = 0, deletes = 0;
  ASSERT_EQ(builder_.dumpScriptGeneratedOperations(inserts, updates, deletes), 1);
  SyncOutput::FreeOutputObj();
  const std::string text = logs.text();
  EXPECT_NE(text.find("  <id>: -4"), std::string::npos) << text;
  // 249 characters less the name's on the first line, with the zero byte shown.
  const std::string first = "  <note>: a\\x00b" + std::string(249 - 4 - 4 - 2, 'x');
  // The line carries 245 characters of the value: a, the four of \x00, b and 239 times x. The line
  // break in the search makes sure that it ends exactly there.
  EXPECT_NE(text.find(first + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  <doc>: long value 1"), std::string::npos) << text;
  EXPECT_NE(text.find("  long value 1: 9 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("    0x6C6F6E672074657874"), std::string::npos) << text;

  char expanded[8];
  size_t read = 0;
  const uint8_t zeros[] = {'a', 0, 'b'};
  // One zero byte becomes four characters, so 1 + 4 + 1 = 6 are written, and with the closing zero
  // they fit into 8. With room for 5, a, \x00 and the closing zero would already need 6, so it
  // stops after a. read = 1 then tells the caller where to go on.
  EXPECT_EQ(UploadBuilder::ExpandNullChars(expanded, zeros, sizeof expanded, 3, read), 6u);
  EXPECT_EQ(std::string(expanded), "a\\x00b");
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(UploadBuilder::ExpandNullChars(expanded, zeros, 5, 3, read), 1u);  // "\x00" won't fit
  EXPECT_EQ(read, 1u);
}

TEST_F(UploadBuilderTest, TheScanStartsWhereAnOverlappingSubscriptionIsFurthestBehind) {
  AddUpload("ann", {{1, 500}});
  BitVector first, second, both;
  ASSERT_TRUE(first.Initialize(2) && second.Initialize(2) && both.Initialize(2));
  first.SetBit(0);
  second.SetBit(1);
  both.SetBit(0);
  both.SetBit(1);
  char ann[] = "ANN", bob[] = "bob";
  // all_subs_ points into subs_, whose map nodes stay in place as rows are added. "ANN" is a
  // different key from the "ann" of AddUpload, so publication 1 has two rows here: one reached by
  // index and one found by GetSubscription, which is why the latter gets its article bits
  // separately.
  const auto sub = [&](uint32_t pub, char* user, a_redo_pos progress, BitVector& articles,
                       SyncType type = ST_LOGSCAN) {
    SyssyncRow& row = subs_[{pub, user}];
    row._pid = pub;
    row._siteName = user;
    row._syncType = type;
    row._progress = progress;
    row._articleBits = &articles;
    all_subs_.push_back(&row);
  };
  sub(1, ann, 500, first);
  subs_[{1, "ann"}]._articleBits = &first;
  sub(2, ann, 300, second);              // behind, but shares no table
  sub(3, ann, 400, both);                // behind and shares one: the start
  sub(4, ann, 200, both, ST_DNLD_ONLY);  // not scanned
  sub(5, bob, 100, both);                // another remote user
  a_redo_pos start = 0, end = 0;
  // Only subscription 3 is behind 500, shares table 0, is scanned and belongs to ann, whose name
  // matches "ANN" whatever the case. The start therefore moves back from 500 to 400, and not to
  // 300, 200 or 100.
  builder_.getLogScanOffsets(nullptr, start, end);
  EXPECT_EQ(start, 400u);
  EXPECT_EQ(end, kNoRedoPos);

  subs_[{3, "ANN"}]._progress = 700;  // ahead of the upload
  builder_.getLogScanOffsets(nullptr, start, end);
  EXPECT_EQ(start, 500u);

  // A range given as text is taken as it stands, whatever the progress of the subscriptions.
  builder_.getLogScanOffsets("100,900", start, end);
  EXPECT_EQ(std::pair(start, end), std::pair(a_redo_pos{100}, a_redo_pos{900}));
}

TEST_F(UploadBuilderTest, APreparedRescanIsInProgressEvenWhenCommitRecordingCannotStop) {
  AddUpload("ann", {{1, 100}});
  EXPECT_EQ(builder_.prepareForLogRescan(), 0);
  EXPECT_EQ(builder_.LogScanState(), LRESCAN_IN_PROGRESS);
  // Set back so that the last check shows what the second call did and not what the first one
  // left.
  builder_.SetLogScanState(LRESCAN_NONE);
  recording_stops_ = false;
  EXPECT_EQ(builder_.prepareForLogRescan(), 1);
  // The state changes even though the call reports a failure with 1, so the state alone does not
  // tell a caller that the preparation succeeded.
  EXPECT_EQ(builder_.LogScanState(), LRESCAN_IN_PROGRESS);
}

}  // namespace
}  // namespace admintool::sync
