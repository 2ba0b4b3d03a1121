#include "sync/upload/merge/update_merger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/encoding/crc32.h"
#include "sync/upload/entries/upload_entry.h"

namespace admintool::sync {
namespace {

// From this estimate on, the table has a bucket for every 20 rows.
constexpr uint32_t kRowsPerBucket = 20;

// Chains longer than this on average double the table, so that a low estimate costs no more than
// a rehash now and then.
constexpr uint32_t kMaxAverageChain = 4;

enum class Action : uint8_t {
  kReplaceWithImage,  // code 1 with the new image
  kReplaceWithAfter,  // code 1 with the new after image
  kDrop,
  kKeep3AddImage,  // the before image as 3, then the new image
  kKeep3AddAfter,  // the before image as 3, then the new after image
  kKeep2,          // the before image as 2
  kKeep19AddImage,
  kRescan,
  kNoChange,
};

// By pending kind (rows 1 to 6) and new code (1, 2, 3, 18, 19, 20).
constexpr Action kMergeTable[6][6] = {
    {Action::kReplaceWithImage, Action::kDrop, Action::kReplaceWithAfter, Action::kRescan,
     Action::kRescan, Action::kRescan},
    {Action::kKeep3AddImage, Action::kRescan, Action::kKeep3AddAfter, Action::kRescan,
     Action::kRescan, Action::kRescan},
    {Action::kKeep3AddImage, Action::kKeep2, Action::kKeep3AddAfter, Action::kRescan,
     Action::kRescan, Action::kRescan},
    {Action::kReplaceWithImage, Action::kDrop, Action::kReplaceWithAfter, Action::kNoChange,
     Action::kNoChange, Action::kDrop},
    {Action::kKeep3AddImage, Action::kKeep2, Action::kKeep3AddAfter, Action::kKeep19AddImage,
     Action::kNoChange, Action::kNoChange},
    {Action::kKeep3AddImage, Action::kKeep2, Action::kKeep3AddAfter, Action::kNoChange,
     Action::kNoChange, Action::kNoChange},
};

int CodeColumn(uint8_t code) {
  switch (code) {
    case kGroupInsert:
    case kGroupDelete:
    case kGroupUpdate:
      return code - 1;
    case kGroupSubsetInsert:
    case kGroupSubsetUpdate:
    case kGroupSubsetDelete:
      return code - kGroupSubsetInsert + 3;
    default:
      return -1;
  }
}

MergeKind KindOf(const HashEntry& entry) {
  return static_cast<MergeKind>(entry.GetRowHdl().entry_type);
}

bool IsUploadKind(MergeKind kind) {
  return kind == MergeKind::kInsert || kind == MergeKind::kDelete || kind == MergeKind::kUpdate;
}

bool HasRow(a_v_entry_hdl handle) { return handle.entry_index != 0; }

bool IsSubsetKind(MergeKind kind) { return kind != MergeKind::kNone && !IsUploadKind(kind); }

uint32_t TableIdOfKey(ByteView key) {
  rp_retrieve_info info;
  RPRetrieveInit(info, 0, nullptr, key, 0);
  uint32_t table_id = kNoTableId;
  RPRetrieveLong(info, table_id);
  return table_id;
}

void ChangeRefs(SyncBlobMgr& blobs, const ImageView& image, int32_t change) {
  for (size_t n = 0; n < image.HandleCount(); ++n) {
    if (change > 0) blobs.ReferenceBlob(image.Handle(n), change);
    if (change < 0) blobs.ReleaseBlob(image.Handle(n), -change);
  }
}

}  // namespace

MergeKind KindOfCode(uint8_t code) {
  switch (code) {
    case kGroupInsert:
      return MergeKind::kInsert;
    case kGroupDelete:
      return MergeKind::kDelete;
    case kGroupUpdate:
      return MergeKind::kUpdate;
    case kGroupSubsetInsert:
      return MergeKind::kSubsetInsert;
    case kGroupSubsetDelete:
      return MergeKind::kSubsetDelete;
    case kGroupSubsetUpdate:
      return MergeKind::kSubsetUpdate;
    default:
      return MergeKind::kNone;
  }
}

UpdateMerger::UpdateMerger(VFileManager& manager, SyncBlobMgr& blobs, uint32_t estimated_rows)
    : manager_(manager),
      _hash_log(std::make_unique<HashLog>(manager)),
      _blobMgr(&blobs),
      _hashSize(std::max(kMinimumBuckets, estimated_rows / kRowsPerBucket)) {
  _hash_table.resize(_hashSize);
  key_bits_.resize(_hashSize);
}

// The bit comes from the hash's high bits, mixed, since its remainder chose the bucket.
UpdateMerger::KeyHash UpdateMerger::hashFn(ByteView key) const {
  constexpr uint32_t kMix = 0x9E37'79B1;  // the golden ratio in 32 bits
  const uint32_t crc = CRC32(key.data(), key.size());
  return {crc % _hashSize, uint32_t{1} << ((crc * kMix) >> 27)};
}

UpdateMerger::Found UpdateMerger::findEntry(ByteView key) {
  Found at;
  const KeyHash hash = hashFn(key);
  at.bucket = hash.bucket;
  at.key_bit = hash.bit;
  if ((key_bits_[at.bucket] & at.key_bit) == 0) return at;
  for (a_hash_pos position = _hash_table[at.bucket]; !position.is_none();
       position = at.entry.GetNextHashEntry()) {
    _hash_log->ReadEntry(position, at.entry);
    const ByteView data = at.entry.GetData();
    if (data.size() == key.size() && std::equal(data.begin(), data.end(), key.begin())) {
      at.found = true;
      return at;
    }
    at.previous = position;
  }
  return at;
}

bool UpdateMerger::AddUpdate(VStore* store, ByteView data, uint8_t code, const MergeKeyShape& shape,
                             BlobRefCounts& counts, bool trigger) {
  const auto image = ParseImage(data);
  if (!image || !BuildMergeKey(shape, image->row, key_)) return false;
  Found at = findEntry(key_);
  if (store != nullptr) NoteTable(shape.table_id);
  if (at.found) {
    if (store != nullptr) mergeTransactions(*store, data, code, counts, at);
    return true;
  }
  if (trigger) return true;  // a trigger delete of a row that the upload does not hold
  ++_transaction_cnt;
  if (code != kGroupAlreadySent && KindOfCode(code) != MergeKind::kNone) {
    Insert(store, data, code, counts, at);
  }
  return true;
}

void UpdateMerger::Insert(VStore* store, ByteView data, uint8_t code, BlobRefCounts& counts,
                          Found& at) {
  a_v_entry_hdl row;
  if (store != nullptr) {
    row = WriteRow(*store, code, data);
    ++counts.pre;
    if (HasAfterImage(data[0])) ++counts.post;
  }
  row.entry_type = static_cast<uint32_t>(KindOfCode(code));
  HashEntry entry;
  entry.SetRowHdl(row);
  entry.SetNextHashEntry(_hash_table[at.bucket]);
  entry.SetData(key_);
  _hash_table[at.bucket] = _hash_log->WriteEntry(entry);
  key_bits_[at.bucket] |= at.key_bit;
  ++_activeOps;
  subset_ops_ += IsSubsetKind(KindOf(entry)) ? 1 : 0;
  if (_activeOps / kMaxAverageChain > _hashSize) Grow();
}

void UpdateMerger::mergeTransactions(VStore& store, ByteView data, uint8_t code,
                                     BlobRefCounts& counts, Found& at) {
  if (code == kGroupAlreadySent) return Drop(&store, at);
  const int column = CodeColumn(code);
  const auto pending = static_cast<int>(KindOf(at.entry));
  if (column < 0 || pending < 1 || pending > 6) return;
  const Action action = kMergeTable[pending - 1][column];
  if (action == Action::kNoChange) return;
  if (action == Action::kRescan) {
    _completeRescanAfterUpload = true;
    return;
  }
  if (action == Action::kDrop) return Drop(&store, at);
  const a_v_entry_hdl old_row = at.entry.GetRowHdl();
  const bool kept = action != Action::kReplaceWithImage && action != Action::kReplaceWithAfter;

  const auto fresh = ParseImages(data);
  if (!fresh) return;
  const ByteView pending_bytes = HasRow(old_row) ? ReadRow(store, old_row) : ByteView{};
  const auto old_images = ParseImages(pending_bytes);

  a_v_entry_hdl row;
  MergeKind kind = MergeKind::kUpdate;
  const bool use_after =
      (action == Action::kReplaceWithAfter || action == Action::kKeep3AddAfter) &&
      fresh->second.has_value();
  const ByteView new_image = use_after ? fresh->second->whole : fresh->first.whole;
  if (!kept) {
    row = WriteRow(store, kGroupInsert, new_image);
    ++(use_after ? counts.post : counts.pre);
    kind = MergeKind::kInsert;
  } else if (!old_images) {
    // A key without a row of its own (one that excludes downloaded rows): the new data stands
    // alone, as for a key that had no entry.
    row = WriteRow(store, code, fresh->first.whole,
                   fresh->second ? fresh->second->whole : ByteView{});
    ++counts.pre;
    if (fresh->second) ++counts.post;
    kind = KindOfCode(code);
  } else if (action == Action::kKeep2) {
    row = WriteRow(store, kGroupDelete, old_images->first.whole);
    kind = MergeKind::kDelete;
  } else {
    const uint8_t new_code = action == Action::kKeep19AddImage ? kGroupSubsetUpdate : kGroupUpdate;
    row = WriteRow(store, new_code, old_images->first.whole, new_image);
    ++(use_after ? counts.post : counts.pre);
  }
  if (HasRow(old_row) && old_images) {
    // The before image's blobs moved to the new entry when it was kept.
    if (!kept) ChangeRefs(*_blobMgr, old_images->first, -1);
    if (old_images->second) ChangeRefs(*_blobMgr, *old_images->second, -1);
    store.deleteMultiPageEntry(old_row, false);
  } else if (HasRow(old_row)) {
    rows_left_behind_ = true;  // a row that cannot be read stays in its store
  }
  Rewrite(at, row, kind);
}

void UpdateMerger::Drop(VStore* store, Found& at) {
  const a_v_entry_hdl row = at.entry.GetRowHdl();
  if (store != nullptr && HasRow(row)) deleteEntry(*store, row, true, true);
  _hash_log->DeleteEntry(at.entry, at.previous, _hash_table[at.bucket]);
  --_activeOps;
  subset_ops_ -= IsSubsetKind(KindOf(at.entry)) ? 1 : 0;
}

void UpdateMerger::Rewrite(Found& at, a_v_entry_hdl row, MergeKind kind) {
  subset_ops_ -= IsSubsetKind(KindOf(at.entry)) ? 1 : 0;
  subset_ops_ += IsSubsetKind(kind) ? 1 : 0;
  row.entry_type = static_cast<uint32_t>(kind);
  at.entry.SetRowHdl(row);
  _hash_log->UpdateEntry(at.entry, false);
}

// ---- After an upload ----

void UpdateMerger::RemoveEntry(const HashEntry& entry, a_hash_pos previous, uint32_t bucket,
                               TableStores& stores) {
  const a_v_entry_hdl row = entry.GetRowHdl();
  if (HasRow(row)) {
    VStore* const store = stores.FindStore(TableIdOfKey(entry.GetData()));
    if (store != nullptr) deleteEntry(*store, row, true, true);
  }
  _hash_log->DeleteEntry(entry, previous, _hash_table[bucket]);
  --_activeOps;
  subset_ops_ -= IsSubsetKind(KindOf(entry)) ? 1 : 0;
}

void UpdateMerger::RemoveUploadedOps(TableStores& stores) {
  if (subset_ops_ == 0 && !rows_left_behind_ && _blobMgr->OpenBlobs() == 0) {
    return RemoveAll(stores);
  }
  for (uint32_t bucket = 0; bucket < _hashSize; ++bucket) {
    a_hash_pos previous;
    HashEntry entry;
    for (a_hash_pos position = _hash_table[bucket]; !position.is_none();
         position = entry.GetNextHashEntry()) {
      _hash_log->ReadEntry(position, entry);
      if (IsUploadKind(KindOf(entry))) {
        RemoveEntry(entry, previous, bucket, stores);
      } else {
        previous = position;
      }
    }
  }
}

void UpdateMerger::UpdateAfterUpload(UpdateMerger& other, TableStores& stores) {
  for (uint32_t bucket = 0; bucket < other._hashSize; ++bucket) {
    HashEntry entry;
    for (a_hash_pos position = other._hash_table[bucket]; !position.is_none();
         position = entry.GetNextHashEntry()) {
      other._hash_log->ReadEntry(position, entry);
      if (!IsUploadKind(KindOf(entry))) continue;
      other_key_.assign(entry.GetData().begin(), entry.GetData().end());
      Found at = findEntry(other_key_);
      if (at.found) RemoveEntry(at.entry, at.previous, at.bucket, stores);
    }
  }
}

// When every entry goes, no row can hold a blob reference (no blob is stored) and every live row
// of the stores has its hash entry, the stores' rows are deleted page by page and the hash entries
// all at once. Walking the chains would read and change the rows' pages at random to the same end:
// the same pages, marks and counts of deleted bytes.
void UpdateMerger::RemoveAll(TableStores& stores) {
  for (const uint32_t table_id : tables_) {
    if (VStore* const store = stores.FindStore(table_id)) store->deleteAllEntries();
  }
  _hash_log->DeleteAllEntries();
  _hash_table.assign(_hashSize, a_hash_pos{});
  key_bits_.assign(_hashSize, 0);
  _activeOps = 0;
}

void UpdateMerger::NoteTable(uint32_t table_id) {
  if (std::find(tables_.begin(), tables_.end(), table_id) == tables_.end()) {
    tables_.push_back(table_id);
  }
}

bool UpdateMerger::IsUploadEmpty() {
  for (const a_hash_pos head : _hash_table) {
    HashEntry entry;
    for (a_hash_pos position = head; !position.is_none(); position = entry.GetNextHashEntry()) {
      _hash_log->ReadEntry(position, entry);
      if (IsUploadKind(KindOf(entry))) return false;
    }
  }
  return true;
}

bool UpdateMerger::RowExists(ByteView prefix, rp_bit_index pk_bits, rp_length bit_bytes,
                             ByteView row) {
  BuildKeyFromParts(prefix, pk_bits, bit_bytes, row, key_);
  return findEntry(key_).found;
}

void UpdateMerger::RefBlobs(SyncBlobMgr& blobs, ByteView data, int32_t pre, int32_t post) {
  const auto images = ParseImages(data);
  if (!images) return;
  if (pre != 0) ChangeRefs(blobs, images->first, pre);
  if (post != 0 && images->second) ChangeRefs(blobs, *images->second, post);
}

// Links every entry into a table of about twice the size, copying it to a new log that holds no
// deleted entries, with summaries of live keys only. A log without deleted entries is read in its
// order, a page at a time; otherwise the chains are followed, which costs a move to each entry's
// page, since the chains lie scattered over the pages. Only the order within chains differs.
void UpdateMerger::Grow() {
  std::vector<a_hash_pos> old_table(2 * size_t{_hashSize} + 1);
  old_table.swap(_hash_table);
  _hashSize = static_cast<uint32_t>(_hash_table.size());
  key_bits_.assign(_hashSize, 0);
  auto fresh = std::make_unique<HashLog>(manager_);
  const auto relink = [&](HashEntry& entry) {
    const auto [bucket, bit] = hashFn(entry.GetData());
    key_bits_[bucket] |= bit;
    entry.SetNextHashEntry(_hash_table[bucket]);
    _hash_table[bucket] = fresh->WriteEntry(entry);
  };
  if (_hash_log->GetDeletedBytes() == 0) {
    _hash_log->ForEachEntry(relink);
  } else {
    HashEntry entry;
    for (const a_hash_pos head : old_table) {
      for (a_hash_pos position = head; !position.is_none();) {
        _hash_log->ReadEntry(position, entry);
        position = entry.GetNextHashEntry();
        relink(entry);
      }
    }
  }
  _hash_log = std::move(fresh);
}

// ---- Row entries ----

a_v_entry_hdl UpdateMerger::WriteRow(VStore& store, uint8_t code, ByteView image, ByteView after) {
  store.opInit(OP_NORMAL, kNoTableId, kImageHeaderSize);
  const a_v_entry_hdl handle = store.getEntryHdl();
  store.write(&code, 1);
  store.write(image.subspan(1));
  if (!after.empty()) {
    const uint8_t after_code = kImageInsert;
    store.write(&after_code, 1);
    store.write(after.subspan(1));
  }
  return handle;
}

// The entry's bytes, valid until the next read.
ByteView UpdateMerger::ReadRow(VStore& store, a_v_entry_hdl handle) {
  row_.clear();
  a_output_data piece;
  for (a_v_entry_hdl at = handle;; at = VStore::NextPiece(at)) {
    store.readEntry(at, piece);
    const auto bytes = AsBytes(piece.text());
    row_.insert(row_.end(), bytes.begin(), bytes.end());
    if (!piece.is_continued) break;
  }
  return row_;
}

void UpdateMerger::deleteEntry(VStore& store, a_v_entry_hdl handle, bool release_pre,
                               bool release_post) {
  if (const auto images = ParseImages(ReadRow(store, handle))) {
    if (release_pre) ChangeRefs(*_blobMgr, images->first, -1);
    if (release_post && images->second) ChangeRefs(*_blobMgr, *images->second, -1);
  }
  store.deleteMultiPageEntry(handle, false);
}

uint8_t* UpdateMerger::ReturnABuffer(uint8_t* buffer, size_t size, size_t needed) {
  if (needed <= size) return buffer;
  return static_cast<uint8_t*>(std::malloc(needed));
}

void UpdateMerger::FreeABuffer(uint8_t* buffer, const uint8_t* static_buffer) {
  if (buffer != static_buffer) std::free(buffer);
}

}  // namespace admintool::sync
