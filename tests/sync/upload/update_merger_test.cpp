/*
 * Checks how the operations of one key fold into a single pending one, and what that does to the
 * stored rows, their blobs and the key table. A test hands rows to Insert, Delete or Update; these
 * build log images, Add passes them to the merger and settles the blob references, and Entries
 * reads the store back into Pending values that can be compared. The fixture is also the
 * TableStores through which the merger finds the store of the one table. The helpers work on
 * store_ and merger_ unless told otherwise, so a test that replaces either does so before it adds
 * rows.
 */
#include "sync/upload/merge/update_merger.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sync/upload/entries/upload_entry.h"
#include "upload_fixture.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kTable = 300;

// A table (id integer primary key, note varchar null, doc long varchar null).
const MergeKeyShape kShape{.table_id = kTable, .bit_bytes = 1, .key = {{DOMAIN_S_LONG, false}}};

struct Row {
  int32_t id = 0;
  std::optional<std::string> note;
  std::optional<SyncBlobHdl> doc;
  bool operator==(const Row&) const = default;
};

// Puts the header first, then the packed row and, when there is a doc, its handle. A null note is
// still packed, as an empty value with its null bit set: a row with neither note nor doc gives
// nulls = 1 | 2 = 3. The packed row must fit into 64 bytes, or the check of info fails.
std::vector<uint8_t> Image(uint8_t opcode, const Row& row) {
  uint8_t nulls = (row.note ? 0 : 1) | (row.doc ? 0 : 2);
  std::vector<uint8_t> bytes(kImageHeaderSize + 64);
  rp_store_info info;
  RPStoreInit(info, 0, MutableByteView(bytes).subspan(kImageHeaderSize), &nulls, 1);
  RPStoreSLong(info, row.id);
  RPStoreBinaryNulls2(info, AsBytes(row.note.value_or("")), 0);
  RPStoreBlobIDNulls(info, 1);
  EXPECT_TRUE(info.ok());
  bytes.resize(kImageHeaderSize + info.len);
  if (row.doc) {
    bytes.resize(bytes.size() + kBlobHandleSize);
    StoreBlobHandle(&bytes[bytes.size() - kBlobHandleSize], *row.doc);
  }
  // The header is stored last because the total size is known only once the handle has been
  // appended. The first size ends behind the packed row, the second also counts the handle;
  // without a doc they are equal.
  LogsyncDataHdr{opcode, static_cast<uint32_t>(kImageHeaderSize + info.len),
                 static_cast<uint32_t>(bytes.size())}
      .Store(bytes.data());
  return bytes;
}

// A downloaded row of the key alone, as the download side asks about it, and its table prefix.
std::vector<uint8_t> KeyRow(int32_t id) {
  std::vector<uint8_t> bytes(16);
  rp_store_info info;
  RPStoreInit(info, 0, bytes, nullptr, 1);
  RPStoreSLong(info, id);
  bytes.resize(info.len);
  return bytes;
}
// The table id in base 128, low seven bits first: 300 gives 0x80 | 44 = 0xAC and then 300 >> 7 =
// 2. Two bytes written this way suit only ids from 128 to 16,383, so kTable must stay in that
// range.
const std::vector<uint8_t> kPrefix = {static_cast<uint8_t>(0x80 | (kTable & 0x7F)), kTable >> 7};

// Reads the columns in the order in which Image packs them. The handle lies outside the packed
// row, so it is taken from the image, and only when the null bit says that there is a doc.
Row Decode(const ImageView& image) {
  rp_retrieve_info info;
  uint8_t nulls = 0;
  RPRetrieveInit(info, 0, &nulls, image.row, 1);
  Row row;
  RPRetrieveSLong(info, row.id);
  std::array<uint8_t, 100> note;
  size_t length = 0;
  RPRetrieveBinaryNulls(info, note, length, 0);
  if ((nulls & 1) == 0) row.note = std::string(note.begin(), note.begin() + length);
  RPRetrieveBlobIDNulls(info, 1);
  EXPECT_TRUE(info.ok());
  if ((nulls & 2) == 0) row.doc = image.Handle(0);
  return row;
}

// What a merge store holds for a key: its code and images.
struct Pending {
  uint8_t code = 0;
  // The first image of the entry: the old row for an update or a delete, but for an insert the
  // inserted row itself. A pending insert of kB is therefore {1, kB} with no after.
  Row before;
  std::optional<Row> after;
  bool operator==(const Pending&) const = default;
};

