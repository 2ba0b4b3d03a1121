// The routing of replayed log operations into the merge stores of the uploads, and the rescan
// decision after a synchronization.
#include "sync/upload/builder/upload_builder.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "messages/sync.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/upload/log_scan/sync_info_definitions.h"
#include "sync/upload/merge/merge_key.h"

namespace admintool::sync {

// ---- The stores of one upload ----

UploadStores::UploadStores(VAdmin& admin, SyncBlobMgr& blobs, uint32_t estimated_rows)
    : _admin(admin),
      _blobs(blobs),
      _merger(std::make_unique<UpdateMerger>(admin.fileManager(), blobs, estimated_rows)) {}

// The map holds plain pointers to stores that the VAdmin made, so they must be handed back to it
// here; dropping the map alone would leave them allocated.
UploadStores::~UploadStores() { DestroyStores(); }

// Gives null for a table without a store and never makes one, unlike StoreFor.
VStore* UploadStores::FindStore(uint32_t table_id) {
  const auto found = _account_man.find(table_id);
  return found == _account_man.end() ? nullptr : found->second;
}

VStore& UploadStores::StoreFor(uint32_t table_id) {
  // The reference is into the map itself: a new id gets a null slot, which the next line fills, so
  // one lookup serves both cases.
  VStore*& store = _account_man[table_id];
  if (store == nullptr) store = _admin.create(TC_TRAN_PAGE);
  return *store;
}

void UploadStores::Recreate(uint32_t estimated_rows) {
  _merger.reset();
  DestroyStores();
  _merger = std::make_unique<UpdateMerger>(_admin.fileManager(), _blobs, estimated_rows);
}

void UploadStores::DestroyStores() {
  for (const auto& [id, store] : _account_man) _admin.destroy(store);
  _account_man.clear();
}

// Adds to the arguments without clearing them, so that the totals of several uploads can be
// summed; getSwappedMemoryUsage sets them to zero first.
void UploadStores::SwappedMemoryUsage(uint64_t& used, uint64_t& deleted) const {
  used += uint64_t{kTempPageSize} * _merger->HashPages();
  deleted += _merger->HashDeletedBytes();
  for (const auto& [id, store] : _account_man) {
    used += uint64_t{kTempPageSize} * store->numPages();
    deleted += store->getDeletedBytes();
  }
}

UploadStores* StoresOf(const UploadData& upload) {
  // The cast gives null both when the upload has no scan store and when its store is of another
  // type, so callers need only the one test.
  return dynamic_cast<UploadStores*>(upload.scan_store.get());
}

// ---- The accumulator ----

bool UploadDataAccumulator::Append(ByteView piece) {
  if (_used + piece.size() > _allocated) {
    // The step is used before it doubles. A first piece of 300 bytes allocates 1324; a second of
    // 2000 needs 2300, so it allocates 3324 and leaves the step at 2048 for the next growth.
    size_t wanted = _allocated == 0 ? piece.size() + _step : _used + piece.size() + _step;
    if (_allocated != 0 && _step < 65536) _step *= 2;
    auto grown = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[wanted]);
    // The old buffer and its length are still intact here, which lets the caller report how many
    // bytes the entry had reached.
    if (!grown) return false;
    if (_used != 0) std::memcpy(grown.get(), _buffer.get(), _used);
    _buffer = std::move(grown);
    _allocated = wanted;
  }
  if (!piece.empty()) std::memcpy(_buffer.get() + _used, piece.data(), piece.size());
  _used += piece.size();
  return true;
}

// Unlike Empty, which keeps the memory for the next entry, this gives it back and starts the
// growth step over.
void UploadDataAccumulator::Free() {
  _buffer.reset();
  _used = _allocated = 0;
  _step = 1024;
}

// ---- Queries of the back-end ----

uint32_t UploadBuilder::GetTranVolumeLimit() {
  const UploadBuildSettings& settings = _owner.BuildSettings();
  return settings.transactional_upload ? 1 : settings.tran_volume_limit;
}

bool UploadBuilder::StrictlyIgnoreTriggerOps() {
  return _owner.BuildSettings().strictly_ignore_trigger_ops;
}

