// The scan, its connections and transactions. The row operations are in sync_entries.cpp.
#include "sync/upload/log_scan/log_sync.h"

#include <algorithm>
#include <new>

#include "locale/messages/output.h"
#include "log/scanner/operation.h"
#include "messages/sync.h"
#include "report/reports.h"
#include "storage/temp/stores/store.h"
#include "sync/upload/log_scan/log_sync_state.h"
#include "sync/upload/merge/update_merger.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kConnectionTextBase = 1000;

// The static row buffer serves rows up to its size.
alignas(uint64_t) uint8_t rowBuffer[kLogsyncBufferSize];

// Only the change from inactive to active counts: a repeated begin neither raises
// open_transactions nor clears the volume gathered so far.
void Activate(LogSyncBackEnd::State& state, Transaction& tran) {
  if (tran._active) return;
  tran._active = true;
  tran.volume = 0;
  ++state.open_transactions;
}

// Gives the volume of a transaction that was active.
uint64_t Deactivate(LogSyncBackEnd::State& state, Transaction& tran) {
  // Without this check, releasing a connection whose transaction has already ended would count it
  // down twice.
  if (!tran._active) return 0;
  tran._active = false;
  --state.open_transactions;
  return tran.volume;
}

// The record is stored under its own address, so the raw pointer handed out as conn_info is also
// the key by which LogRelease finds and destroys it. It is valid until then or until the state
// goes.
a_sync_conn_info* NewConnection(LogSyncBackEnd::State& state) {
  try {
    auto record = std::make_unique<a_sync_conn_info>();
    a_sync_conn_info* const pointer = record.get();
    state.connections.emplace(pointer, std::move(record));
    return pointer;
  } catch (const std::bad_alloc&) {
    ScanOutOfMemory(state, sizeof(a_sync_conn_info));
    return nullptr;
  }
}

// Hands the store's entries to the output function and empties it. The place holders that were
// held back would have come out as nothing.
void Replay(LogSyncBackEnd::State& state, a_redo_pos endpos) {
  if (state.conn_info != nullptr) state.conn_info->held_place_holders = 0;
  state.vstore->filledStore();
  if (state.output_func) state.vstore->outputStore(endpos, state.conn_id, state.output_func);
  state.vstore->reset();
}

}  // namespace

// Takes back the newest operations and drops one reference for each blob handle recorded with
// them. With 5 operations and marks at operations 1, 3 and 4 whose handles start at 0, 2 and 5,
// undoing 2 keeps 3 operations: the handles from 5 on are released, then 2 to 4, and the first two
// stay. A count beyond the recorded operations undoes them all instead of wrapping below zero.
void UndoBlobs::Undo(uint64_t count, SyncBlobMgr& blobs) {
  const uint64_t kept = operations_ - std::min(count, operations_);
  while (!marks_.empty() && marks_.back().operation >= kept) {
    for (size_t n = marks_.back().first; n < handles_.size(); ++n)
      blobs.ReleaseBlob(handles_[n], 1);
    // Cutting the list here makes the next older mark end where this one began, so no recorded
    // handle is released twice.
    handles_.resize(marks_.back().first);
    marks_.pop_back();
  }
  operations_ = kept;
}

// Moves the held place holders into the store. Whoever stores something behind them must call this
// first, or the operations would stand in the wrong order for a later undo.
void StoreHeldPlaceHolders(LogSyncBackEnd::State& state) {
  if (state.conn_info == nullptr || state.vstore == nullptr) return;
  uint64_t& held = state.conn_info->held_place_holders;
  while (held > 0) {
    // The store takes a 32-bit count, so a larger number goes in pieces: 5000000000 becomes
    // 4294967295 and then 705032705.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(held, UINT32_MAX));
    state.vstore->addPlaceHolders(count);
    held -= count;
  }
}

void ScanOutOfMemory(const LogSyncBackEnd::State& state, size_t size) {
  NoMemory(size, state.error_rtn);
  MessageByID(state.error_rtn, msg::kSyncNoMemoryForRows);
  _log_suicide(kScanNoMemory);
}

uint8_t* GetLogsyncBuffer(size_t size) {
  return UpdateMerger::ReturnABuffer(rowBuffer, kLogsyncBufferSize, size);
}