class UpdateMergerTest : public UploadStoreTest, public TableStores {
 protected:
  void SetUp() override {
    UploadStoreTest::SetUp();
    store_ = admin_.create(TC_TRAN_PAGE);
    merger_.emplace(admin_.fileManager(), *blobs_, 1000);
  }
  void TearDown() override {
    // The merger works on the fixture's file manager and blob store, so it is destroyed before the
    // base class's TearDown runs.
    merger_.reset();
    UploadStoreTest::TearDown();
  }

  VStore* FindStore(uint32_t table_id) override { return table_id == kTable ? store_ : nullptr; }

  // Routes an operation as the upload builder does: the blobs' single reference becomes one per
  // store that kept them.
  void Add(uint8_t code, const std::vector<uint8_t>& data, bool trigger = false,
           UpdateMerger* merger = nullptr, VStore* store = nullptr) {
    BlobRefCounts counts;
    ASSERT_TRUE((merger ? merger : &*merger_)
                    ->AddUpdate(store ? store : store_, data, code, kShape, counts, trigger));
    // A blob arrives with one reference, so the change is the count less one: kept by no store, 0
    // - 1 = -1 releases it; kept by one, 0 leaves it alone.
    UpdateMerger::RefBlobs(*blobs_, data, counts.pre - 1, counts.post - 1);
  }
  void Insert(const Row& row, uint8_t code = kGroupInsert) { Add(code, Image(1, row)); }
  void Delete(const Row& row, uint8_t code = kGroupDelete) { Add(code, Image(2, row)); }
  void Update(const Row& before, const Row& after, uint8_t code = kGroupUpdate) {
    std::vector<uint8_t> data = Image(3, before);
    const std::vector<uint8_t> second = Image(1, after);
    data.insert(data.end(), second.begin(), second.end());
    Add(code, data);
  }

  SyncBlobHdl Blob(std::string_view text) {
    blobs_->CreateBlob();
    blobs_->AddToBlob(AsBytes(text));
    uint32_t length = 0;
    return blobs_->CloseBlob(length);
  }

  // The store may hand out an entry in several pieces, so they are gathered until one is not
  // continued, and only then parsed. The callback returns the piece's length to say that all of it
  // was used.
  std::vector<Pending> Entries(VStore* store = nullptr) {
    std::vector<Pending> entries;
    std::vector<uint8_t> bytes;
    (store ? store : store_)->outputStore(0, 0, [&](a_output_data& piece) {
      const auto part = AsBytes(piece.text());
      if (!piece.was_continued) bytes.clear();
      bytes.insert(bytes.end(), part.begin(), part.end());
      if (!piece.is_continued) {
        const auto images = ParseImages(bytes);
        EXPECT_TRUE(images.has_value());
        if (images) {
          entries.push_back(
              {bytes[0], Decode(images->first),
               images->second ? std::optional(Decode(*images->second)) : std::nullopt});
        }
      }
      return static_cast<int>(piece.length);
    });
    return entries;
  }

  VStore* store_ = nullptr;
  std::optional<UpdateMerger> merger_;
};

const Row kA{1, "a"}, kB{1, "b"}, kC{1, "c"};

