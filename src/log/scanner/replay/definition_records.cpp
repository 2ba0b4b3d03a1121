// Tables, procedures and classes, and the Replay record that brings their definitions back.
#include <string>
#include <utility>

#include "log/scanner/records/definitions.h"
#include "log/scanner/replay/dispatch.h"
#include "log/scanner/replay/handlers.h"

namespace admintool::replay {
namespace {

// Up to this version a Replay record ends after its count and position.
constexpr uint16_t kLastVersionWithoutReplay = 38;

// Replay records can bring back other Replay records. Unchecked, a small log could so ask for an
// exponential amount of work.
constexpr unsigned kMaxReplayDepth = 64;
// 131072 records, counted over all levels of nesting together, while the depth limits only how far
// the nesting goes.
constexpr uint32_t kMaxRecordsReplayed = 1 << 17;

template <typename Definition>
bool IsDefinedAt(const Definition* definition, a_redo_pos position) {
  return definition != nullptr && definition->def_pos == position;
}

// Whether the record at this position has already given the definition now in use. A table or
// class defined anew elsewhere has another `def_pos` and so is not known. Other operations,
// procedures among them, are never known and are replayed each time.
bool IsKnown(a_log_operation& operation, RedoOp op, uint32_t id, a_redo_pos position) {
  if (op == RedoOp::kDefineTable) return IsDefinedAt(operation.LogOpFindTable(id), position);
  return op == RedoOp::kDefineClass && IsDefinedAt(operation.LogOpFindClass(id), position);
}

// Puts the scan back behind the Replay record, however the excursion ends.
class Excursion {
 public:
  explicit Excursion(a_readlog_info& scan) : scan_(scan) { ++scan_.replay_depth; }
  // A copy would lower the depth and restore the stream a second time.
  Excursion(const Excursion&) = delete;
  Excursion& operator=(const Excursion&) = delete;

  ~Excursion() {
    --scan_.replay_depth;
    scan_.stream.Restore(place_);
    scan_.reader.ids = ids_;
    scan_.op_pos = op_pos_;
  }

