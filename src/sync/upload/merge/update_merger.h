// The merge store of one upload: at most one pending row entry per primary key of the synchronized
// tables. When the scan routes an operation on a row that already has a pending entry, the two are
// merged by a fixed table (an insert and a delete leave nothing, two updates keep the first before
// image and the last after image, and so on).
//
// The row entries live in the upload's table stores, one per table; the merger keeps, in a hash log
// of temporary pages, one hash entry per key that points at the row entry and records its kind
// (the 3-bit tag of the row handle). Every blob handle in a row entry holds one reference; the
// merger takes and gives back references as it keeps and drops images, and tells the caller, in
// the counters of AddUpdate, how many times it kept each image of the new data.
//
// Beside each chain head the merger keeps in memory a 32-bit summary of the keys put in the chain
// (one bit of each key's hash), so that a key that is new, as most keys of an upload are, is known
// to be new without reading the chain's pages. Removed keys leave their bits until the table grows.
//
// A combination that the table cannot express leaves the entry as it is and sets
// CompleteRescanAfterUpload: the log must then be scanned again from the start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "storage/temp/hash_log/hash_log.h"
#include "storage/temp/stores/store.h"
#include "sync/upload/entries/blob_store.h"
#include "sync/upload/merge/merge_key.h"

namespace admintool::sync {

// The table stores of one upload (its account manager).
class TableStores {
 public:
  // Null when the upload has no store for the table.
  virtual VStore* FindStore(uint32_t table_id) = 0;

 protected:
  ~TableStores() = default;
};

// Entry kinds.
enum class MergeKind : uint8_t {
  kNone = 0,
  kInsert = 1,
  kDelete = 2,
  kUpdate = 3,
  kSubsetInsert = 4,  // for a publication whose subset does not hold the row
  kSubsetDelete = 5,
  kSubsetUpdate = 6,
};

// How often AddUpdate kept each image of the new data: `pre` the first, `post` the second.
struct BlobRefCounts {
  int32_t pre = 0;
  int32_t post = 0;
};

class UpdateMerger {
 public:
  static constexpr uint32_t kMinimumBuckets = 10'003;

  UpdateMerger(VFileManager& manager, SyncBlobMgr& blobs, uint32_t estimated_rows);
  UpdateMerger(const UpdateMerger&) = delete;
  UpdateMerger& operator=(const UpdateMerger&) = delete;
  ~UpdateMerger() = default;

  // Routes one operation: `data` is the entry's first image and, for an update, its second;
  // `code` a group code (1, 2, 3, 18, 19, 20) or 22 for an operation that the progress covers.
  // Without a store only the key is recorded (a key that excludes downloaded rows). `trigger`
  // marks a trigger delete, which is dropped when the key has no pending entry. False when the
  // first image cannot hold its key.
  bool AddUpdate(VStore* store, ByteView data, uint8_t code, const MergeKeyShape& shape,
                 BlobRefCounts& counts, bool trigger);

  // After an acknowledged upload: drops every entry of kind 1 to 3 (RemoveUploadedOps), or every
  // entry whose key `other` holds with kind 1 to 3 (UpdateAfterUpload). `stores` are those given
  // to AddUpdate and hold only the merger's rows: when nothing is left, every row in them goes.
  void RemoveUploadedOps(TableStores& stores);
  void UpdateAfterUpload(UpdateMerger& other, TableStores& stores);

  // Whether no entry of kind 1 to 3 is left.
  bool IsUploadEmpty();

  // Whether a downloaded row has a pending entry: `prefix` is the packed table id, `pk_bits` the
  // key columns' bits and `bit_bytes` the bit area of `row`, whose values are its key's.
  bool RowExists(ByteView prefix, rp_bit_index pk_bits, rp_length bit_bytes, ByteView row);

  // Adds `pre` references to every blob of the first image and `post` to those of the second.
  static void RefBlobs(SyncBlobMgr& blobs, ByteView data, int32_t pre, int32_t post);

  bool CompleteRescanAfterUpload() const { return _completeRescanAfterUpload; }
  uint32_t ActiveOps() const { return _activeOps; }
  uint32_t TransactionCount() const { return _transaction_cnt; }
  uint32_t HashSize() const { return _hashSize; }
  uint32_t HashPages() const { return _hash_log->numPages(); }
  uint64_t HashDeletedBytes() const { return _hash_log->GetDeletedBytes(); }

  // Buffers of at least `needed` bytes: `buffer` itself when it has `size`, else a new one.
  static uint8_t* ReturnABuffer(uint8_t* buffer, size_t size, size_t needed);
  static void FreeABuffer(uint8_t* buffer, const uint8_t* static_buffer);

 private:
  struct Found {
    HashEntry entry;
    a_hash_pos previous;
    uint32_t bucket = 0;
    uint32_t key_bit = 0;  // the key's bit in the bucket's summary
    bool found = false;
  };

  // A key's bucket, and its bit in the bucket's summary.
  struct KeyHash {
    uint32_t bucket;
    uint32_t bit;
  };
  KeyHash hashFn(ByteView key) const;
  Found findEntry(ByteView key);
  void Insert(VStore* store, ByteView data, uint8_t code, BlobRefCounts& counts, Found& at);
  void mergeTransactions(VStore& store, ByteView data, uint8_t code, BlobRefCounts& counts,
                         Found& at);
  void Drop(VStore* store, Found& at);
  void Rewrite(Found& at, a_v_entry_hdl row, MergeKind kind);
  void RemoveEntry(const HashEntry& entry, a_hash_pos previous, uint32_t bucket,
                   TableStores& stores);
  void RemoveAll(TableStores& stores);
  void NoteTable(uint32_t table_id);
  void Grow();

  // Row entries.
  a_v_entry_hdl WriteRow(VStore& store, uint8_t code, ByteView image, ByteView after = {});
  ByteView ReadRow(VStore& store, a_v_entry_hdl handle);
  void deleteEntry(VStore& store, a_v_entry_hdl handle, bool release_pre, bool release_post);

  VFileManager& manager_;
  std::unique_ptr<HashLog> _hash_log;  // replaced by a compact copy when the table grows
  std::vector<a_hash_pos> _hash_table;
  std::vector<uint32_t> key_bits_;  // by bucket: the bits of the keys put in its chain
  uint32_t _transaction_cnt = 0;
  SyncBlobMgr* _blobMgr;
  uint32_t _hashSize;
  bool _completeRescanAfterUpload = false;
  uint32_t _activeOps = 0;
  uint32_t subset_ops_ = 0;        // entries of kind 4 to 6, which stay after an upload
  std::vector<uint32_t> tables_;   // the tables whose stores hold rows of the merger
  bool rows_left_behind_ = false;  // a store holds a row without a hash entry

  std::vector<uint8_t> key_;
  std::vector<uint8_t> other_key_;
  std::vector<uint8_t> row_;
};

MergeKind KindOfCode(uint8_t code);

}  // namespace admintool::sync
