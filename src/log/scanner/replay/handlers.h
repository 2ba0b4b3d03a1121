// The handlers of the log's records. Each reads the body of the record whose header has just been
// read, and tells the back-end of it.
//
// A read that meets the end of the log leaves the handler, and the record is tried again by a later
// poll. So a handler reads all of its record before it changes anything.
#pragma once

#include "log/scanner/records/row_skip.h"
#include "log/scanner/scan_state.h"

namespace admintool::replay {

// Definitions.
void DefineTable(a_readlog_info& scan);
void ReplicateTable(a_readlog_info& scan);
void DefineProcedure(a_readlog_info& scan);
void DefineClass(a_readlog_info& scan);
void InstallClass(a_readlog_info& scan);
void Replay(a_readlog_info& scan);

// Rows, and what brackets them.
void Insert(a_readlog_info& scan);
void Delete(a_readlog_info& scan);
void Update(a_readlog_info& scan);
void UpdateAllColumns(a_readlog_info& scan);
void UnfilteredUpdate(a_readlog_info& scan);
void UpdateWideTable(a_readlog_info& scan);
void UnfilteredUpdateWideTable(a_readlog_info& scan);
void Move(a_readlog_info& scan);
void Conflict(a_readlog_info& scan);
void Undo(a_readlog_info& scan);
void AdjustUndo(a_readlog_info& scan);
void CallBegin(a_readlog_info& scan);
void BeginLoadTable(a_readlog_info& scan);
void BeginRefresh(a_readlog_info& scan);
void EndRefresh(a_readlog_info& scan);

// The server, its connections and their transactions.
void Startup(a_readlog_info& scan);
void StartupAfterRename(a_readlog_info& scan);
void Shutdown(a_readlog_info& scan);
void Checkpoint(a_readlog_info& scan);
void StartCheckpoint(a_readlog_info& scan);
void FinishCheckpoint(a_readlog_info& scan);
void Connect(a_readlog_info& scan);
void Release(a_readlog_info& scan);
void User(a_readlog_info& scan);
void BeginTransaction(a_readlog_info& scan);
void ContinueTransaction(a_readlog_info& scan);
void Commit(a_readlog_info& scan);
void CommitWithExtraBytes(a_readlog_info& scan);
void Rollback(a_readlog_info& scan);
void Text(a_readlog_info& scan);
void TextWithoutCommit(a_readlog_info& scan);
void SkipPrepare(a_readlog_info& scan);
void SkipSequenceValue(a_readlog_info& scan);

// Replication and synchronization.
void FilterUser(a_readlog_info& scan);
void PassthroughUser(a_readlog_info& scan);
void Subscription(a_readlog_info& scan);
void PassthroughSubscription(a_readlog_info& scan);
void Remote(a_readlog_info& scan);
void Synchronization(a_readlog_info& scan);
void GenericOperation(a_readlog_info& scan);
void ScriptVersions(a_readlog_info& scan);

void Audit(a_readlog_info& scan);

// Inserts of the table and connection of the record before them, the bulk of a long transaction,
// replayed with fewer steps than a header and Insert take, but as they would replay them. What the
// steps rest on is worked out at the first insert of a run, and kept until Forget; so Forget must
// be called for every other record before it is replayed, since that may switch the connection or
// define the table again.
class InsertRun {
 public:
  explicit InsertRun(a_readlog_info& scan) : scan_(scan) {}

  // Replays the record, header and all, if it is such an insert; otherwise, and in a trace or a
  // trial, it reads and changes nothing and gives false.
  bool TakeRecord();

  void Forget() { table_ = nullptr; }

 private:
  bool Begin();

  a_readlog_info& scan_;
  a_log_table* table_ = nullptr;  // of the run, while there is one
  RowShapes row_;                 // of its rows
  uint32_t reported_ = 0;         // the scan's ReportedLength
};

}  // namespace admintool::replay