// Buffers from GetLogsyncBuffer must come back through here and not be freed directly, because a
// row that fits gets the static buffer.
void FreeLogsyncBuffer(uint8_t* buffer) { UpdateMerger::FreeABuffer(buffer, rowBuffer); }

LogSyncBackEnd::LogSyncBackEnd(UploadScanHost& host) : host_(host) {}
LogSyncBackEnd::~LogSyncBackEnd() = default;

// Builds the state for one scan. False means that there was no memory for the state or for the
// first connection record.
bool LogSyncBackEnd::LogInit(a_scan_log& sinfo, a_log_operation& operation,
                             uint32_t verify_threshold, const UTCollation* collation) {
  try {
    state_ = std::make_unique<State>();
  } catch (const std::bad_alloc&) {
    // The state does not exist yet, so the error goes through the routine of the scan's own
    // parameters.
    NoMemory(sizeof(State), sinfo.errorrtn);
    return false;
  }
  State& state = *state_;
  state.host = &host_;
  state.output_func = sinfo.output_func;
  state.since_time = sinfo.since_time;
  state.verify = sinfo.verify;
  state.csinfo = sinfo.position_format();
  state.operation = &operation;
  state.verify_threshold = verify_threshold;
  state.message_rtn = sinfo.msgrtn;
  state.error_rtn = sinfo.errorrtn;
  state.collation = collation;
  // Trigger actions are left out only when the scan wants them neither as transactions nor as
  // comments.
  state.exclude_trigger = !sinfo.include_trigger_trans && !sinfo.comment_trigger_trans;
  // This has to follow the assignment of error_rtn, which NewConnection uses to report a lack of
  // memory.
  state.conn_info = state.first_conn_info = NewConnection(state);
  state.tranVolumeLimit = host_.GetTranVolumeLimit();
  return state.conn_info != nullptr;
}

// Every connection record goes with the state, once each.
void LogSyncBackEnd::LogFini() { state_.reset(); }

bool LogSyncBackEnd::LogScanStop(a_redo_pos commit_pos, bool flush,
                                 bool /*unfinished_checkpoint*/) {
  if (!flush || !state_) return true;
  // The volume starts again from zero at a flushing stop, even when there is no output function.
  state_->allTranVolume = 0;
  if (!state_->output_func) return true;
  a_output_data end;
  end.op_type = OP_FINI;
  end.commit_pos = commit_pos;
  // The output function answers with the length it took; anything but the whole record makes the
  // stop fail.
  return state_->output_func(end) == static_cast<int>(end.length);
}

bool LogSyncBackEnd::LogScanReset(SyncArticleSource* sync_info) {
  if (!state_) return false;
  // A null argument means the host's own source. Each queued table then gets its article looked up
  // again, so none keeps a pointer from the source used before.
  SyncArticleSource& source = sync_info != nullptr ? *sync_info : host_.GetSyncInfo();
  for (a_log_table* table : state_->operation->table_queue()) {
    table->syncArticle = source.GetArticle(table->tid);
  }
  return true;
}

void LogSyncBackEnd::LogStartup(a_start_info& start) {
  if (state_) start.message_rtn = state_->message_rtn;
}

void LogSyncBackEnd::LogSetOperationPos(a_redo_pos pos) {
  if (state_) state_->op_offset = pos;
}

uint32_t LogSyncBackEnd::CommittedVolume() const {
  // The sum is kept in 64 bits and reported as at most 4294967295, since a plain cast would wrap
  // to a small number.
  return state_ ? static_cast<uint32_t>(std::min<uint64_t>(state_->allTranVolume, UINT32_MAX)) : 0;
}

// ---- Connections ----

void* LogSyncBackEnd::LogGetConnection() { return state_ ? state_->conn_info : nullptr; }

// Makes the given connection and store current for the calls that follow. A null conn_info stands
// for a connection without a record yet and gets a new one; a null store is allowed, and the
// methods that need one check for it.
void LogSyncBackEnd::LogSetConnection(a_connection_id conn_id, VStore* vstore, void* conn_info) {
  if (!state_) return;
  State& state = *state_;
  state.conn_id = conn_id;
  state.vstore = vstore;
  // Whoever administers the stores, the scan's choice about trigger actions holds.
  if (vstore != nullptr) vstore->excludeTriggers(state.exclude_trigger);
  // Connection 5 gives the text 1005.
  state.active_connection = std::to_string(uint32_t{conn_id} + kConnectionTextBase);
  state.conn_info =
      conn_info != nullptr ? static_cast<a_sync_conn_info*>(conn_info) : NewConnection(state);
}

