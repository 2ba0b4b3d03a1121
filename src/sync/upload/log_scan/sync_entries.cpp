// The row operations of the synchronization log scan: which publications an operation concerns,
// and the upload entry that it becomes.
#include <algorithm>
#include <array>
#include <new>

#include "locale/messages/output.h"
#include "log/scanner/operation.h"
#include "messages/sync.h"
#include "storage/temp/stores/store.h"
#include "sync/upload/log_scan/encode_value.h"
#include "sync/upload/log_scan/log_sync_state.h"

namespace admintool::sync {
namespace {

using State = LogSyncBackEnd::State;

enum ValueWriteType : uint8_t {
  WRITE_ENTRY_VALUES_OLD = 0,
  WRITE_ENTRY_VALUES_NEW = 1,
  WRITE_ENTRY_VALUES_MERGE = 2,
};

// Pair codes of the upload control block.
enum : uint8_t {
  kPairInside = 1,  // group code: the opcode
  kPairOutside = 2,
  kPairEntersInside = 3,
  kPairEntersOutside = 4,
  kPairLeavesInside = 5,
  kPairLeavesOutside = 6,
  kPairNotUploaded = 7,
};

constexpr size_t kBitTextPiece = 1024;  // bits of a long bit string converted at a time

uint8_t GroupCode(uint8_t pair_code, uint8_t opcode) {
  switch (pair_code) {
    case kPairInside:
      return opcode;
    case kPairOutside:
      return opcode == kImageInsert   ? kGroupSubsetInsert
             : opcode == kImageDelete ? kGroupSubsetDelete
                                      : kGroupSubsetUpdate;
    case kPairEntersInside:
      return kGroupInsert;
    case kPairEntersOutside:
      return kGroupSubsetInsert;
    case kPairLeavesInside:
      return kGroupDelete;
    case kPairLeavesOutside:
      return kGroupSubsetDelete;
    default:
      return kGroupNotUploaded;
  }
}

void Append(const State& state, std::vector<uint32_t>& list, uint32_t id) {
  if (list.size() == list.capacity()) {
    const size_t room = std::max<size_t>(8, 2 * list.capacity());
    try {
      list.reserve(room);
    } catch (const std::bad_alloc&) {
      // Leaving the publication out would lose the change for good.
      ScanOutOfMemory(state, room * sizeof id);
      return;
    }
  }
  list.push_back(id);
}

void WritePlaceHolder(State& state) {
  state.vstore->tableOperation();
  state.vstore->opInit(OP_PLACE_HOLDER, 0);
}

// Clears the store's inside-trigger flag for the time of a write, so that the store keeps it.
class TriggerPause {
 public:
  TriggerPause(VStore& store, bool pause) : store_(store), pause_(pause) {
    if (pause_) store_.triggerEnd();
  }
  TriggerPause(const TriggerPause&) = delete;
  TriggerPause& operator=(const TriggerPause&) = delete;
  ~TriggerPause() {
    if (pause_) store_.triggerBegin();
  }

 private:
  VStore& store_;
  bool pause_;
};

// How an update that changes the key is written: as a delete of the old row and, behind it, an
// insert of the new one, so that every entry belongs to one key.
enum class KeyChange : uint8_t { kNone, kDeleteHalf, kInsertHalf };

class EntryWriter {
 public:
  EntryWriter(State& state, uint8_t opcode, KeyChange half = KeyChange::kNone)
      : state_(state),
        host_(*state.host),
        defs_(host_.GetSyncInfo()),
        table_(*state.operation->td),
        opcode_(opcode),
        half_(half) {}

  void Run();

 private:
  void prepareSyncOp();
  void uploadEntry();
  bool HasGroups() const;
  void WriteGroups(uint8_t flags);
  void writeEntry(uint8_t image_opcode, ValueWriteType type);

