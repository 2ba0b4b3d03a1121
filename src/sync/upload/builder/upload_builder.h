// Building the uploads of a synchronization from the transaction log.
//
// The worker drives the log scan (the back-end of log_sync.h) and is its output: every committed
// row operation that the back-end replays is routed here into the merge store of each upload that
// needs it. After the scan the merge stores' table stores are written, table by table in the
// synchronization's table order, as the rows of the table-data command (docs/sync-protocol.md).
// After a synchronization the builder decides whether the next one must scan the log again or
// can go on from the merge stores.
//
// Everything runs on the synchronization worker thread. The owner (the engine) outlives the
// builder; the uploads and the publication index belong to the upload selection.
#pragma once

#include <sqlca.h>
#include <sqlda.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "log/scanner/scanner.h"
#include "sql/option_values.h"
#include "storage/temp/stores/store_admin.h"
#include "sync/local/hooks/hooks.h"
#include "sync/local/options/run_options.h"
#include "sync/upload/entries/upload_entry.h"
#include "sync/upload/log_scan/log_rescan_state.h"
#include "sync/upload/log_scan/scan_host.h"
#include "sync/upload/merge/update_merger.h"
#include "sync/upload/selection/upload_data.h"

namespace admintool {
struct datetime;
}

namespace admintool::sync {

class TableSortBase;

// The merge store of one upload and its table stores, one per table id (the account manager).
class UploadStores final : public UploadScanStore, public TableStores {
 public:
  UploadStores(VAdmin& admin, SyncBlobMgr& blobs, uint32_t estimated_rows);
  ~UploadStores() override;
  UploadStores(const UploadStores&) = delete;
  UploadStores& operator=(const UploadStores&) = delete;

  VStore* FindStore(uint32_t table_id) override;
  // The table's store, made on first use.
  VStore& StoreFor(uint32_t table_id);
  // A new, empty merge store, and no table stores.
  void Recreate(uint32_t estimated_rows);

  UpdateMerger& merge_obj() { return *_merger; }
  const UpdateMerger& merge_obj() const { return *_merger; }
  // Pages of the hash log and of the table stores, in bytes, and the bytes that they deleted.
  void SwappedMemoryUsage(uint64_t& used, uint64_t& deleted) const;

 private:
  void DestroyStores();

  VAdmin& _admin;
  SyncBlobMgr& _blobs;
  std::unique_ptr<UpdateMerger> _merger;
  std::unordered_map<uint32_t, VStore*> _account_man;
};

// The stores of an upload that has them; null otherwise.
UploadStores* StoresOf(const UploadData& upload);

// The caller's status reports around the log scan.
inline constexpr uint32_t kStatusLogScanStarts = 102;
inline constexpr uint32_t kStatusLogScanEnded = 103;

enum scan_stage_enum : uint8_t { NO_SCAN_IN_PROGRESS = 0, SCAN_IN_PROGRESS = 1 };

// The settings of the run that the builder reads.
struct UploadBuildSettings {
  bool transactional_upload = false;
  uint32_t tran_volume_limit = 0;
  uint64_t rescan_threshold = kDefaultRescanThreshold;
  bool strictly_ignore_trigger_ops = false;
  bool non_upload_pubs = false;  // some subscriptions of the remote user are not uploaded now
  bool one_off_sync = false;
  bool download_only = false;
  bool create_download_file = false;
  bool read_download_file = false;
  bool continue_download = false;
  // No segment of the current upload has gone out yet (its tables are not yet described).
  bool first_upload_segment = true;
};

// What the builder asks of the engine.
class UploadBuildOwner {
 public:
  virtual ScanDefinitions& ScanDefs() = 0;
  virtual SyncBlobMgr& BlobMgr() = 0;
  virtual const UploadBuildSettings& BuildSettings() = 0;
  virtual const VerbosityInfo& Verbosity() = 0;

  // The definitions: a subscription of the publication for the remote user (case ignored) or
  // null, and the article of a table or null.
  virtual SyssyncRow* GetSubscription(uint32_t pub_id, const char* remote_user) = 0;
  virtual Article* GetArticle(uint32_t table_id) = 0;

  // The uploads (current first in the run's order) and the publications being uploaded, by id.
  virtual UploadData* CurrentUpload() = 0;
  virtual const std::vector<std::unique_ptr<UploadData>>& Uploads() = 0;
  virtual const std::vector<std::unique_ptr<PubInfo>>& PubIndex() = 0;

