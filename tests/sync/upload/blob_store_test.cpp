/*
 * Checks the store that keeps long values in pages of their own, from building and replaying a
 * value to giving its pages back. The fixture's Store builds a value through create, add and
 * close, and Dump collects the pieces of its replay. Most page checks compare PagesInUse before
 * and after, so a leaked page shows as a difference. The later tests hand over values the scanner
 * wrote to a store of its own and expect them to read exactly like built ones.
 */
#include "sync/upload/entries/blob_store.h"

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "upload_fixture.h"

namespace admintool::sync {
namespace {

class BlobStoreTest : public UploadStoreTest {
 protected:
  // The calls must come in this order, and the handle returned holds one reference, which the
  // caller releases. Empty input skips the loop and still makes a value, of length 0. A piece of 0
  // would never advance.
  SyncBlobHdl Store(const std::vector<uint8_t>& bytes, size_t piece = 1000) {
    blobs_->CreateBlob();
    for (size_t at = 0; at < bytes.size(); at += piece) {
      blobs_->AddToBlob(ByteView(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    uint32_t length = 0;
    const SyncBlobHdl handle = blobs_->CloseBlob(length);
    EXPECT_EQ(length, bytes.size());
    return handle;
  }

  // The same seed gives the same bytes on each run, and different seeds keep the values of a test
  // apart.
  static std::vector<uint8_t> Bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    std::mt19937 random(seed);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
  }

  struct Piece {
    std::vector<uint8_t> bytes;
    bool was_continued;
    bool is_continued;
  };

  // The callback copies each piece, so the result outlives the replay, and returns the full
  // length, since returning less stops the dump. A complete dump gives 1.
  std::vector<Piece> Dump(SyncBlobHdl handle) {
    std::vector<Piece> pieces;
    const int result = blobs_->DumpBlob(handle, [&](a_output_data& data) {
      const auto bytes = AsBytes(data.text());
      pieces.push_back({{bytes.begin(), bytes.end()}, data.was_continued, data.is_continued});
      return static_cast<int>(data.length);
    });
    EXPECT_EQ(result, 1);
    return pieces;
  }
};

TEST_F(BlobStoreTest, ValuesFillPagesOfTheirOwnAndReplayWhole) {
  struct Case {
    size_t length;
    uint32_t pages;
  };
  // A page holds 4085 bytes of a value: 4086 needs a second page, 12255 fills three and 12256
  // starts a fourth. An empty value still takes one.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4085, 1}, Case{4086, 2}, Case{3 * 4085, 3},
                       Case{3 * 4085 + 1, 4}}) {
    SCOPED_TRACE(c.length);
    const uint32_t before = PagesInUse();
    const std::vector<uint8_t> bytes = Bytes(c.length, c.length);
    // 777 does not divide 4085, so additions straddle page ends: after five pieces, 3885 bytes,
    // the sixth puts 200 on the first page and 577 on the next.
    const SyncBlobHdl handle = Store(bytes, 777);
    EXPECT_EQ(PagesInUse() - before, c.pages);

    uint32_t length = 0;
    EXPECT_TRUE(blobs_->GetBlobLen(handle, length));
    EXPECT_EQ(length, c.length);

    const std::vector<Piece> pieces = Dump(handle);
    ASSERT_EQ(pieces.size(), c.pages);
    std::vector<uint8_t> joined;
    for (size_t n = 0; n < pieces.size(); ++n) {
      // The flags link the pieces: the first continues nothing and the last is not continued, so a
      // value of one page has neither set.
      EXPECT_EQ(pieces[n].was_continued, n > 0);
      EXPECT_EQ(pieces[n].is_continued, n + 1 < pieces.size());
      joined.insert(joined.end(), pieces[n].bytes.begin(), pieces[n].bytes.end());
    }
    EXPECT_EQ(joined, bytes);

    // The buffer is 10 bytes too long on purpose: the count returned must be the value's length,
    // not the buffer's.
    std::vector<uint8_t> read(c.length + 10);
    EXPECT_EQ(blobs_->ReadBlob(handle, read), c.length);
    read.resize(c.length);
    EXPECT_EQ(read, bytes);
    std::vector<uint8_t> head(32);
    EXPECT_EQ(blobs_->ReadBlob(handle, head), std::min<size_t>(32, c.length));

    EXPECT_TRUE(blobs_->ReleaseBlob(handle, 1));
    EXPECT_EQ(PagesInUse(), before);
  }
}

TEST_F(BlobStoreTest, TheLastReferenceFreesTheValue) {
  const uint32_t before = PagesInUse();
  const SyncBlobHdl handle = Store(Bytes(10'000, 1));
  // Closing left one reference; two more make three, and releasing two leaves the last, so the
  // value is still open.
  EXPECT_TRUE(blobs_->ReferenceBlob(handle, 2));
  EXPECT_TRUE(blobs_->ReleaseBlob(handle, 2));
  EXPECT_EQ(blobs_->OpenBlobs(), 1U);
  EXPECT_TRUE(blobs_->ReleaseBlob(handle, 1));
  EXPECT_EQ(blobs_->OpenBlobs(), 0U);
  EXPECT_EQ(PagesInUse(), before);

  // Starts at 0 so that kNoBlobLength can only come from the failed call.
  uint32_t length = 0;
  EXPECT_FALSE(blobs_->GetBlobLen(handle, length));
  EXPECT_EQ(length, kNoBlobLength);
  EXPECT_FALSE(blobs_->ReferenceBlob(handle, 1));
  EXPECT_FALSE(blobs_->ReleaseBlob(handle, 1));
  std::vector<uint8_t> read(8);
  EXPECT_EQ(blobs_->ReadBlob(handle, read), 0U);
  EXPECT_EQ(blobs_->DumpBlob(handle, [](a_output_data& data) { return int(data.length); }), 0);
}

TEST_F(BlobStoreTest, AHandleOfNothingIsNotFound) {
  uint32_t length = 0;
  // Nothing is stored in this test, so each call must refuse the default handle and the invented
  // ones instead of following them.
  for (const SyncBlobHdl handle : {SyncBlobHdl{}, SyncBlobHdl{9999, 2}, SyncBlobHdl{0, 4090}}) {
    EXPECT_FALSE(blobs_->GetBlobLen(handle, length));
    EXPECT_FALSE(blobs_->ReferenceBlob(handle, 1));
    EXPECT_FALSE(blobs_->ReleaseBlob(handle, 1));
  }
}

TEST_F(BlobStoreTest, ValuesLeaveTheChainInAnyOrder) {
  const uint32_t before = PagesInUse();
  std::vector<SyncBlobHdl> handles;
  // The lengths all differ, from 0 to 16500 bytes, so a handle that reached the wrong neighbour
  // would report a wrong length.
  for (uint32_t n = 0; n < 12; ++n) handles.push_back(Store(Bytes(n * 1500, n)));
  // The oldest, one in the middle, the newest, then a neighbour of each.
  for (const size_t n : {0, 5, 11, 1, 6, 10}) EXPECT_TRUE(blobs_->ReleaseBlob(handles[n], 1));
  for (const size_t n : {2, 3, 4, 7, 8, 9}) {
    uint32_t length = 0;
    EXPECT_TRUE(blobs_->GetBlobLen(handles[n], length));
    EXPECT_EQ(length, n * 1500);
  }
  EXPECT_EQ(blobs_->OpenBlobs(), 6U);
  // Frees the six values that still hold a reference, without a release for each.
  blobs_->DeleteAll();
  EXPECT_EQ(blobs_->OpenBlobs(), 0U);
  EXPECT_EQ(PagesInUse(), before);
}

TEST_F(BlobStoreTest, AValueThatIsNotClosedGivesItsPagesBack) {
  const uint32_t before = PagesInUse();
  blobs_->CreateBlob();
  blobs_->AddToBlob(Bytes(20'000, 3));
  const SyncBlobHdl handle = Store(Bytes(5, 4));
  // Store starts a new value while the 20,000 bytes are still open, which must drop their pages;
  // only the page of the 5-byte value remains.
  EXPECT_EQ(PagesInUse() - before, 1U);
  EXPECT_TRUE(blobs_->deleteBlob(handle));
  blobs_->CreateBlob();
  blobs_->AddToBlob(Bytes(9000, 5));  // left open: the store's end frees it
}

TEST_F(BlobStoreTest, AnOutputThatTakesLessStopsTheDump) {
  const SyncBlobHdl handle = Store(Bytes(9000, 6));
  int calls = 0;
  // The value spans three pages, but the first answer is one byte short, so there is no second
  // call and the result is 0.
  EXPECT_EQ(blobs_->DumpBlob(handle,
                             [&](a_output_data& data) {
                               ++calls;
                               return static_cast<int>(data.length) - 1;
                             }),
            0);
  EXPECT_EQ(calls, 1);
}

// The scanner keeps a long value in a store of its own, written a few KiB at a time.
VStore* WriteValue(VAdmin& admin, const std::vector<uint8_t>& bytes) {
  VStore* store = admin.createBlob(bytes.size(), 1);
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    store->write(ByteView(bytes).subspan(at, std::min<size_t>(4096, bytes.size() - at)));
  }
  return store;
}

// Around the room of the store's first page (4066) and of its others (4082), of a blob page
// (4085), and past the 1019 pages that one page of the store's page list names.
TEST_F(BlobStoreTest, AValueTakenFromAStoreReadsAsOneBuiltFromItsBytes) {
  VStore* connection = admin_.create(TC_TRAN_PAGE);
  // 8148 is 4066 + 4082 and fills two pages exactly; 8149 needs a third. The last length runs 16
  // bytes past the first page and 1019 others, so it takes 1021 pages.
  for (const size_t length : {0, 1, 4066, 4067, 4085, 4086, 8148, 8149, 3 * 4085, 1020 * 4082}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> bytes = Bytes(length, length + 1);
    const SyncBlobHdl built = Store(bytes, 1024);
    const page_num address = WriteValue(admin_, bytes)->storeToAddress();
    // Counted after the value is written, so its pages are already included and taking it may
    // hardly raise the number.
    const uint32_t before = PagesInUse();

    uint32_t taken_length = 0;
    const SyncBlobHdl taken = blobs_->TakeBlob(*connection, address, taken_length);
    ASSERT_FALSE(taken.is_none());
    EXPECT_EQ(taken_length, length);
    // Taking moves the value: its old address finds nothing, and a second take gives no handle.
    EXPECT_EQ(admin_.getBlob(address), nullptr);
    EXPECT_LE(PagesInUse(), before + 1);  // at most a page of entries: no page is copied
    EXPECT_TRUE(blobs_->TakeBlob(*connection, address, taken_length).is_none());

    uint32_t got = 0;
    EXPECT_TRUE(blobs_->GetBlobLen(taken, got));
    EXPECT_EQ(got, length);
    // The replay must break where a built value breaks, whatever the pages behind it. For 4067
    // bytes the store uses two pages, 4066 and 1, yet the dump must give a single piece.
    const std::vector<Piece> expected = Dump(built);
    const std::vector<Piece> pieces = Dump(taken);
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t n = 0; n < pieces.size(); ++n) {
      EXPECT_EQ(pieces[n].bytes, expected[n].bytes) << n;
      EXPECT_EQ(pieces[n].was_continued, expected[n].was_continued);
      EXPECT_EQ(pieces[n].is_continued, expected[n].is_continued);
    }
    std::vector<uint8_t> head(32);
    head.resize(blobs_->ReadBlob(taken, head));
    EXPECT_EQ(head,
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(32, length)));

    EXPECT_TRUE(blobs_->ReferenceBlob(taken, 1));
    EXPECT_TRUE(blobs_->ReleaseBlob(taken, 1));
    // Released before the count below, so that the later drop comes from the taken value alone.
    EXPECT_TRUE(blobs_->ReleaseBlob(built, 1));
    const uint32_t held = PagesInUse();
    EXPECT_TRUE(blobs_->ReleaseBlob(taken, 1));
    EXPECT_LT(PagesInUse(), held);
    EXPECT_FALSE(blobs_->GetBlobLen(taken, got));
  }
  admin_.destroy(connection);
  EXPECT_EQ(blobs_->OpenBlobs(), 0U);

  // One left for the end of the store, which must give its pages back too (the fixture's manager
  // reports pages that nobody gave back).
  const page_num address = WriteValue(admin_, Bytes(10'000, 9))->storeToAddress();
  uint32_t length = 0;
  EXPECT_FALSE(blobs_->TakeBlob(*admin_.create(TC_TRAN_PAGE), address, length).is_none());
}

TEST_F(BlobStoreTest, OnlyAValueOfTheSamePagesCanBeTaken) {
  VAdmin other;
  other.init(env_, {}, kCache);
  VStore* elsewhere = other.create(TC_TRAN_PAGE);
  const page_num address = WriteValue(other, Bytes(9000, 2))->storeToAddress();
  uint32_t length = 0;
  EXPECT_TRUE(blobs_->TakeBlob(*elsewhere, address, length).is_none());
  // The refused take must leave the value where it was, still whole for the replay below.
  ASSERT_NE(other.getBlob(address), nullptr);
  EXPECT_EQ(blobs_->OpenBlobs(), 0U);
  size_t replayed = 0;
  EXPECT_TRUE(elsewhere->outputBlob(address, [&](a_output_data& piece) {
    replayed += piece.length;
    return static_cast<int>(piece.length);
  }));
  EXPECT_EQ(replayed, 9000U);
  other.fini();
}

}  // namespace
}  // namespace admintool::sync
