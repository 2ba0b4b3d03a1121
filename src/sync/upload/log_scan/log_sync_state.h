// The state of one synchronization log scan, shared by the files of the back-end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/upload/entries/upload_entry.h"
#include "sync/upload/log_scan/log_sync.h"

namespace admintool::sync {

struct Transaction {
  uint64_t volume = 0;  // the bytes its entries add to the current upload
  bool _active = false;
};

// The blob references that the open transaction's entries hold, by row operation, so that an undo
// of operations gives back what their entries held. The store forgets undone entries unseen.
class UndoBlobs {
 public:
  void BeginOperations(uint64_t count) { operations_ += count; }
  void Add(SyncBlobHdl handle) {
    if (marks_.empty() || marks_.back().operation + 1 != operations_) {
      marks_.push_back({operations_ - 1, handles_.size()});
    }
    handles_.push_back(handle);
  }
  // Releases the references of the newest `count` operations.
  void Undo(uint64_t count, SyncBlobMgr& blobs);
  void Clear() {
    operations_ = 0;
    marks_.clear();
    handles_.clear();
  }

 private:
  struct Mark {
    uint64_t operation;
    size_t first;  // of its handles
  };
  uint64_t operations_ = 0;
  std::vector<Mark> marks_;
  std::vector<SyncBlobHdl> handles_;
};

// One connection of the log, zeroed at creation.
struct a_sync_conn_info {
  static constexpr size_t kMaxStampText = 255;

  bool disable_sync_del = false;  // its deletes are not uploaded
  bool disable_sync = false;      // nothing of it is uploaded
  // The newest table operations of the open transaction, place holders all, that are counted here
  // instead of in the store: nobody replays a place holder, only an undo counts them.
  uint64_t held_place_holders = 0;
  a_generic_op op = GOP_LAST;
  std::string appName;
  std::string connLabel;
  Transaction tran;
  UndoBlobs undo;
};

// The publication groups of the operation being written: three pairs of a code and publication
// ids. The first pair lists the publications being uploaded that hold the row, the second those
// being uploaded that do not, the third the included ones that are not being uploaded.
struct UploadPubs {
  struct Pair {
    uint8_t op = 0;
    std::vector<uint32_t> list;
  };
  std::array<Pair, 3> pairs;
};

// A long value of an old image, which the merged image after it may share.
struct KeptHandle {
  uint32_t column_nbr = 0;
  SyncBlobHdl handle;
};
inline constexpr size_t kMaxKeptHandles = 16;

struct LogSyncBackEnd::State {
  UploadScanHost* host = nullptr;
  a_output_func output_func;
  a_redo_pos op_offset = 0;
  uint32_t since_time = 0;
  a_verify_mode verify = VERIFY_NONE;
  a_redo_pos_format csinfo;
  a_log_operation* operation = nullptr;
  uint32_t verify_threshold = 0;
  MSG_CALLBACK message_rtn = nullptr;
  MSG_CALLBACK error_rtn = nullptr;
  const UTCollation* collation = nullptr;
  std::string active_connection;  // the connection number + 1000
  VStore* vstore = nullptr;
  a_connection_id conn_id = 0;
  a_sync_conn_info* conn_info = nullptr;
  a_sync_conn_info* first_conn_info = nullptr;
  uint64_t allTranVolume = 0;  // of the transactions that went into the upload since the flush
  uint32_t tranVolumeLimit = 0;
  uint32_t open_transactions = 0;
  bool exclude_trigger = true;  // the scan wants no trigger actions

  // Every connection record; the scanner keeps pointers to them between switches.
  std::unordered_map<const a_sync_conn_info*, std::unique_ptr<a_sync_conn_info>> connections;

  // Tables whose new definition waits for the upload that ended before it: the scanner already
  // holds it, and the rows after it are packed by it.
  std::vector<a_table_id> deferred_definitions;

  UploadPubs uploadCtrlBlock;
  std::array<KeptHandle, kMaxKeptHandles> kept;
  size_t kept_count = 0;
  std::string bit_text;

  // The long values of the row operation being written whose pages the blob store took over, by
  // their address in the scanner: another image of the same value is copied from the blob store.
  std::vector<std::pair<int32_t, SyncBlobHdl>> taken;
};

// Ends the scan with 4 after saying why (outside an exit frame it returns).
void ScanOutOfMemory(const LogSyncBackEnd::State& state, size_t size);

// A stopped connection's place holders are held back from the store; they go in, as one run,
// before anything else of the connection does. Both need the connection's store.
inline void HoldPlaceHolders(LogSyncBackEnd::State& state, uint64_t count) {
  state.conn_info->held_place_holders += count;
}
void StoreHeldPlaceHolders(LogSyncBackEnd::State& state);

// Each row operation asks; there are seldom any.
inline void LogSyncBackEnd::TakeDeferredDefinitions() {
  if (state_ && !state_->deferred_definitions.empty()) RedefineDeferred();
}

}  // namespace admintool::sync