// With non_upload_pubs set, a publication counts only if the current upload's user has a
// subscription to it that is not download-only; without a current upload none does.
bool UploadBuilder::IncludePubOps(a_pub_id pub_id) {
  if (!_owner.BuildSettings().non_upload_pubs) return true;
  const UploadData* current = _owner.CurrentUpload();
  if (current == nullptr) return false;
  const SyssyncRow* sub = _owner.GetSubscription(pub_id, current->GetTVUser());
  return sub != nullptr && sub->_syncType != ST_DNLD_ONLY;
}

// A binary search, so the publication index must stay sorted by ascending pub_id. It stops at the
// first id not below the wanted one, hence the equality test: with ids 2, 5 and 9, a search for 6
// stops at 9 and gives null.
PubInfo* UploadBuilder::FindPubInfo(uint32_t pub_id) const {
  const auto& index = _owner.PubIndex();
  const auto found = std::lower_bound(
      index.begin(), index.end(), pub_id,
      [](const std::unique_ptr<PubInfo>& pub, uint32_t id) { return pub->pub_id < id; });
  return found == index.end() || (*found)->pub_id != pub_id ? nullptr : found->get();
}

namespace {

// The upload's own part of a publication, or null.
const UploadPub* FindUploadPub(const UploadData& upload, uint32_t pub_id) {
  for (uint32_t n = 0; n < upload.GetPubInfoCnt(); ++n) {
    const UploadPub* pub = upload.GetUploadPub(n);
    if (pub->pub->pub_id == pub_id) return pub;
  }
  return nullptr;
}

bool IsRowCode(uint8_t code) {
  return code == kGroupInsert || code == kGroupDelete || code == kGroupUpdate;
}

bool IsSubsetCode(uint8_t code) {
  return code == kGroupSubsetInsert || code == kGroupSubsetUpdate || code == kGroupSubsetDelete;
}

}  // namespace

void UploadBuilder::UpdateMaxLogOffset(a_redo_pos offset) {
  // A transaction whose replay failed was not taken: the offset stays before it.
  if (_replayFailed) return;
  for (const auto& upload : _owner.Uploads()) {
    const UploadPub* first = upload->GetUploadPub(0);
    // Only the first publication's end offset bounds the upload. With an end of 500 and a maximum
    // of 300, offset 400 raises the maximum, while 200 and 600 change nothing.
    if (first == nullptr || offset > first->requested_end_offset) continue;
    if (upload->max_log_offset == kNoRedoPos || offset > upload->max_log_offset) {
      upload->max_log_offset = offset;
    }
  }
}

// The result kNoRedoPos has three causes: no current upload, a publication outside it, or a
// publication with no requested start.
a_redo_pos UploadBuilder::GetStartOffset(uint32_t pub_id) {
  const UploadData* current = _owner.CurrentUpload();
  const UploadPub* pub = current == nullptr ? nullptr : FindUploadPub(*current, pub_id);
  return pub == nullptr ? kNoRedoPos : pub->requested_start_offset;
}

void UploadBuilder::allocOpAppliedVector(uint32_t upload_count) {
  // Rounds up to whole bytes: 9 uploads take 2. addToUploadStreams skips an upload whose bit lies
  // beyond the vector, so this must cover the highest bit_index in use.
  _op_applied_vector.assign((upload_count + 7) / 8, 0);
}

// ---- The scan's output ----

void UploadBuilder::ReportShutdown() {
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncStopRequested, 1139);
  _shutdownReq = true;
}

void UploadBuilder::ReportNoMemory(size_t bytes) {
  constexpr uint32_t kNoMemoryNumber = 1418;
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncNoMemory, kNoMemoryNumber, bytes);
}