void LogSyncBackEnd::LogRelease(bool /*user_selected*/, a_redo_pos /*release_pos*/) {
  if (!state_ || state_->conn_info == nullptr) return;
  State& state = *state_;
  // The transaction lives in the record, so it is closed before the record is erased. Otherwise it
  // would stay counted as open, and LogEndTransaction could never again find the count at 0 to end
  // a segment.
  Deactivate(state, state.conn_info->tran);
  if (state.first_conn_info == state.conn_info) state.first_conn_info = nullptr;
  state.connections.erase(state.conn_info);
  state.conn_info = nullptr;
}

// ---- Transactions ----

void LogSyncBackEnd::LogBeginTransaction(bool /*conn*/) {
  if (state_ && state_->conn_info != nullptr) Activate(*state_, state_->conn_info->tran);
}

// Ends the current transaction, replays its store and decides whether the segment of the upload is
// full. An action other than the two handled here leaves the store as it is, but the transaction
// is closed and its volume dropped all the same.
void LogSyncBackEnd::LogEndTransaction(a_transaction_end action, a_redo_pos endpos,
                                       bool keep_offset) {
  if (!state_) return;
  State& state = *state_;
  // Done before the segment test below, so that this transaction no longer counts among the open
  // ones.
  const uint64_t volume = state.conn_info != nullptr ? Deactivate(state, state.conn_info->tran) : 0;
  bool segment_full = false;
  if (state.vstore != nullptr) {
    if (action == LOG_DISCARD_TRANSACTION) {
      // A discarded transaction is replayed too, with the host told beforehand to ignore its
      // operations; its volume is not added to the sum.
      host_.SetIgnoreOp(true);
      Replay(state, endpos);
    } else if (action == LOG_STORE_AND_OUTPUT_TRANSACTION) {
      host_.SetIgnoreOp(false);
      // Cleared before the replay, so that OpWasApplied below speaks for this transaction alone.
      host_.ResetOpAppliedFlag();
      Replay(state, endpos);
      if (state.tranVolumeLimit != 0) {
        if (host_.OpWasApplied()) state.allTranVolume += volume;
        // With a limit of 1000, a sum of 900 and a volume of 200, the sum becomes 1100 and the
        // segment ends here if no transaction is open. If one is, the sum goes on growing until a
        // later end finds none. A limit of 0 switches the test off.
        segment_full = state.open_transactions == 0 && state.allTranVolume > state.tranVolumeLimit;
      }
    }
  }
  // The offset is handed over before the scan is ended, so that the host has it when a full
  // segment stops the scan here.
  if (keep_offset) host_.UpdateMaxLogOffset(endpos);
  if (segment_full) _log_suicide(kScanSegmentEnded);
}

// ---- Marks and switches ----

// The held place holders are the newest operations: an undo takes them first.
void LogSyncBackEnd::LogUndo(uint32_t count) {
  if (!state_ || state_->vstore == nullptr) return;
  uint64_t in_store = count;
  if (a_sync_conn_info* connection = state_->conn_info) {
    // The blob record gets the full count, because LogAdjustUndo registers operations there
    // whether their place holders are held or stored. For the store the count is split: undoing 5
    // with 3 held drops those 3 and undoes 2 in the store.
    connection->undo.Undo(count, host_.GetBlobMgr());
    const uint64_t held = std::min<uint64_t>(connection->held_place_holders, count);
    connection->held_place_holders -= held;
    in_store -= held;
  }
  if (in_store > 0) state_->vstore->undoOperations(static_cast<uint32_t>(in_store));
}

void LogSyncBackEnd::LogAdjustUndo(uint32_t count) {
  if (!state_ || state_->vstore == nullptr) return;
  if (state_->conn_info != nullptr) {
    state_->conn_info->undo.BeginOperations(count);
    // A connection that is not uploaded only counts its place holders, which spares the store
    // entries that may never be needed.
    if (state_->conn_info->disable_sync) return HoldPlaceHolders(*state_, count);
  }
  StoreHeldPlaceHolders(*state_);
  state_->vstore->addPlaceHolders(count);
}

void LogSyncBackEnd::LogTriggerBegin() {
  if (state_ && state_->vstore != nullptr) state_->vstore->triggerBegin();
}