  // The caller's progress callback asked to shut down.
  virtual bool ShutdownRequested() = 0;
  // The caller's status callback, when there is one; `data` is its 4-byte argument.
  virtual void ReportStatus(uint32_t status, uint32_t data) = 0;
  // The progress message of the log scan, and the scanner's progress reports.
  virtual void ShowScanProgressMessage() = 0;
  virtual void ScanProgress(a_gui_status status, uint64_t begin_or_where, uint64_t end) = 0;
  // A position beneath which ScanProgress ignores indicator updates, read anew for each; or null.
  virtual const uint64_t* QuietProgressBelow() { return nullptr; }

  // The hooks: a call that fails gives false; the hook mask's bits.
  virtual bool CallHook(Hook hook, std::span<const HookParm> parms) = 0;
  virtual void EnableHooks(uint32_t bits) = 0;
  virtual void DisableHooks(uint32_t bits) = 0;

  // ---- The log scan ----
  virtual const DbsyncStartupCmd& Startup() = 0;
  virtual VAdmin& WorkerVAdmin() = 0;
  virtual a_log_interface& LogBackEnd() = 0;
  virtual SyncArticleSource* ArticleSource() = 0;
  // Connects the local database when it is not connected; `temporary` tells whether this call
  // connected it. False when it cannot be connected.
  virtual bool ConnectLocal(bool& temporary) = 0;
  virtual void DropTemporaryConnection() = 0;
  virtual std::string LocalConnectString() = 0;
  virtual a_redo_pos GetLogConfirmed() = 0;
  virtual uint32_t SubscriptionCount() = 0;
  virtual SyssyncRow* SubscriptionByIndex(uint32_t index) = 0;
  // Whether the server must confirm the progress first, and that check (false: it failed).
  virtual bool NeedCheckLastStatus() = 0;
  virtual bool VerifyProgress() = 0;
  // ---- Scripted uploads (the local database's upload procedures) ----
  virtual const Script* GetScript(uint32_t pub_id, uint32_t table_id, ScriptType type) = 0;
  // The end progress of the scripted upload; false when the hook failed.
  virtual bool CallUploadEndProgressHook(uint64_t& progress, bool download_check) = 0;
  virtual const char* ScriptVersion() = 0;
  // The hook dictionary given to the procedures.
  virtual bool CreateHookDict() = 0;
  virtual void DropHookDict() = 0;
  virtual bool SetHookDictEntry(const std::string& name, const std::string& value) = 0;
  virtual bool SetHookDictProgress(uint64_t progress, const char* bigint_name,
                                   const char* timestamp_name) = 0;
  // The procedure's result set (SyncDB); a row stays valid until the next call.
  virtual bool OpenScriptResultSet(const Script& script, const Article& article, bool update) = 0;
  virtual const SQLDA* NextScriptRow(const Script& script, bool& done) = 0;
  virtual const SQLDA* GetScriptBlobData(uint32_t column, uint32_t offset, short type, void* buffer,
                                         uint32_t length, short* indicator) = 0;
  virtual void CloseScriptResultSet() = 0;

  // Commit recording of the local database, whose position ends the scan when no table is locked.
  virtual bool BeginRecordingCommits(a_redo_pos& pos) = 0;
  // A rescan: the server connection is dropped, the uploads are reset or rebuilt from the
  // definitions (UploadSelection), commit recording stops and the table order is made anew.
  virtual void DisconnectServer() = 0;
  virtual uint16_t ResetUploadInfo() = 0;
  virtual uint16_t RebuildUploads() = 0;
  virtual bool StopRecordingCommits() = 0;
  virtual void DestroyTableSorter() = 0;
  // The table locks (SyncDB::LockTable), and whether a hook procedure exists.
  virtual bool LockTable(const char* table, const char* owner, a_table_lock_mode mode,
                         bool drop_connections, bool suppress_messages) = 0;
  virtual bool HookExists(const char* name) = 0;
  virtual ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& changes,
                                                    const a_sv_table_list& tables,
                                                    a_redo_pos offset) = 0;

  // The table order of the synchronization, and the table-data command's payload.
  virtual TableSortBase& TableSorter() = 0;
  virtual bool WriteTableData(ByteView bytes) = 0;