int UploadBuilder::OrderTables(a_output_data& piece) {
  // The full length means that the piece was taken; the one failing result below is one less than
  // this.
  const int taken = static_cast<int>(piece.length);
  if (piece.op_type == OP_FINI) {
    _data_buffer.Free();
    const UploadData* current = _owner.CurrentUpload();
    const UploadStores* stores = current == nullptr ? nullptr : StoresOf(*current);
    // The flag is only ever raised here, so that a later end record cannot lower it. RescanLog or
    // ClearCompleteRescan takes it back.
    if (stores != nullptr && stores->merge_obj().CompleteRescanAfterUpload()) {
      _completeRescan = true;
    }
    // The end record comes at the stop and again when the scan is closed: the end of the log scan
    // is reported once.
    if (_dump_data && _inLogScan) {
      // Cleared before the hook is called, so a second end record finds nothing left to report
      // even if the hook fails.
      _inLogScan = false;
      _owner.ReportStatus(kStatusLogScanEnded, 0);
      const bool ended =
          CallLogScanEnd(RedoPosToString(current == nullptr ? 0 : current->max_log_offset));
      _owner.DisableHooks(hook_bit::kLogscanEnd);
      if (!ended) return taken - 1;
    }
    return taken;
  }
  // A store's replay treats a failed piece as fatal: after a failure the rest is passed over and
  // the scan's yield callback stops the scan.
  if (piece.op_type != OP_NORMAL || _replayFailed) return taken;
  if (_owner.ShutdownRequested()) {
    ReportShutdown();
    _replayFailed = true;
    return taken;
  }
  const ByteView bytes = AsBytes(piece.text());
  // A piece that continues nothing starts a new entry, so leftovers of an earlier one must go. An
  // entry in three pieces arrives as is_continued, then both flags, then was_continued alone.
  if (!piece.was_continued) _data_buffer.Empty();
  if (piece.was_continued || piece.is_continued) {
    if (!_data_buffer.Append(bytes)) {
      ReportNoMemory(_data_buffer.Data().size() + bytes.size());
      _replayFailed = true;
      return taken;
    }
  }
  if (piece.is_continued) return taken;
  // An entry that came in one piece is parsed where it lies; only a continued one was copied into
  // the buffer.
  const ByteView whole = piece.was_continued ? _data_buffer.Data() : bytes;
  if (!ParseScanEntry(whole, entry_)) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncBadUploadEntry, 1051, piece.id);
    _replayFailed = true;
    return taken;
  }
  // The table id keeps all its 32 bits: a table above 65535 is no other table.
  processOperation(entry_, piece.id, piece.commit_pos);
  // Must follow the routing: OpNeedsProcessing takes an operation of the last commit only if its
  // offset is above last_op_offset, and would otherwise reject this very entry.
  for (const auto& upload : _owner.Uploads()) upload->last_op_offset = entry_.op_offset;
  _data_buffer.Empty();
  return taken;
}

// One publication is enough: if the upload's user has a log-scan subscription whose progress is
// 800, an operation committed at 750 counts as sent for the whole upload, whichever group named
// that publication.
bool UploadBuilder::opAlreadySent(const ScanEntry& entry, const UploadData& upload,
                                  a_redo_pos commit_offset) {
  for (const PublicationGroup& group : entry.groups) {
    if (!IsRowCode(group.code) && group.code != kGroupNotUploaded) continue;
    for (const uint32_t id : group.pub_ids) {
      const SyssyncRow* sub = _owner.GetSubscription(id, upload.GetTVUser());
      if (sub != nullptr && sub->_syncType == ST_LOGSCAN && sub->_progress != kNoRedoPos &&
          sub->_progress >= commit_offset) {
        return true;
      }
    }
  }
  return false;
}

bool UploadBuilder::OpNeedsProcessing(const UploadData& upload, uint32_t pub_id,
                                      a_redo_pos op_offset, a_redo_pos commit_offset) {
  const UploadPub* pub = FindUploadPub(upload, pub_id);
  if (pub == nullptr) return false;
  const a_redo_pos start =
      pub->requested_start_offset == kNoRedoPos ? 0 : pub->requested_start_offset;
  // The range excludes its start and includes its end: for 100 to 500, a commit at 100 is left out
  // and one at 500 is taken.
  if (commit_offset <= start || commit_offset > pub->requested_end_offset) return false;
  const a_redo_pos taken = upload.max_log_offset == kNoRedoPos ? 0 : upload.max_log_offset;
  if (commit_offset > taken) return true;
  const a_redo_pos last = upload.last_op_offset == kNoRedoPos ? 0 : upload.last_op_offset;
  // At the commit already reached, the operation offset decides. With max_log_offset 300 and
  // last_op_offset 40, commit 300 is taken for operation 41 but not for 40, so polling again does
  // not add an operation twice.
  return commit_offset == taken && op_offset > last;
}