  template <typename Visit>
  void ForEachValue(ValueWriteType type, Visit visit);
  bool PackRow(ValueWriteType type, MutableByteView dest, rp_store_info& info, size_t& handles);
  a_defined_domain putColumn(rp_store_info& info, const a_log_column& column,
                             const a_column_value& value);
  uint64_t putBlobValList(ValueWriteType type);
  SyncBlobHdl StoreBlob(const a_log_column& column, const a_column_value& value, uint32_t& length);
  SyncBlobHdl CopyBlob(SyncBlobHdl from, uint32_t& length);
  void AddBlobText(SyncBlobMgr& blobs, ByteView bytes, uint64_t& bits_left);
  void Fail(uint32_t message_id, const a_log_column* column = nullptr);

  State& state_;
  UploadScanHost& host_;
  ScanDefinitions& defs_;
  a_log_table& table_;
  uint8_t opcode_;
  KeyChange half_;
  rp_length bit_bytes_ = 0;
};

// The insert half of a key change is no table operation of its own: an undo of the update takes it
// away with the delete half.
void EntryWriter::Run() {
  prepareSyncOp();
  if (HasGroups()) return uploadEntry();
  if (half_ != KeyChange::kInsertHalf) WritePlaceHolder(state_);
}

void EntryWriter::prepareSyncOp() {
  UploadPubs& pubs = state_.uploadCtrlBlock;
  for (UploadPubs::Pair& pair : pubs.pairs) {
    pair.op = 0;
    pair.list.clear();
  }
  if (state_.conn_info->disable_sync) return;

  auto& [first, second, third] = pubs.pairs;
  third.op = kPairNotUploaded;
  bool move_out = opcode_ == kImageUpdate;
  bool move_in = move_out;
  bool included = false;
  for (const a_log_article& article : table_.article_list) {
    const bool uploaded = host_.IsPubBeingUploaded(article.pub_id);
    if (article.type == kPartitionNone) {
      if (uploaded) Append(state_, second.list, article.pub_id);
      continue;
    }
    if (!host_.IncludePubOps(article.pub_id)) continue;
    if (article.type == kPartitionEnters) {
      move_out = false;
    } else if (article.type == kPartitionLeaves) {
      move_in = false;
    } else {
      move_in = move_out = false;
    }
    Append(state_, uploaded ? first.list : third.list, article.pub_id);
    included = true;
  }
  if (move_out && included) {
    first.op = kPairLeavesInside;
    second.op = kPairLeavesOutside;
  } else if (move_in && included) {
    first.op = kPairEntersInside;
    second.op = kPairEntersOutside;
  } else {
    first.op = kPairInside;
    second.op = kPairOutside;
    if (!included) second.list.clear();
  }
  if (!HasGroups()) return;
  if (table_.syncArticle == nullptr) table_.syncArticle = defs_.GetArticle(table_.tid);
  if (table_.syncArticle == nullptr) {
    for (UploadPubs::Pair& pair : pubs.pairs) pair.list.clear();
  }
}

bool EntryWriter::HasGroups() const {
  for (const UploadPubs::Pair& pair : state_.uploadCtrlBlock.pairs) {
    if (pair.op != 0 && !pair.list.empty()) return true;
  }
  return false;
}

void EntryWriter::uploadEntry() {
  VStore& store = *state_.vstore;
  const bool trigger = store.insideTrigger() && store.excludesTriggers();
  if (trigger && (opcode_ != kImageDelete || host_.StrictlyIgnoreTriggerOps())) {
    return WritePlaceHolder(state_);
  }
  bit_bytes_ = defs_.BitAreaBytes(*table_.syncArticle);
  state_.kept_count = 0;
  const TriggerPause pause(store, trigger);
  WriteGroups(trigger ? kEntryTriggerFlag : 0);

  switch (state_.uploadCtrlBlock.pairs[0].op) {
    case kPairEntersInside:
      return writeEntry(kImageInsert, WRITE_ENTRY_VALUES_MERGE);
    case kPairLeavesInside:
      return writeEntry(kImageDelete, WRITE_ENTRY_VALUES_OLD);
    default:
      if (opcode_ == kImageInsert) {
        return writeEntry(kImageInsert, half_ == KeyChange::kInsertHalf ? WRITE_ENTRY_VALUES_MERGE
                                                                        : WRITE_ENTRY_VALUES_NEW);
      }
      if (opcode_ == kImageDelete) return writeEntry(kImageDelete, WRITE_ENTRY_VALUES_OLD);
      writeEntry(kImageUpdate, WRITE_ENTRY_VALUES_OLD);
      writeEntry(kImageInsert, WRITE_ENTRY_VALUES_MERGE);
  }
}

void EntryWriter::WriteGroups(uint8_t flags) {
  VStore& store = *state_.vstore;
  if (half_ != KeyChange::kInsertHalf) store.tableOperation();
  store.opInit(OP_NORMAL, table_.tid);
  std::array<uint8_t, kEntryPrefixSize> prefix;
  prefix[0] = flags;
  StoreLittle(&prefix[1], state_.op_offset);
  store.write(ByteView(prefix));
  for (const UploadPubs::Pair& pair : state_.uploadCtrlBlock.pairs) {
    if (pair.op == 0 || pair.list.empty()) continue;
    std::array<uint8_t, 5> head;
    head[0] = GroupCode(pair.op, opcode_);
    StoreLittle(&head[1], static_cast<uint32_t>(pair.list.size()));
    store.write(ByteView(head));
    for (const uint32_t id : pair.list) {
      std::array<uint8_t, 4> bytes;
      StoreLittle(bytes.data(), id);
      store.write(ByteView(bytes));
    }
  }
  const uint8_t end = kGroupEnd;
  store.write(&end, 1);
}

// The synchronized columns in upload order, key columns first, each with its value: an inserted
// row's, the old row's, or (merged) the changed value where there is one and the old one else.
template <typename Visit>
void EntryWriter::ForEachValue(ValueWriteType type, Visit visit) {
  const a_log_operation& operation = *state_.operation;
  for (const bool key_pass : {true, false}) {
    for (const a_log_column& column : table_.column_list) {
      if (!column.included_in_sync || column.where != key_pass) continue;
      const a_column_value* value =
          type == WRITE_ENTRY_VALUES_OLD ? nullptr : operation.new_val_list.Find(column.column_nbr);
      if (value == nullptr && type != WRITE_ENTRY_VALUES_NEW) {
        value = operation.orig_val_list.Find(column.column_nbr);
      }
      if (value == nullptr) return Fail(msg::kSyncScanValueMissing, &column);
      visit(column, *value,
            type == WRITE_ENTRY_VALUES_MERGE &&
                operation.new_val_list.Find(column.column_nbr) == nullptr);
    }
  }
}

a_defined_domain EntryWriter::putColumn(rp_store_info& info, const a_log_column& column,
                                        const a_column_value& value) {
  const a_defined_domain domain = defs_.MapLogDomainId(column);
  const a_log_value& data = value.data;
  if (value.blob_id != kNoBlob && !RPIsLongDomain(domain)) {
    Fail(msg::kSyncScanRowNotPacked);
    return domain;
  }
  ByteView bytes = AsBytes(data.data);
  if (domain == DOMAIN_VARBITSTRING && !data.is_null) {
    state_.bit_text.clear();
    AppendBitText(state_.bit_text, bytes, data.bitstr_bitlength);
    bytes = AsBytes(state_.bit_text);
  }
  EncodeValue(info, domain, column.nullable, data.is_null, bytes);
  return domain;
}

// Packs the image's row into `dest`, or only measures it when `dest` is empty, and counts the long
// values that will follow it.
bool EntryWriter::PackRow(ValueWriteType type, MutableByteView dest, rp_store_info& info,
                          size_t& handles) {
  RPStoreInit(info, 0, dest, nullptr, bit_bytes_);
  handles = 0;
  ForEachValue(type, [&](const a_log_column& column, const a_column_value& value, bool) {
    if (RPIsLongDomain(putColumn(info, column, value)) && !value.data.is_null) ++handles;
  });
  return info.ok();
}

// A row is packed once into the static buffer when it fits, which most do; a longer one is
// measured and packed again into a buffer of its size.
void EntryWriter::writeEntry(uint8_t image_opcode, ValueWriteType type) {
  rp_store_info info;
  size_t handles = 0;
  uint8_t* buffer = GetLogsyncBuffer(kLogsyncBufferSize);
  if (!PackRow(type, {buffer, kLogsyncBufferSize}, info, handles)) {
    if (!PackRow(type, {}, info, handles)) return Fail(msg::kSyncScanRowNotPacked);
    buffer = GetLogsyncBuffer(info.len);
    if (buffer == nullptr) {
      MessageByID(state_.error_rtn, msg::kSyncNoMemoryForRows);
      _log_suicide(kScanFailed);
      return;
    }
    if (!PackRow(type, {buffer, info.len}, info, handles)) {
      FreeLogsyncBuffer(buffer);
      return Fail(msg::kSyncScanRowNotPacked);
    }
  }
  const rp_row_length length = info.len;
  const auto row_size = static_cast<uint32_t>(kImageHeaderSize + length);
  std::array<uint8_t, kImageHeaderSize> header;
  LogsyncDataHdr{image_opcode, row_size, static_cast<uint32_t>(row_size + handles * 8)}.Store(
      header.data());
  state_.vstore->write(ByteView(header));
  state_.vstore->write(ByteView(buffer, length));
  FreeLogsyncBuffer(buffer);
  const uint64_t long_bytes = putBlobValList(type);

  if (state_.uploadCtrlBlock.pairs[0].list.empty()) return;
  state_.conn_info->tran.volume += length + 1 + (image_opcode == kImageDelete ? 0 : long_bytes);
}

// Stores the image's long values and writes their handles to the entry. Gives the bytes of the
// values that were written.
uint64_t EntryWriter::putBlobValList(ValueWriteType type) {
  SyncBlobMgr& blobs = host_.GetBlobMgr();
  uint64_t total = 0;
  size_t long_columns = 0;
  ForEachValue(type, [&](const a_log_column& column, const a_column_value& value, bool unchanged) {
    if (!RPIsLongDomain(defs_.MapLogDomainId(column))) return;
    const size_t position = long_columns++;
    if (value.data.is_null) {
      if (type == WRITE_ENTRY_VALUES_OLD && position < kMaxKeptHandles) {
        state_.kept[state_.kept_count++] = {column.column_nbr, SyncBlobHdl{}};
      }
      return;
    }
    SyncBlobHdl handle;
    uint32_t length = 0;
    const KeptHandle* kept = nullptr;
    if (unchanged) {
      for (size_t n = 0; n < state_.kept_count; ++n) {
        if (state_.kept[n].column_nbr == column.column_nbr) kept = &state_.kept[n];
      }
    }
    if (kept != nullptr && !kept->handle.is_none() && blobs.ReferenceBlob(kept->handle, 1)) {
      handle = kept->handle;
      blobs.GetBlobLen(handle, length);
    } else {
      handle = StoreBlob(column, value, length);
    }
    if (type == WRITE_ENTRY_VALUES_OLD && position < kMaxKeptHandles) {
      state_.kept[state_.kept_count++] = {column.column_nbr, handle};
    }
    std::array<uint8_t, kBlobHandleSize> bytes;
    StoreBlobHandle(bytes.data(), handle);
    state_.vstore->write(ByteView(bytes));
    state_.conn_info->undo.Add(handle);
    total += length;
  });
  return total;
}

// A value that the scanner keeps in a store of its own becomes the blob as it is, its pages taken
// over, unless it is a bit string, whose text is what is stored. An image after the first of the
// same value copies it from the blob store, so that each image has a blob of its own as before.
SyncBlobHdl EntryWriter::StoreBlob(const a_log_column& column, const a_column_value& value,
                                   uint32_t& length) {
  SyncBlobMgr& blobs = host_.GetBlobMgr();
  const bool bit_string = defs_.MapLogDomainId(column) == DOMAIN_LONGBITSTRING;
  if (value.blob_id != kNoBlob && !bit_string) {
    const auto address = static_cast<page_num>(value.blob_id);
    for (const auto& [blob_id, handle] : state_.taken) {
      if (blob_id == value.blob_id) return CopyBlob(handle, length);
    }
    const SyncBlobHdl handle = blobs.TakeBlob(*state_.vstore, address, length);
    if (!handle.is_none()) {
      state_.taken.emplace_back(value.blob_id, handle);
      return handle;
    }
  }
  uint64_t bits_left = value.data.bitstr_bitlength;
  blobs.CreateBlob();
  const auto add = [&](ByteView bytes) {
    if (bit_string) {
      AddBlobText(blobs, bytes, bits_left);
    } else {
      blobs.AddToBlob(bytes);
    }
  };
  if (value.blob_id == kNoBlob) {
    add(AsBytes(value.data.data));
  } else if (!state_.vstore->outputBlob(static_cast<page_num>(value.blob_id),
                                        [&](a_output_data& piece) {
                                          add(AsBytes(piece.text()));
                                          return static_cast<int>(piece.length);
                                        })) {
    Fail(msg::kSyncScanRowNotPacked);
  }
  return blobs.CloseBlob(length);
}

SyncBlobHdl EntryWriter::CopyBlob(SyncBlobHdl from, uint32_t& length) {
  SyncBlobMgr& blobs = host_.GetBlobMgr();
  blobs.CreateBlob();
  if (blobs.DumpBlob(from, [&](a_output_data& piece) {
        blobs.AddToBlob(AsBytes(piece.text()));
        return static_cast<int>(piece.length);
      }) == 0) {
    Fail(msg::kSyncScanRowNotPacked);
  }
  return blobs.CloseBlob(length);
}

// A long bit string is stored as its text, converted a piece at a time.
void EntryWriter::AddBlobText(SyncBlobMgr& blobs, ByteView bytes, uint64_t& bits_left) {
  constexpr size_t kPieceBytes = kBitTextPiece / 8;
  for (size_t at = 0; at < bytes.size() && bits_left > 0; at += kPieceBytes) {
    const ByteView piece = bytes.subspan(at, std::min(kPieceBytes, bytes.size() - at));
    const uint64_t bits = std::min<uint64_t>(bits_left, piece.size() * 8);
    state_.bit_text.clear();
    AppendBitText(state_.bit_text, piece, bits);
    blobs.AddToBlob(AsBytes(state_.bit_text));
    bits_left -= bits;
  }
}

void EntryWriter::Fail(uint32_t message_id, const a_log_column* column) {
  const std::string table =
      std::string(table_.creator_name.data) + "." + std::string(table_.table_name.data);
  if (column != nullptr) {
    MessageByID(state_.error_rtn, message_id, column->column_name.data, table);
  } else {
    MessageByID(state_.error_rtn, message_id, table);
  }
  _log_suicide(kScanFailed);
}

// What a key-changing update means for each publication, seen as a delete of the old row (which
// was in the publication unless the update brings it in) or an insert of the new one (which is
// unless the update takes it out).
PartitionCode HalfType(PartitionCode type, KeyChange half) {
  if (type == kPartitionNone) return type;
  if (half == KeyChange::kDeleteHalf)
    return type == kPartitionEnters ? kPartitionNone : kPartitionInside;
  return type == kPartitionLeaves ? kPartitionNone : kPartitionInside;
}

void WriteKeyChange(State& state) {
  std::vector<a_log_article>& articles = state.operation->td->article_list;
  std::vector<PartitionCode> types;
  for (const a_log_article& article : articles) types.push_back(article.type);
  for (const KeyChange half : {KeyChange::kDeleteHalf, KeyChange::kInsertHalf}) {
    for (size_t n = 0; n < articles.size(); ++n) articles[n].type = HalfType(types[n], half);
    EntryWriter(state, half == KeyChange::kDeleteHalf ? kImageDelete : kImageInsert, half).Run();
  }
  for (size_t n = 0; n < articles.size(); ++n) articles[n].type = types[n];
}

bool SameValue(const a_column_value& one, const a_column_value& other) {
  return one.data.is_null == other.data.is_null && one.data.data == other.data.data;
}

// Whether the update gives a synchronized key column another value.
bool ChangesKey(const State& state) {
  const a_log_operation& operation = *state.operation;
  for (const a_column_value& value : operation.new_val_list) {
    if (!value.cd->where || !value.cd->included_in_sync) continue;
    const a_column_value* old = operation.orig_val_list.Find(value.cd->column_nbr);
    if (old == nullptr || !SameValue(value, *old)) return true;
  }
  return false;
}

// The entry of a row operation of a connection that is not stopped. Kept apart, so that a stopped
// connection's row does not pay for what this one needs.
[[gnu::noinline]] void WriteRowOperation(State& state, uint8_t opcode, bool upload) {
  StoreHeldPlaceHolders(state);
  if (!upload || (opcode == kImageDelete && state.conn_info->disable_sync_del)) {
    state.conn_info->undo.BeginOperations(1);
    return WritePlaceHolder(state);
  }
  try {
    state.conn_info->undo.BeginOperations(1);
    const bool excluded = state.vstore->insideTrigger() && state.vstore->excludesTriggers();
    if (opcode == kImageUpdate && !excluded && ChangesKey(state)) return WriteKeyChange(state);
    EntryWriter(state, opcode).Run();
  } catch (const std::bad_alloc&) {
    ScanOutOfMemory(state, 0);
  }
}

// Every row operation gives one entry, a place holder when it is not uploaded. A stopped
// connection's are all place holders (prepareSyncOp finds no group for them), held back: the
// common case of a first scan after a download, which takes no call.
void RowOperation(State& state, uint8_t opcode, bool upload) {
  if (state.vstore == nullptr || state.conn_info == nullptr || state.operation->td == nullptr) {
    return;
  }
  state.taken.clear();
  Transaction& tran = state.conn_info->tran;
  if (!tran._active) {
    tran._active = true;
    tran.volume = 0;
    ++state.open_transactions;
  }
  if (state.conn_info->disable_sync) {
    state.conn_info->undo.BeginOperations(1);
    return HoldPlaceHolders(state, 1);
  }
  WriteRowOperation(state, opcode, upload);
}

// An update is uploaded when it changes a synchronized column, or moves the row into or out of a
// publication whose operations are uploaded.
bool UpdateMatters(const State& state) {
  const a_log_operation& operation = *state.operation;
  for (const a_column_value& value : operation.new_val_list) {
    if (value.cd->included_in_sync) return true;
  }
  for (const a_log_article& article : operation.td->article_list) {
    if ((article.type == kPartitionEnters || article.type == kPartitionLeaves) &&
        state.host->IncludePubOps(article.pub_id)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// A connection whose operations are not uploaded, such as that of a download, gets a place holder
// for each row, whatever the row holds (RowOperation, EntryWriter::prepareSyncOp).
bool LogSyncBackEnd::LogWantsRowValues() {
  return !state_ || state_->conn_info == nullptr || !state_->conn_info->disable_sync;
}

void LogSyncBackEnd::LogInsert(bool /*user_selected*/, a_redo_pos /*pos*/) {
  TakeDeferredDefinitions();
  if (state_) RowOperation(*state_, kImageInsert, true);
}

void LogSyncBackEnd::LogDelete(bool /*user_selected*/, a_redo_pos /*pos*/) {
  TakeDeferredDefinitions();
  if (state_) RowOperation(*state_, kImageDelete, true);
}

void LogSyncBackEnd::LogUpdate(bool /*move*/, a_filter_type /*filter*/, bool /*user_selected*/,
                               a_redo_pos /*pos*/) {
  TakeDeferredDefinitions();
  if (state_ && state_->operation->td != nullptr) {
    const bool stopped = state_->conn_info != nullptr && state_->conn_info->disable_sync;
    RowOperation(*state_, kImageUpdate, stopped || UpdateMatters(*state_));
  }
}

}  // namespace admintool::sync