  // The rescan decision: what the schedule says (SyncBaseSchedule), and the log-rescan hook, whose
  // `rescan` is its "rescan" entry read as "TRUE" (case ignored); false when the call failed.
  virtual bool ScheduleListEmpty() = 0;
  virtual bool ScheduleHovering() = 0;
  virtual bool ScheduleDoneAfterThisSync() = 0;
  virtual bool CallLogRescanHook(uint64_t discarded_bytes, bool& rescan) = 0;

 protected:
  ~UploadBuildOwner() = default;
};

// Gathers the pieces of a continued entry: the first allocation is the piece and a step of 1024
// bytes; when full it grows to what is needed and a step that doubles up to 65,536.
class UploadDataAccumulator {
 public:
  // False without memory.
  bool Append(ByteView piece);
  void Empty() { _used = 0; }
  void Free();
  ByteView Data() const { return {_buffer.get(), _used}; }

 private:
  std::unique_ptr<uint8_t[]> _buffer;
  size_t _used = 0;
  size_t _allocated = 0;
  size_t _step = 1024;
};

class UploadBuilder final : public UploadScanHost {
 public:
  explicit UploadBuilder(UploadBuildOwner& owner) : _owner(owner) {}
  UploadBuilder(const UploadBuilder&) = delete;
  UploadBuilder& operator=(const UploadBuilder&) = delete;

  // ---- Queries of the back-end ----
  ScanDefinitions& GetSyncInfo() override { return _owner.ScanDefs(); }
  SyncBlobMgr& GetBlobMgr() override { return _owner.BlobMgr(); }
  uint32_t GetTranVolumeLimit() override;
  bool IncludePubOps(a_pub_id pub_id) override;
  bool IsPubBeingUploaded(a_pub_id pub_id) override { return FindPubInfo(pub_id) != nullptr; }
  bool StrictlyIgnoreTriggerOps() override;
  void SetIgnoreOp(bool ignore) override { _ignoreOp = ignore; }
  void ResetOpAppliedFlag() override { _op_applied_to_cur_upld = false; }
  bool OpWasApplied() override { return _op_applied_to_cur_upld; }
  void UpdateMaxLogOffset(a_redo_pos offset) override;
  bool EndUploadBeforeRedefinition(a_table_id table) override;
  ScriptVerChangeResult ScriptVersionChange(const an_sv_change_list& changes,
                                            const a_sv_table_list& tables,
                                            a_redo_pos offset) override {
    return _owner.ScriptVersionChange(changes, tables, offset);
  }

  // The requested start of a publication being uploaded by the current upload; none otherwise.
  a_redo_pos GetStartOffset(uint32_t pub_id);

  // ---- The scan's output ----
  // Takes one replayed piece. A piece that cannot be taken (a shutdown request, no memory, a
  // damaged entry) marks the replay failed, and the scan's yield callback then stops the scan;
  // the poll fails on the mark, also when the failed piece was the last the scan replayed. Only
  // the end record's result can fail: that of a failed log-scan end hook fails the flush.
  int OrderTables(a_output_data& piece);
  bool ReplayFailed() const { return _replayFailed; }
  // Routes one whole entry of the table into the uploads that need it.
  void processOperation(const ScanEntry& entry, uint32_t table_id, a_redo_pos commit_offset);

  // One bit per upload, cleared for every publication group.
  void allocOpAppliedVector(uint32_t upload_count);

  // ---- The log scan ----
  // The scan description; once per run.
  void initScanLogInfo(a_scan_log& scan);
  // One log-scan stage of a synchronization: 0 or an error code.
  int syncUpload(a_redo_pos start, a_redo_pos stop, bool hovering, bool first_poll, bool retry);
  // Opens the scan when none is open and polls it. `disable_hover` (may be null) is set when the
  // poll ended at a partial point.
  int ScanLogPoll(a_redo_pos start, a_redo_pos stop, bool hovering, bool reloaded, bool first_poll,
                  bool* disable_hover, bool ignore_progress_errors);
  int syncScanLogInit(a_redo_pos start);
  short syncScanLogFini(bool dump, short code);
  // Where the scan must start for the current upload; with a range text its two ends.
  void getLogScanOffsets(const char* range, a_redo_pos& start, a_redo_pos& end);
  bool ScanOpen() const { return _rinfo != nullptr; }
  // Tells the open scan how far the log may be truncated for synchronization.
  void SetTruncation(a_redo_pos position) {
    if (_rinfo) DBScanLogSetTrunc(*_rinfo, TruncationKind::kSynchronization, position);
  }

