// Rows, the records that take them back, and the calls and refreshes that bracket them.
#include <string>

#include "log/scanner/records/definitions.h"
#include "log/scanner/records/rows.h"
#include "log/scanner/records/values.h"
#include "log/scanner/replay/handlers.h"

namespace admintool::replay {
namespace {

// A back-end stores an entry for each operation that an adjustment stands for, so a damaged count
// could fill the disk.
constexpr uint32_t kMaxUndoAdjustment = 1 << 24;

struct UpdateKind {
  a_filter_type filter = OP_FILTERED;
  bool wide = false;
  bool all_columns = false;
  bool move = false;
};

bool UserSelected(const a_readlog_info& scan) {
  return scan.users.RL_UserSelected(scan.curr_conn());
}

// A row that the back-end does not see must still be there for an Undo record to count.
template <typename Deliver>
void FinishRow(a_readlog_info& scan, a_log_cursor& cursor, bool wanted, Deliver deliver) {
  if (wanted && cursor.table().include_table) {
    deliver(scan.back_end());
  } else {
    scan.back_end().LogAdjustUndo(1);
  }
  cursor.RL_FiniCursor();
}

void FinishUpdate(a_readlog_info& scan, a_log_cursor& cursor, UpdateKind kind) {
  FinishRow(scan, cursor, true, [&](a_log_interface& back_end) {
    back_end.LogUpdate(kind.move, kind.filter, UserSelected(scan), scan.position());
  });
}

void ReplayUpdate(a_readlog_info& scan, UpdateKind kind) {
  a_log_cursor cursor(scan);
  cursor.RL_ReadArticles();
  cursor.RL_ReadIdentity(scan.operation.orig_val_list, VAL_OLD, kind.all_columns);
  if (!kind.move) cursor.RL_ReadModCols(kind.wide, scan.operation.new_val_list, VAL_NEW);
  FinishUpdate(scan, cursor, kind);
}

void FinishInsert(a_readlog_info& scan, a_log_cursor& cursor) {
  FinishRow(scan, cursor, !scan.connections.InsideRefresh(), [&](a_log_interface& back_end) {
    back_end.LogInsert(UserSelected(scan), scan.position());
  });
}

void Adjust(a_readlog_info& scan, uint32_t count) {
  if (count > kMaxUndoAdjustment) suicide(kScanCorrupt);
  scan.back_end().LogAdjustUndo(count);
}

}  // namespace

void Insert(a_readlog_info& scan) {
  a_log_cursor cursor(scan);
  cursor.RL_ReadArticles();
  cursor.RL_ReadRow(scan.operation.new_val_list, VAL_NEW);
  FinishInsert(scan, cursor);
}

constexpr uint8_t kRunHeader =
    static_cast<uint8_t>(RedoOp::kInsert) | log_format::kSameTable | log_format::kSameConnection;

// Such a record neither switches the connection nor fails for want of one or of its table.
bool InsertRun::Begin() {
  if (scan_.recovering || scan_.sinfo.debug || scan_.sinfo.long_way) return false;
  const a_connection_id connection = scan_.curr_conn();
  if (connection == 0 || connection != scan_.connections.active_conn() ||
      scan_.connections.store() == nullptr) {
    return false;
  }
  table_ = scan_.operation.LogOpFindTable(scan_.curr_table());
  if (table_ == nullptr) return false;
  row_ = ShapesOf(*table_);
  reported_ = ReportedLength(scan_);
  return true;
}

bool InsertRun::TakeRecord() {
  const ByteView bytes = scan_.stream.InPage();
  if (bytes.empty() || bytes.front() != kRunHeader) return false;
  if (table_ == nullptr && !Begin()) return false;

  const bool skips_values = !table_->include_table || !scan_.back_end().LogWantsRowValues();
  a_log_cursor cursor(scan_, *table_, skips_values);
  if (!cursor.PassInsertInPage(bytes, sizeof kRunHeader, row_, reported_)) {
    scan_.reader.RL_ProcessLogEntry();
    cursor.RL_ReadArticles();
    cursor.RL_ReadRow(scan_.operation.new_val_list, VAL_NEW);
  }
  FinishInsert(scan_, cursor);
  return true;
}

void Delete(a_readlog_info& scan) {
  a_log_cursor cursor(scan);
  cursor.RL_ReadArticles();
  cursor.RL_ReadIdentity(scan.operation.orig_val_list, VAL_NEW, false);
  FinishRow(scan, cursor, true, [&](a_log_interface& back_end) {
    back_end.LogDelete(UserSelected(scan), scan.position());
  });
}

void Update(a_readlog_info& scan) { ReplayUpdate(scan, {}); }

void UpdateAllColumns(a_readlog_info& scan) { ReplayUpdate(scan, {.all_columns = true}); }

void UnfilteredUpdate(a_readlog_info& scan) { ReplayUpdate(scan, {.filter = OP_UNFILTERED}); }

void UpdateWideTable(a_readlog_info& scan) { ReplayUpdate(scan, {.wide = true}); }

void UnfilteredUpdateWideTable(a_readlog_info& scan) {
  ReplayUpdate(scan, {.filter = OP_UNFILTERED, .wide = true});
}

void Move(a_readlog_info& scan) { ReplayUpdate(scan, {.move = true}); }

void Conflict(a_readlog_info& scan) {
  a_log_cursor cursor(scan);
  cursor.RL_ReadIdentity(scan.operation.orig_val_list, VAL_OLD, false);
  cursor.RL_ReadModCols(false, scan.operation.new_val_list, VAL_NEW);
  cursor.RL_ReadModCols(false, scan.operation.verify_val_list, VAL_VERIFY);
  FinishUpdate(scan, cursor, {.filter = OP_UNFILTERED});
}

void Undo(a_readlog_info& scan) {
  scan.connections.Require();
  const uint32_t count = scan.reader.RL_ReadLong();
  if (count > log_format::kMaxUndoCount) return Adjust(scan, 0 - count);
  scan.back_end().LogUndo(count);
}

void AdjustUndo(a_readlog_info& scan) {
  scan.connections.Require();
  Adjust(scan, scan.reader.RL_ReadLong());
}

void CallBegin(a_readlog_info& scan) {
  scan.connections.Require();
  const a_log_proc* procedure = RL_FindProc(scan, scan.reader.RL_ReadProcIDShortOrLong());
  if (procedure == nullptr) suicide(kScanCorrupt);

  PresenceBits present(scan, procedure->parm_list.size());
  for (const a_log_parm& parameter : procedure->parm_list) {
    const a_log_value value =
        present.Next() ? RL_ReadExpr(scan, parameter.parm_type) : a_log_value{};
    scan.operation.parm_val_list.push_back({&parameter, procedure, value});
  }
  scan.back_end().LogReplicateCallBegin(*procedure, UserSelected(scan), scan.position());
}

void BeginLoadTable(a_readlog_info& scan) {
  scan.connections.Require();
  const std::string text = scan.reader.RL_ReadLString();
  scan.back_end().LogBeginLoadTable(LogOpValueInitRef(text));
}

void BeginRefresh(a_readlog_info& scan) {
  scan.connections.Require();
  if (!scan.recovering) scan.connections.store()->refreshmvBegin();
}

void EndRefresh(a_readlog_info& scan) {
  scan.connections.Require();
  if (!scan.recovering) scan.connections.store()->refreshmvEnd();
}

}  // namespace admintool::replay
