// The back-end of the synchronization log scan (the table `LogSync`). It turns every scanned
// insert, update and delete of a synchronized table into one upload entry in the connection's store
// (a row entry, or a place holder when the operation is not uploaded, so that undo counts stay
// right), and replays a transaction's entries to the scan's output function when it commits or is
// discarded. upload/entries/upload_entry.h has the entry's form.
//
// The scan ends early with 249 when the committed volume passes the worker's limit and no
// transaction is open, with 246 at a script-version change that the worker accepts, and with 245
// at a new definition of a table whose rows the upload holds under the old one; all are normal
// ends. Lack of memory ends it with 4, a row that cannot be packed with 1.
//
// The object serves one scan at a time, on the scan's thread; the worker and the definitions must
// outlive it.
#pragma once

#include <cstdint>
#include <memory>

#include "log/scanner/log_interface.h"
#include "sync/upload/log_scan/scan_host.h"

namespace admintool::sync {

class LogSyncBackEnd final : public a_log_interface {
 public:
  explicit LogSyncBackEnd(UploadScanHost& host);
  ~LogSyncBackEnd() override;

  bool LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t verify_threshold,
               const UTCollation* collation) override;
  void LogFini() override;
  bool LogScanStop(a_redo_pos commit_pos, bool flush, bool unfinished_checkpoint) override;
  bool LogScanReset(SyncArticleSource* sync_info) override;
  void LogStartup(a_start_info& start) override;
  void LogSetOperationPos(a_redo_pos pos) override;

  void* LogGetConnection() override;
  void LogSetConnection(a_connection_id conn_id, VStore* vstore, void* conn_info) override;
  void LogRelease(bool user_selected, a_redo_pos release_pos) override;

  void LogBeginTransaction(bool conn) override;
  void LogEndTransaction(a_transaction_end action, a_redo_pos endpos, bool keep_offset) override;

  void LogInsert(bool user_selected, a_redo_pos pos) override;
  void LogUpdate(bool move, a_filter_type filter, bool user_selected, a_redo_pos pos) override;
  void LogDelete(bool user_selected, a_redo_pos pos) override;
  void LogUndo(uint32_t count) override;
  void LogAdjustUndo(uint32_t count) override;
  bool LogWantsRowValues() override;

  void LogTriggerBegin() override;
  void LogTriggerEnd() override;
  void LogResolveBegin() override;
  void LogResolveEnd() override;

  void LogGenericOp(const a_generic_op_info& info) override;
  void LogSync(a_pub_id pub_id, bool enable) override;
  void LogSyncScriptVersionChange(const an_sv_change_list& changes,
                                  const a_sv_table_list& tables) override;
  void LogSyncTableDefinition(a_log_table& table) override;

  // The committed volume that counts towards the limit.
  uint32_t CommittedVolume() const;

  struct State;

 private:
  // The definitions that waited for the end of the last upload take effect.
  void TakeDeferredDefinitions();
  void RedefineDeferred();

  UploadScanHost& host_;
  std::unique_ptr<State> state_;  // from LogInit to LogFini
};

// A buffer for a packed row of `size` bytes: a static one of kLogsyncBufferSize bytes when it
// fits, else a new allocation; null when there is no memory. FreeLogsyncBuffer frees only the
// latter. The static buffer serves one thread at a time.
inline constexpr size_t kLogsyncBufferSize = 0x7C00;
uint8_t* GetLogsyncBuffer(size_t size);
void FreeLogsyncBuffer(uint8_t* buffer);

}  // namespace admintool::sync