  // ---- Table locks ----
  // Locks every synchronized table of the current upload in the mode; TL_UNKNOWN (no lock option)
  // is share mode when the upload has scripted publications or a schema-upgrade hook exists, and
  // no lock otherwise. A failed first attempt is repeated with messages; its result counts.
  bool lockTables(a_table_lock_mode mode, bool drop_connections);
  bool doLockTables(a_table_lock_mode mode, bool drop_connections, bool suppress_messages);
  a_table_lock_mode MinTableLock() const { return _minTableLock; }
  a_table_lock_mode MaxTableLock() const { return _maxTableLock; }

  // ---- After the synchronization ----
  // Whether the next synchronization must scan the log again from the start. `code` is the
  // synchronization's result; `committed` whether its upload was committed by the server.
  bool isRescanRequired(int code, bool restart, bool committed);
  // Drops what the current upload sent from its merge stores, as after an incremental segment.
  void removeUploadedOps();
  // After the server committed a partial upload (what came before a change of script version, or
  // before a table's new definition): its rows leave the merge stores and the upload is a normal
  // one again, whose scan goes on from where it stopped.
  void partialUploadCommitted();
  // Once the current upload's rows went out: the other uploads of its remote user forget the
  // rows it sent, which the server now has from that user.
  void dropSentFromOtherUploads();
  void getSwappedMemoryUsage(uint64_t& used, uint64_t& deleted) const;
  // Ready for the log to be scanned again: 0, or the code of a failure.
  int prepareForLogRescan();
  // The uploads built anew for a scan from the start; 0 or the exit code of the rebuild.
  uint16_t RescanLog();
  // Every upload whose merge store holds nothing to upload gets a new, empty one.
  void recreateEmptyMergeObjs();

  // ---- The table data ----
  // Writes the log-scan rows of every table in the table order; the counts are for the whole
  // upload. 1, or 0 when the output failed or a shutdown was requested.
  int dumpLogScannedOperations(uint32_t& inserts, uint32_t& updates, uint32_t& deletes);
  // One replayed piece of a table store. It always takes the piece (the store's replay treats
  // anything else as fatal); a failure shows in OutputFailed and ShutdownReq.
  int SyncOutputToTCPIP(a_output_data& piece);
  // One row from a table store, or a scripted row with the result set's row `sqlda`. False when a
  // write failed or a shutdown was requested.
  bool writeUploadRow(ByteView row, const SQLDA* sqlda = nullptr);

  // ---- Scripted uploads ----
  // Runs the upload procedures of every table of the current upload; 1, or 0 on a failure.
  int dumpScriptGeneratedOperations(uint32_t& inserts, uint32_t& updates, uint32_t& deletes);
  bool dumpAnOpType(const Article& article, const UploadData& upload, const UploadPub& pub,
                    uint64_t end_progress, ScriptType type, bool download_check);
  // Packs the result set's row into ScriptRow() (the image form of the upload entries, with the
  // result-set column of each long value for a handle). False for a rejected row.
  bool packRow(const Article& article, uint8_t opcode, const SQLDA& sqlda, rp_length bit_bytes,
               bool download_check);
  ByteView ScriptRow() const { return _scriptRow; }
  bool PackValList(rp_store_info& store, const Article& article, const SQLDA& sqlda,
                   uint32_t& blob_count, std::vector<uint32_t>* handles, uint32_t first_column);
  static bool encodeSQLDAValue(rp_store_info& store, const Column& column,
                               const SQLDA_VARIABLE& var);
  static bool checkForInvalidColValues(const SQLDA& sqlda, const Article& article, uint8_t opcode);
  // The whole long value of the result set's column, in chunks; false when it cannot be.
  bool writeSQLDABlobBytes(const SQLDA& sqlda, uint32_t column);
  static void sqlDateTimeToDateTime(datetime& to, const SQLDATETIME& from);