 private:
  a_readlog_info& scan_;
  // Initialized before the constructor's body and destroyed after the destructor's, so it is still
  // in force while the stream is restored. The members below hold the state from before the first
  // move.
  const LogStream::LookingBack looking_back_{scan_.stream};
  const LogStream::Place place_ = scan_.stream.place();
  const RecordIds ids_ = scan_.reader.ids;
  const a_redo_pos op_pos_ = scan_.op_pos;
};

void ReplayRecords(a_readlog_info& scan, a_redo_pos first, uint16_t count) {
  // Taken before the loop changes `op_pos`. A Replay record at 9000 can bring back only records
  // before 9000, and one that it meets at 5000 only those before 5000, so a chain of them always
  // leads backwards and cannot form a circle.
  const a_redo_pos limit = scan.op_pos;
  const Excursion excursion(scan);
  if (scan.replay_depth > kMaxReplayDepth) suicide(kScanCorrupt);
  scan.stream.RL_SetRedoPosition(first);
  for (; count > 0; --count) {
    // The handlers take the current position from here: `DefineTable` and `DefineClass` store it
    // as the place of the definition, which `IsKnown` later compares.
    scan.op_pos = scan.position();
    if (scan.op_pos >= limit || ++scan.records_replayed > kMaxRecordsReplayed) {
      suicide(kScanCorrupt);
    }
    RedoOperation(scan, scan.reader.RL_ProcessLogEntry().op);
    // Frees operation memory after each record, so a caller must not keep anything there across a
    // replay.
    scan.operation.LogOpMemReset();
  }
}

}  // namespace

void DefineTable(a_readlog_info& scan) {
  const a_table_id tid = scan.curr_table();
  a_log_table table = RL_ReadTableDefinition(scan, tid);
  if (scan.recovering) {
    // Bytes that merely look like a definition must not replace a real one.
    if (RL_FindTable(scan, tid) != nullptr && scan.replay_depth == 0) suicide(kScanCorrupt);
    // Kept apart from the real tables, and gone when the trial is cleared.
    scan.trial.tables[tid] = std::move(table);
    return;
  }

  table.def_pos = scan.op_pos;
  table.include_table = scan.tables.Includes(table.creator_name.data, table.table_name.data);
  if (scan.sinfo.sync_info != nullptr) table.syncArticle = scan.sinfo.sync_info->GetArticle(tid);
  // The table has been moved from here on; the back-end gets the stored one that `LogOpAddTable`
  // returns.
  scan.back_end().LogSyncTableDefinition(scan.operation.LogOpAddTable(std::move(table)));
}

void ReplicateTable(a_readlog_info& scan) {
  a_log_table* table = RL_FindTable(scan, scan.curr_table());
  if (table == nullptr) suicide(kScanCorrupt);
  // The table found may be a real one, so a trial notes only its id and leaves the table
  // unchanged.
  if (scan.recovering) {
    scan.trial.replicated_tables.insert(table->tid);
  } else {
    table->dv_replicate = table->log_all_columns = true;
  }
}

void DefineProcedure(a_readlog_info& scan) {
  a_log_proc procedure = RL_ReadProcedureDefinition(scan);
  procedure.rep_func = scan.sinfo.rep_func;
  if (scan.recovering) {
    const a_proc_id pid = procedure.pid;
    scan.trial.procedures[pid] = std::move(procedure);
  } else {
    scan.operation.LogOpAddProcedure(std::move(procedure));
  }
}

void DefineClass(a_readlog_info& scan) {
  const a_class_id class_id = scan.reader.RL_ReadLong();
  const std::string description = scan.reader.RL_ReadLString();
  if (scan.recovering) return;
  // The class outlives `description`, so it gets a copy of its own.
  scan.operation.LogOpAddClass(
      {class_id, OwnedLogValue(LogOpValueInitRef(description)), scan.op_pos});
}

void InstallClass(a_readlog_info& scan) {
  scan.connections.Require();
  const Log_ident user = scan.reader.RL_ReadID();
  const std::string jar = scan.reader.RL_ReadLString();
  const std::string byte_code = scan.reader.RL_ReadLString();
  const bool update = scan.reader.ReadFlag();
  // An empty jar name is passed on as null.
  scan.back_end().LogInstallClass({.data = jar, .needs_quotes = true, .is_null = jar.empty()},
                                  LogOpValueInitRef(byte_code), IdentifierValue(user), update);
}

void Replay(a_readlog_info& scan) {
  const uint16_t count = scan.reader.RL_ReadShort();
  const a_redo_pos first = scan.reader.ReadPosition();
  const LogHeader& header = scan.pages.header();
  // The records to bring back must lie behind the log's first page and its empty part, and before
  // this record. With `redo_begin` 0, a page size of 4096 and an `empty_offset` of 16, the lowest
  // position allowed is 4112. Older versions are checked as well, though they stop right after.
  if (first < header.redo_begin + header.page_size + header.empty_offset || first >= scan.op_pos) {
    suicide(kScanCorrupt);
  }
  if (header.version <= kLastVersionWithoutReplay) return;

  // The mask removes the bits of the byte that are not part of the operation.
  const auto op = static_cast<RedoOp>(scan.reader.RL_ReadChar() & log_format::kOperationMask);
  const uint32_t id = scan.reader.RL_ReadLong();
  // Saves the replay if its single record would only repeat a definition already held. A trial
  // never takes this way out, because it has to test the records themselves, and neither does a
  // scan with `force_chaining`.
  if (count == 1 && !scan.recovering && !scan.sinfo.force_chaining &&
      IsKnown(scan.operation, op, id, first)) {
    return;
  }
  ReplayRecords(scan, first, count);
}

}  // namespace admintool::replay