TEST_F(UpdateMergerTest, OperationsOnOneKeyMerge) {
  struct Step {
    char op;  // i insert, d delete, u update (from the row before to this one)
    uint8_t code;
    Row row;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<Pending> expected;
    bool rescan = false;
  };
  // Plain operations fold into the one that leads from the first row to the last: delete kA and
  // insert kB give the update from kA to kB, insert kA and delete kA give nothing. The result has
  // a subset code only where both steps had one: 20 then 18 gives 19, but 18 then 1 gives 1. A
  // second subset insert or update does not replace the row already kept: 18 with kA and 18 with
  // kB leave kA.
  const std::vector<Case> cases = {
      {"insert delete", {{'i', 1, kA}, {'d', 2, kA}}, {}},
      {"insert update", {{'i', 1, kA}, {'u', 3, kB}}, Pending{1, kB}},
      {"insert insert", {{'i', 1, kA}, {'i', 1, kB}}, Pending{1, kB}},
      {"update update", {{'u', 3, kB}, {'u', 3, kC}}, Pending{3, kA, kC}},
      {"delete insert", {{'d', 2, kA}, {'i', 1, kB}}, Pending{3, kA, kB}},
      {"delete update", {{'d', 2, kA}, {'u', 3, kB}}, Pending{3, kA, kB}},
      {"update delete", {{'u', 3, kB}, {'d', 2, kB}}, Pending{2, kA}},
      {"update insert", {{'u', 3, kB}, {'i', 1, kC}}, Pending{3, kA, kC}},
      {"delete delete", {{'d', 2, kA}, {'d', 2, kA}}, Pending{2, kA}, true},
      {"insert then subset", {{'i', 1, kA}, {'i', 18, kA}}, Pending{1, kA}, true},
      {"covered by progress", {{'i', 1, kA}, {'u', 22, kB}}, {}},
      {"covered alone", {{'i', 22, kA}}, {}},
      {"subset insert, delete", {{'i', 18, kA}, {'d', 20, kA}}, {}},
      {"subset insert, insert", {{'i', 18, kA}, {'i', 1, kB}}, Pending{1, kB}},
      {"subset insert, update", {{'i', 18, kA}, {'u', 3, kB}}, Pending{1, kB}},
      {"subset insert twice", {{'i', 18, kA}, {'i', 18, kB}}, Pending{18, kA}},
      {"subset delete, insert", {{'d', 20, kA}, {'i', 18, kB}}, Pending{19, kA, kB}},
      {"subset delete, delete", {{'d', 20, kA}, {'d', 2, kA}}, Pending{2, kA}},
      {"subset update, update", {{'u', 19, kB}, {'u', 3, kC}}, Pending{3, kA, kC}},
      {"subset update twice", {{'u', 19, kB}, {'u', 19, kC}}, Pending{19, kA, kB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_->reset();
    merger_.emplace(admin_.fileManager(), *blobs_, 1000);
    Row last = kA;
    for (const Step& step : c.steps) {
      if (step.op == 'i') Insert(step.row, step.code);
      if (step.op == 'd') Delete(step.row, step.code);
      // The before image is the row of the previous step, or kA at the start, so an update to kB
      // as the first step changes kA to kB.
      if (step.op == 'u') Update(last, step.row, step.code);
      last = step.row;
    }
    const std::vector<Pending> entries = Entries();
    EXPECT_EQ(entries.empty() ? std::nullopt : std::optional(entries.back()), c.expected);
    EXPECT_EQ(entries.size(), c.expected ? 1U : 0U);
    EXPECT_EQ(merger_->CompleteRescanAfterUpload(), c.rescan);
    EXPECT_EQ(merger_->ActiveOps(), c.expected ? 1U : 0U);
  }
}

TEST_F(UpdateMergerTest, KeysAreKeptApartAndCounted) {
  for (int32_t id = 0; id < 3000; ++id) Insert({id, std::to_string(id)});
  for (int32_t id = 0; id < 3000; id += 2) Delete({id, std::to_string(id)});
  EXPECT_EQ(merger_->ActiveOps(), 1500U);
  // 4,500 operations were added but 3,000 are counted: the delete of a key already held does not
  // raise the count.
  EXPECT_EQ(merger_->TransactionCount(), 3000U);
  const std::vector<Pending> entries = Entries();
  ASSERT_EQ(entries.size(), 1500U);
  for (size_t n = 0; n < entries.size(); ++n) {
    // Rows come back in the order of their insertion and only odd ids are left, so entry 0 is id 1
    // and entry 1,499 is id 2,999.
    EXPECT_EQ(entries[n],
              (Pending{1, {static_cast<int32_t>(2 * n + 1), std::to_string(2 * n + 1)}}));
  }
}

TEST_F(UpdateMergerTest, BlobReferencesFollowTheImagesThatAreKept) {
  Insert({1, "a", Blob("first")});
  const SyncBlobHdl second = Blob("second");
  Update({1, "a", Blob("first")}, {1, "b", second});
  EXPECT_EQ(Entries(), (std::vector<Pending>{{1, {1, "b", second}}}));
  EXPECT_EQ(blobs_->OpenBlobs(), 1U);

  // A row that was uploaded before: its before image's blobs stay with the kept image.
  merger_->RemoveUploadedOps(*this);
  EXPECT_EQ(blobs_->OpenBlobs(), 0U);
  const SyncBlobHdl old_doc = Blob("old");
  const SyncBlobHdl mid_doc = Blob("mid");
  Update({2, "x", old_doc}, {2, "y", mid_doc});
  // The same text in a blob of its own, since each image brings its own reference. Both "mid"
  // blobs are released when the middle row drops out, which leaves old_doc and new_doc, 2 open
  // blobs.
  const SyncBlobHdl mid_copy = Blob("mid");
  const SyncBlobHdl new_doc = Blob("new");
  Update({2, "y", mid_copy}, {2, "z", new_doc});
  EXPECT_EQ(Entries().back(), (Pending{3, {2, "x", old_doc}, Row{2, "z", new_doc}}));
  EXPECT_EQ(blobs_->OpenBlobs(), 2U);
  Delete({2, "z", Blob("gone")});
  EXPECT_EQ(Entries().back(), (Pending{2, {2, "x", old_doc}}));
  EXPECT_EQ(blobs_->OpenBlobs(), 1U);
  merger_->RemoveUploadedOps(*this);
  EXPECT_EQ(blobs_->OpenBlobs(), 0U);
  EXPECT_EQ(merger_->ActiveOps(), 0U);
}

// An upload that leaves nothing deletes every row whether the rows go one by one (a long value is
// stored) or all together: the stores and the hash log keep the same pages and count the same
// deleted bytes, and the keys are gone.
TEST_F(UpdateMergerTest, AnUploadThatLeavesNothingCountsTheSameWithOrWithoutALongValue) {
  struct Left {
    uint32_t store_pages;
    uint64_t store_deleted;
    uint32_t hash_pages;
    uint64_t hash_deleted;
    bool operator==(const Left&) const = default;
  };
  const auto upload = [&](bool long_value) {
    store_ = admin_.create(TC_TRAN_PAGE);
    merger_.emplace(admin_.fileManager(), *blobs_, 1000);
    for (int32_t id = 0; id < 3000; ++id) Insert({id, std::string(id % 40, 'n')});
    for (int32_t id = 0; id < 3000; id += 3) Update({id, "n"}, {id, "updated"});
    for (int32_t id = 0; id < 3000; id += 5) Delete({id, {}});
    Update({1, "n"}, {1, std::string(30, 'u')});
    // The stray blob belongs to no row; its presence in the blob store is what makes the removal
    // go row by row, so it must stay open until RemoveUploadedOps has run.
    const std::optional<SyncBlobHdl> stray = long_value ? std::optional(Blob("x")) : std::nullopt;
    merger_->RemoveUploadedOps(*this);
    if (stray) blobs_->ReleaseBlob(*stray, 1);
    EXPECT_EQ(merger_->ActiveOps(), 0U);
    EXPECT_TRUE(merger_->IsUploadEmpty());
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(merger_->RowExists(kPrefix, 1, 1, KeyRow(1)));
    Insert({1, "again"});
    EXPECT_EQ(Entries(), (std::vector<Pending>{{1, {1, "again"}}}));
    return Left{store_->numPages(), store_->getDeletedBytes(), merger_->HashPages(),
                merger_->HashDeletedBytes()};
  };
  const Left all_together = upload(false);
  const Left one_by_one = upload(true);
  EXPECT_EQ(all_together, one_by_one);
  EXPECT_GT(all_together.store_pages, 10U);
  EXPECT_GT(all_together.hash_deleted, 3000U * HashEntry::kFixedSize);
}

TEST_F(UpdateMergerTest, BucketsFollowTheEstimate) {
  // The figures follow the estimate divided by 20, rounded down, but at least 10,003: 200,079
  // still gives 10,003 and 200,080 gives 10,004.
  for (const auto& [rows, buckets] : {std::pair{0U, 10'003U},
                                      {100'000U, 10'003U},
                                      {200'079U, 10'003U},
                                      {200'080U, 10'004U},
                                      {400'000U, 20'000U}}) {
    EXPECT_EQ(UpdateMerger(admin_.fileManager(), *blobs_, rows).HashSize(), buckets) << rows;
  }
}

TEST_F(UpdateMergerTest, UploadedOperationsLeaveTheSubsetOnesBehind) {
  Insert({1, "a"});
  Delete({2, "b"});
  Update({3, "c"}, {3, "d"});
  Insert({4, "e"}, kGroupSubsetInsert);
  Delete({5, "f"}, kGroupSubsetDelete);
  Update({6, "g"}, {6, "h"}, kGroupSubsetUpdate);
  EXPECT_FALSE(merger_->IsUploadEmpty());
  merger_->RemoveUploadedOps(*this);
  EXPECT_TRUE(merger_->IsUploadEmpty());
  EXPECT_EQ(merger_->ActiveOps(), 3U);
  EXPECT_EQ(Entries().size(), 3U);
}

TEST_F(UpdateMergerTest, AnotherUploadTakesAwayWhatBothHold) {
  UpdateMerger small(admin_.fileManager(), *blobs_, 100'000);
  // The two estimates give 10,003 and 20,000 buckets, so the bucket of a key in one table says
  // nothing about its bucket in the other.
  UpdateMerger large(admin_.fileManager(), *blobs_, 400'000);
  VStore* other_store = admin_.create(TC_TRAN_PAGE);
  for (int32_t id = 0; id < 400; ++id) {
    BlobRefCounts counts;
    const std::vector<uint8_t> row = Image(1, {id, "v"});
    if (id % 2 == 0) {
      ASSERT_TRUE(small.AddUpdate(store_, row, 1, kShape, counts, false));
    }
    if (id % 3 == 0) {
      ASSERT_TRUE(large.AddUpdate(other_store, row, id % 4 == 0 ? 18 : 1, kShape, counts, false));
    }
  }
  large.UpdateAfterUpload(small, *this);
  // Kept in the large one: the odd multiples of 3, whatever their kind.
  uint32_t expected = 0;
  // id % 2 is 1 for an odd id, so this counts 3, 9 and so on up to 399, which makes 67 keys.
  for (int32_t id = 0; id < 400; id += 3) expected += id % 2;
  EXPECT_EQ(large.ActiveOps(), expected);
  for (int32_t id = 0; id < 400; id += 3) {
    EXPECT_EQ(large.RowExists(kPrefix, 1, 1, KeyRow(id)), id % 2 == 1) << id;
  }
  admin_.destroy(other_store);
}

TEST_F(UpdateMergerTest, KeysWithoutRowsAndTriggerDeletes) {
  BlobRefCounts counts;
  const std::vector<uint8_t> excluded = Image(1, {7, "x"});
  // Without a store the key is held but its row is not, so nothing refers to the blobs of the
  // image and pre stays 0.
  ASSERT_TRUE(merger_->AddUpdate(nullptr, excluded, 1, kShape, counts, false));
  EXPECT_EQ(counts.pre, 0);
  Add(kGroupDelete, Image(2, {8, "y"}), true);  // a trigger delete of a row not held
  EXPECT_EQ(merger_->ActiveOps(), 1U);
  EXPECT_EQ(merger_->TransactionCount(), 1U);
  EXPECT_TRUE(Entries().empty());

  EXPECT_TRUE(merger_->RowExists(kPrefix, 1, 1, KeyRow(7)));
  EXPECT_FALSE(merger_->RowExists(kPrefix, 1, 1, KeyRow(-7)));
  Update({7, "x"}, {7, "z"});  // an insert then an update: the row needs no before image
  EXPECT_EQ(Entries(), (std::vector<Pending>{{1, {7, "z"}}}));
  merger_->RemoveUploadedOps(*this);
  EXPECT_EQ(merger_->ActiveOps(), 0U);
}

TEST_F(UpdateMergerTest, ALowEstimateStillFindsEveryKey) {
  for (int32_t id = 0; id < 120'000; ++id) Insert({id, {}});
  EXPECT_GT(merger_->HashSize(), UpdateMerger::kMinimumBuckets);
  for (int32_t id = 0; id < 120'000; ++id) Delete({id, {}});
  EXPECT_EQ(merger_->ActiveOps(), 0U);
}

// The table doubles twice on the way, with its log read in order or, once keys were dropped, along
// its chains: every key that is left is found, and no other.
TEST_F(UpdateMergerTest, KeysAreFoundAfterTheTableGrows) {
  for (const bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "with keys dropped" : "every key kept");
    store_ = admin_.create(TC_TRAN_PAGE);
    merger_.emplace(admin_.fileManager(), *blobs_, 1000);
    // With drops, 41,667 of the 125,000 keys go again and 83,333 stay, close to the 85,000 of the
    // other run, so both end with the same table: 10,003 buckets become 20,007 and then 40,015,
    // twice as many plus one each time.
    const int32_t keys = drops ? 125'000 : 85'000;
    for (int32_t id = 0; id < keys; ++id) {
      Insert({id, {}});
      if (drops && id % 3 == 0) Delete({id, {}});
    }
    EXPECT_EQ(merger_->HashSize(), 40'015U);
    EXPECT_EQ(merger_->ActiveOps(), static_cast<uint32_t>(drops ? keys - (keys + 2) / 3 : keys));
    // Steps of 7 meet dropped and kept keys alike: 0 and 21 are multiples of 3, while 7 and 14 are
    // not.
    for (int32_t id = 0; id < keys; id += 7) {
      EXPECT_EQ(merger_->RowExists(kPrefix, 1, 1, KeyRow(id)), !drops || id % 3 != 0) << id;
    }
    EXPECT_FALSE(merger_->RowExists(kPrefix, 1, 1, KeyRow(keys)));
  }
}

}  // namespace
}  // namespace admintool::sync