void UploadBuilder::processOperation(const ScanEntry& entry, uint32_t table_id,
                                     a_redo_pos commit_offset) {
  BlobRefCounts counts;
  const Article* article = _ignoreOp ? nullptr : _owner.GetArticle(table_id);
  if (article != nullptr) {
    MergeKeyShapeOf(*article, shape_);
    for (const PublicationGroup& group : entry.groups) {
      if (group.code == kGroupNotUploaded) continue;
      // The bits hold for one group only: two publications of a group cannot give an upload the
      // entry twice, but another group may route it there again.
      std::fill(_op_applied_vector.begin(), _op_applied_vector.end(), 0);
      for (const uint32_t id : group.pub_ids) {
        const PubInfo* pub = FindPubInfo(id);
        if (pub == nullptr) continue;
        addToUploadStreams(table_id, group.code, entry, *pub, shape_, counts, commit_offset);
      }
    }
  }
  // Runs for ignored operations and tables without an article too. It must stay after the loops,
  // because counts is complete only when every upload has been offered the entry.
  UpdateMerger::RefBlobs(_owner.BlobMgr(), entry.images, counts.pre - 1, counts.post - 1);
}

void UploadBuilder::addToUploadStreams(uint32_t table_id, uint8_t code, const ScanEntry& entry,
                                       const PubInfo& pub, const MergeKeyShape& shape,
                                       BlobRefCounts& counts, a_redo_pos commit_offset) {
  const UploadData* current = _owner.CurrentUpload();
  for (UploadData* upload : pub.upload_data) {
    if (!upload->hasLogScanPub || upload->bit_index / 8 >= _op_applied_vector.size()) continue;
    uint8_t& bits = _op_applied_vector[upload->bit_index / 8];
    // An upload with bit_index 10 uses bit 2 of byte 1, the mask 4.
    const auto bit = static_cast<uint8_t>(1u << (upload->bit_index % 8));
    if ((bits & bit) != 0) continue;
    // Each upload has its own remote user, subscription and range.
    const bool sent = opAlreadySent(entry, *upload, commit_offset);
    const uint8_t routed = sent ? uint8_t{kGroupAlreadySent} : code;
    // Subset operations skip the range test. An operation already sent has lost its subset code by
    // now, so it is tested like a row operation.
    if (!IsSubsetCode(routed) &&
        !OpNeedsProcessing(*upload, pub.pub_id, entry.op_offset, commit_offset)) {
      continue;
    }
    UploadStores* stores = StoresOf(*upload);
    if (stores == nullptr) continue;
    // Set only once the tests are passed, so an upload that refused the operation under one
    // publication's range can still take it under another of the same group.
    bits |= bit;
    VStore& store = stores->StoreFor(table_id);
    if (upload == current) _op_applied_to_cur_upld = true;
    stores->merge_obj().AddUpdate(&store, entry.images, routed, shape, counts,
                                  (entry.flags & kEntryTriggerFlag) != 0);
  }
}

// ---- The rescan decision ----

void UploadBuilder::getSwappedMemoryUsage(uint64_t& used, uint64_t& deleted) const {
  used = deleted = 0;
  for (const auto& upload : _owner.Uploads()) {
    if (const UploadStores* stores = StoresOf(*upload)) stores->SwappedMemoryUsage(used, deleted);
  }
}

void UploadBuilder::recreateEmptyMergeObjs() {
  for (const auto& upload : _owner.Uploads()) {
    UploadStores* stores = StoresOf(*upload);
    // A store without active operations may still hold pages and deleted bytes; replacing it frees
    // them, and they no longer count towards the rescan threshold.
    if (stores != nullptr && stores->merge_obj().ActiveOps() == 0) {
      stores->Recreate(upload->estRowCnt);
    }
  }
}