  // ---- Row-value verbosity ----
  // Prints the row's values in upload order, then its long values.
  void logUploadRow(const ImageView& first, const ImageView* second, const SQLDA* sqlda);
  // One value of the packed row; false when the row is damaged.
  bool LogUploadValue(rp_retrieve_info& info, const Column& column, uint32_t& blob_number);
  // A text or byte-string value.
  bool LogUploadBytes(rp_retrieve_info& info, const Column& column);
  void printBlobInfo(const ImageView& image, const SQLDA* sqlda);
  static void printBlobData(ByteView bytes, uint32_t number, uint64_t size);
  static std::string FormatUUID(const uint8_t (&bytes)[16]);
  // Copies `source` into `destination` of `room` bytes with every zero byte as "\x00", as far
  // as it fits with the terminator; gives the characters written and in `read` the bytes taken.
  static size_t ExpandNullChars(char* destination, const uint8_t* source, size_t room,
                                size_t length, size_t& read);
  // The bytes as chunks of at most 65,535 bytes behind a 2-byte big-endian length; gives the
  // bytes written. The zero length that ends a value is written by the caller.
  size_t writeBlobBytes(ByteView bytes);

  // ---- State ----
  bool IncrementalUploading() const { return _incremental_uploading; }
  void SetIncrementalUploading(bool on) { _incremental_uploading = on; }
  void ClearCompleteRescan() { _completeRescan = false; }
  scan_stage_enum ScanStage() const { return _scan_stage; }
  LogRescanState LogScanState() const { return _logscan_state; }
  void SetLogScanState(LogRescanState state) { _logscan_state = state; }
  void SetDumpData(bool on) { _dump_data = on; }
  bool OutputFailed() const { return _outputFailed; }
  void SetOutputFailed() { _outputFailed = true; }
  void ClearOutputFailed() { _outputFailed = false; }
  bool ShutdownReq() const { return _shutdownReq; }
  bool IgnoreOp() const { return _ignoreOp; }
  uint32_t OperationCount() const { return _operation_cnt; }

 private:
  PubInfo* FindPubInfo(uint32_t pub_id) const;
  bool opAlreadySent(const ScanEntry& entry, const UploadData& upload, a_redo_pos commit_offset);
  // Whether the upload still needs the publication's operation.
  static bool OpNeedsProcessing(const UploadData& upload, uint32_t pub_id, a_redo_pos op_offset,
                                a_redo_pos commit_offset);
  void addToUploadStreams(uint32_t table_id, uint8_t code, const ScanEntry& entry,
                          const PubInfo& pub, const MergeKeyShape& shape, BlobRefCounts& counts,
                          a_redo_pos commit_offset);
  bool Write(ByteView bytes);
  bool WriteByte(uint8_t byte) { return Write(ByteView(&byte, 1)); }
  bool WriteImageBlobs(const ImageView& image, const SQLDA* sqlda);
  void ReportShutdown();
  // The accumulator could not hold the bytes of an entry.
  static void ReportNoMemory(size_t bytes);

  bool CallLogScanEnd(const std::string& offset);
  std::vector<HookParm> RetryParm() const;
  void SetRequestedRanges(bool hovering);

  UploadBuildOwner& _owner;
  a_scan_log* _sinfo = nullptr;
  ScanHandle _rinfo;
  scan_stage_enum _scan_stage = NO_SCAN_IN_PROGRESS;
  bool _activeLogScan = false;
  bool _inLogScan = false;     // the log-scan end hook is still to be called
  bool _replayFailed = false;  // the scan's output failed: the scan stops
  a_table_lock_mode _maxTableLock = TL_OFF;
  a_table_lock_mode _minTableLock = TL_OFF;

  std::vector<uint8_t> _op_applied_vector;
  bool _op_applied_to_cur_upld = false;
  bool _ignoreOp = false;
  UploadDataAccumulator _data_buffer;
  ScanEntry entry_;      // the replayed entry being routed
  MergeKeyShape shape_;  // its table's key
  bool _incremental_uploading = false;
  bool _completeRescan = false;
  bool _dump_data = false;
  LogRescanState _logscan_state = LRESCAN_NONE;

  // While the table data is written.
  const Article* _art = nullptr;
  uint32_t _insert_cnt = 0, _update_cnt = 0, _delete_cnt = 0;
  uint32_t _operation_cnt = 0;
  bool _outputFailed = false;
  bool _shutdownReq = false;
  std::vector<uint8_t> _scriptRow;
  std::vector<uint8_t> _scriptBlobBuf;
  std::vector<uint8_t> _logValue;
};

}  // namespace admintool::sync