void LogSyncBackEnd::LogTriggerEnd() {
  if (state_ && state_->vstore != nullptr) state_->vstore->triggerEnd();
}

void LogSyncBackEnd::LogResolveBegin() {
  if (!state_ || state_->vstore == nullptr) return;
  // Held place holders go in ahead of the mark, so that it keeps its position among the
  // operations.
  StoreHeldPlaceHolders(*state_);
  state_->vstore->opInit(OP_RESOLVE_BEGIN, 0);
}

void LogSyncBackEnd::LogResolveEnd() {
  if (!state_ || state_->vstore == nullptr) return;
  StoreHeldPlaceHolders(*state_);
  state_->vstore->opInit(OP_RESOLVE_END, 0);
}

// The registration stamp: bit 0 of the status says that bit 24 decides whether the connection's
// operations are uploaded.
void LogSyncBackEnd::LogGenericOp(const a_generic_op_info& info) {
  constexpr uint32_t kStampValid = 1;
  constexpr uint32_t kStampNoSync = 1U << 24;
  if (!state_ || info.op != GOP_CONN_REGISTRATION_STAMP || state_->conn_info == nullptr) return;
  a_sync_conn_info& connection = *state_->conn_info;
  // Both bits are needed: 0x1000001 switches uploading off, while 0x1000000 lacks the valid bit
  // and leaves it on. Each stamp sets the flag anew, so a later one can switch uploading on again.
  connection.disable_sync = (info.number & kStampValid) != 0 && (info.number & kStampNoSync) != 0;
  connection.op = GOP_CONN_REGISTRATION_STAMP;
  try {
    connection.appName = info.texts[0].substr(0, a_sync_conn_info::kMaxStampText);
    connection.connLabel = info.texts[2].substr(0, a_sync_conn_info::kMaxStampText);
  } catch (const std::bad_alloc&) {
    ScanOutOfMemory(*state_, 2 * a_sync_conn_info::kMaxStampText);
  }
}

void LogSyncBackEnd::LogSync(a_pub_id /*pub_id*/, bool enable) {
  // The publication is not looked at: the switch holds for the whole connection.
  if (state_ && state_->conn_info != nullptr) state_->conn_info->disable_sync_del = !enable;
}

void LogSyncBackEnd::LogSyncScriptVersionChange(const an_sv_change_list& changes,
                                                const a_sv_table_list& tables) {
  if (!state_) return;
  switch (host_.ScriptVersionChange(changes, tables, state_->op_offset)) {
    case ScriptVerChangeResult::kGoOn:
      return;
    case ScriptVerChangeResult::kStopHere:
      // The offset moves up to the current operation before the scan ends; the conflict case below
      // ends it without moving the offset.
      host_.UpdateMaxLogOffset(state_->op_offset);
      _log_suicide(kScanScriptVersionChanged);
      return;
    case ScriptVerChangeResult::kConflict:
      _log_suicide(1);
      return;
  }
}

void LogSyncBackEnd::LogSyncTableDefinition(a_log_table& table) {
  TakeDeferredDefinitions();
  ScanDefinitions& definitions = host_.GetSyncInfo();
  // The host is asked to end the upload only if the new definition really changes the table. If
  // either answer is no, or there is no state to hold a deferred table, the definition takes
  // effect at once.
  if (state_ && definitions.RedefinitionChanges(table) &&
      host_.EndUploadBeforeRedefinition(table.tid)) {
    // The rows so far go out under the definition they were packed by; the scan goes on from
    // this record, which takes effect before the next operation.
    state_->deferred_definitions.push_back(table.tid);
    host_.UpdateMaxLogOffset(table.def_pos);
    _log_suicide(kScanTableRedefined);
    return;
  }
  definitions.RedefineTable(table);
}

// Applies the definitions that LogSyncTableDefinition put off. Only the ids were kept, so each
// table is looked up afresh and one that is no longer found is passed over. The caller must make
// sure that there is a state. The list is emptied at the end so that no definition is applied
// twice.
void LogSyncBackEnd::RedefineDeferred() {
  for (const a_table_id tid : state_->deferred_definitions) {
    if (a_log_table* table = state_->operation->LogOpFindTable(tid)) {
      host_.GetSyncInfo().RedefineTable(*table);
    }
  }
  state_->deferred_definitions.clear();
}

}  // namespace admintool::sync