// Only the current upload loses operations, but the stores of all uploads are then checked for
// emptiness.
void UploadBuilder::removeUploadedOps() {
  UploadData* current = _owner.CurrentUpload();
  if (UploadStores* stores = current == nullptr ? nullptr : StoresOf(*current)) {
    stores->merge_obj().RemoveUploadedOps(*stores);
  }
  recreateEmptyMergeObjs();
}

void UploadBuilder::partialUploadCommitted() {
  removeUploadedOps();
  if (UploadData* current = _owner.CurrentUpload()) {
    // Back to normal, the upload no longer makes isRescanRequired demand a rescan for being
    // partial.
    current->upldType = UPT_NORMAL;
    current->partial_at_definition = false;
  }
}

// The order of the tests matters: an incremental segment that ended well is settled first, then an
// empty schedule rules out a rescan, and only then can a partial upload force one.
bool UploadBuilder::isRescanRequired(int code, bool restart, bool committed) {
  UploadData* current = _owner.CurrentUpload();
  if (_incremental_uploading && code == 0 && !_completeRescan) {
    removeUploadedOps();
    return false;
  }
  if (_owner.ScheduleListEmpty()) return false;
  if (current != nullptr && current->upldType == UPT_PARTIAL) return true;
  if (_owner.BuildSettings().one_off_sync) return false;
  if (!_owner.ScheduleHovering() || (code != 0 && code != kScanSegmentEnded) || _completeRescan) {
    return true;
  }
  if (_owner.ScheduleDoneAfterThisSync() && !restart) return true;
  // Only what the server committed may leave the merge stores: after an upload that was not
  // committed (download-only, aborted) the pending operations are still owed. They stay, and the
  // log is scanned again whatever the hook answers; the hook is still told of the stores.
  if (committed) removeUploadedOps();
  uint64_t used = 0, deleted = 0;
  // Measured after the removal above, so the threshold and the hook see what the stores hold now.
  getSwappedMemoryUsage(used, deleted);
  if (_owner.Verbosity().min) {
    SyncOutput::OutputMsgByID(DMT_MSG, 1102, msg::kSyncDiscardedStorage, deleted);
  }
  for (const auto& upload : _owner.Uploads()) {
    if (upload.get() != current && upload->upldType != UPT_NORMAL) return true;
  }
  if (deleted >= _owner.BuildSettings().rescan_threshold) return true;
  bool rescan = false;
  const bool asked = _owner.CallLogRescanHook(deleted, rescan);
  // After a committed upload, a hook call that failed counts as no request for a rescan.
  return !committed || (asked && rescan);
}

int UploadBuilder::prepareForLogRescan() {
  _owner.DisconnectServer();
  const UploadData* current = _owner.CurrentUpload();
  if (current != nullptr && current->hasLogScanPub && _rinfo) {
    const short closed = syncScanLogFini(false, 0);
    if (closed != 0) {
      // The state is set on this failure path as well, so a rescan counts as in progress even
      // though the scan did not close properly.
      _logscan_state = LRESCAN_IN_PROGRESS;
      return closed;
    }
  }
  _owner.ResetUploadInfo();
  _logscan_state = LRESCAN_IN_PROGRESS;
  if (!_owner.StopRecordingCommits()) return 1;
  SyncOutput::OutputMsgByID(DMT_LOG, 1048, msg::kSyncCommitRecordingStopped);
  return 0;
}

uint16_t UploadBuilder::RescanLog() {
  if (_owner.Verbosity().min) SyncOutput::OutputMsgByID(DMT_MSG, 1220, msg::kSyncLogRescan);
  // prepareForLogRescan closes the scan only when the current upload has a log-scan publication;
  // one that is still open is closed here.
  if (_rinfo) syncScanLogFini(false, 0);
  // Must come after the close, whose end record can raise the flag again through OrderTables.
  _completeRescan = false;
  const uint16_t rebuilt = _owner.RebuildUploads();
  _owner.DestroyTableSorter();
  return rebuilt;
}

}  // namespace admintool::sync
