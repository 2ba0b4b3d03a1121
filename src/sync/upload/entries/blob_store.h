// The blob store of an upload: every long value that the log scan puts into the upload is kept
// once, in chained pages of the temporary page files, and the row entries carry an 8-byte handle
// to it. Several entries can share one value (the two images of an update, the merge stores of
// several uploads), so each value has a reference count and goes with its last reference.
//
// One value is built at a time: CreateBlob, any number of AddToBlob, CloseBlob. A handle stays
// valid until the value's count reaches 0 or the value is deleted; a handle that names no value
// (none, freed, or beyond the store) is reported as not found by every operation. Failures of the
// page files end in the environment's fatal routine, as everywhere in the temporary store.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "storage/temp/hash_log/hash_log.h"
#include "storage/temp/stores/store.h"
#include "storage/temp/stores/store_admin.h"

namespace admintool::sync {

// The position of a value's entry in the store's hash log. All ones in both parts is no value.
using SyncBlobHdl = a_hash_pos;

// The form in which a row entry carries a handle: page index, entry offset, 2 bytes of padding.
inline constexpr size_t kBlobHandleSize = 8;
void StoreBlobHandle(uint8_t* to, SyncBlobHdl handle);
SyncBlobHdl LoadBlobHandle(const uint8_t* from);

// A length of all ones: the handle names no value.
inline constexpr uint32_t kNoBlobLength = UINT32_MAX;

class SyncBlobMgr {
 public:
  SyncBlobMgr(VFileManager& manager, bool strictly_free_memory)
      : _hashLog(manager), _strictly_free_memory(strictly_free_memory) {}
  SyncBlobMgr(const SyncBlobMgr&) = delete;
  SyncBlobMgr& operator=(const SyncBlobMgr&) = delete;
  virtual ~SyncBlobMgr() = default;

  // Starts a value, abandoning one that was started and not closed; returns its first page.
  virtual page_num CreateBlob() = 0;
  virtual void AddToBlob(ByteView bytes) = 0;
  // Finishes the value with a count of 1 and gives its handle and length.
  virtual SyncBlobHdl CloseBlob(uint32_t& length) = 0;

  // Keeps the long value that `store`'s administrator holds at `address` as a value with a count
  // of 1, taking its pages over rather than copying them; the value is gone from there. Gives its
  // handle and length, or none when the value cannot be taken and must be copied. It reads the
  // same as a value built from the same bytes. A value being built is not disturbed.
  virtual SyncBlobHdl TakeBlob(VStore& store, page_num address, uint32_t& length) = 0;

  // Replays the value page by page; 0 when there is no such value or `output` did not take a
  // whole piece, else 1.
  virtual int DumpBlob(SyncBlobHdl handle, VStore::Output output) = 0;
  // Copies up to `buffer.size()` bytes from the start of the value; gives how many.
  virtual uint32_t ReadBlob(SyncBlobHdl handle, MutableByteView buffer) = 0;

  // Each says whether the handle names a value. ReleaseBlob deletes the value when its count
  // reaches 0.
  bool ReferenceBlob(SyncBlobHdl handle, uint32_t n);
  bool ReleaseBlob(SyncBlobHdl handle, uint32_t n);
  bool GetBlobLen(SyncBlobHdl handle, uint32_t& length);

  bool deleteBlob(SyncBlobHdl handle);
  void DeleteAll();

  uint32_t OpenBlobs() const { return _openBlobs; }
  bool StrictlyFreeMemory() const { return _strictly_free_memory; }

 protected:
  // An entry's data.
  struct BlobInfo {
    uint64_t page = 0;  // the first page
    uint32_t len = 0;
    int32_t refcnt = 0;    // 0 once the value is deleted
    SyncBlobHdl previous;  // in the chain through all values, none for the head
    // The count of its pages when they follow each other from `page` on, else 0: then they are
    // given back without being read for their links.
    uint32_t run = 0;
    // For a value whose pages were taken over from a store, the count of them, and `page` is the
    // first page of their list; else 0.
    uint32_t taken = 0;
  };

  // Frees the value's pages; the entry is already unlinked.
  virtual void deleteBlob(const BlobInfo& info) = 0;

  // Reads the entry of a value that exists.
  bool ReadInfo(SyncBlobHdl handle, BlobInfo& info);
  void WriteInfo(SyncBlobHdl handle, const BlobInfo& info);
  SyncBlobHdl AddEntry(const BlobInfo& info);

  HashLog _hashLog;
  SyncBlobHdl _hashTable;  // the newest value
  uint32_t _curBlobLen = 0;
  uint32_t _openBlobs = 0;

 private:
  void Unlink(SyncBlobHdl handle, const BlobInfo& info);

  bool _strictly_free_memory;
};

// Keeps the bytes in pages of the page-file manager: each page holds the number of the next one,
// its data length and up to kBlobPageData bytes.
class SyncBlobMgrLite final : public SyncBlobMgr {
 public:
  static constexpr uint32_t kBlobPageData = 4085;

  SyncBlobMgrLite(VFileManager& manager, bool strictly_free_memory);
  ~SyncBlobMgrLite() override;

  page_num CreateBlob() override;
  void AddToBlob(ByteView bytes) override;
  SyncBlobHdl CloseBlob(uint32_t& length) override;
  SyncBlobHdl TakeBlob(VStore& store, page_num address, uint32_t& length) override;
  int DumpBlob(SyncBlobHdl handle, VStore::Output output) override;
  uint32_t ReadBlob(SyncBlobHdl handle, MutableByteView buffer) override;
  using SyncBlobMgr::deleteBlob;

 private:
  static constexpr page_num kNoPage = UINT32_MAX;

  struct BlobPageInfo {
    page_num nextPage = kNoPage;
    uint32_t dataLen = 0;
    uint8_t data[kBlobPageData];
    uint8_t unused[3];
  };
  static_assert(sizeof(BlobPageInfo) == kTempPageSize);

  void deleteBlob(const BlobInfo& info) override;
  static a_taken_blob Taken(const BlobInfo& info);
  int DumpTaken(const BlobInfo& info, VStore::Output output);
  void FreeChain(page_num first);
  void ResetPage();
  void WriteCurrentPage();
  void ReadPage(page_num page, BlobPageInfo& into);

  VFileManager& _vFileMan;
  page_num _curPage = kNoPage;
  page_num _firstBlobPage = kNoPage;
  uint32_t run_ = 0;  // as in BlobInfo, of the value being built
  BlobPageInfo _pageBuf;
  BlobPageInfo readBuf_;  // reading never disturbs a value being built
};

}  // namespace admintool::sync
