// The state of one scan, for the scanner's own files.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "log/scanner/connections.h"
#include "log/scanner/filters.h"
#include "log/scanner/log_interface.h"
#include "log/scanner/operation.h"
#include "log/source/start_position.h"

namespace admintool {

// One attempt of forced recovery to read records from some position. What it learns stays here, so
// that a false record leaves no trace in the scan.
struct RecoveryTrial {
  std::set<a_connection_id> connections;
  std::unordered_map<a_table_id, a_log_table> tables;
  std::set<a_table_id> replicated_tables;
  std::unordered_map<a_proc_id, a_log_proc> procedures;

  a_redo_pos good_starting_offset = 0;
  uint32_t good_ops_found = 0;
  uint64_t good_bytes_found = 0;
  bool ops_may_be_on_wrong_connection = false;
};

struct ReplayedRecord {
  a_redo_pos position;
  RedoOp op;
  RecordIds ids;
};

struct a_readlog_info : ScanContext {
  explicit a_readlog_info(const a_scan_log& description) : ScanContext(description) {}

  // Who is told of the records: nobody, during a trial.
  a_log_interface& back_end() { return recovering ? stub : *log_interface; }

  a_connection_id curr_conn() const { return reader.ids.connection; }
  a_table_id curr_table() const { return reader.ids.table; }
  a_redo_pos position() const { return stream.RL_GetCurrentRedoPos(); }

  PageSource pages{*this};
  LogStream stream{*this, pages};
  RecordReader reader{*this, stream};

  a_log_operation operation;
  std::vector<OwnedLogValue> creators;   // each owner as the log first spelled it
  std::set<std::string> charset_labels;  // those that columns refer to
  UserFilter users{sinfo};
  TableFilter tables{sinfo.include_tables};
  Connections connections{*this};

  a_log_interface* log_interface = nullptr;
  std::unique_ptr<a_log_interface> partial_back_end;  // what that points to, if not the caller's
  a_log_interface stub;

  // The poll.
  ScanStart start;
  a_redo_pos scan_end_pos = 0;  // for the progress display
  bool moveto_mode = false;
  bool match_found = false;
  bool last_checkpoint_is_unfinished = false;

  // The record.
  a_redo_pos op_pos = 0;
  std::optional<ReplayedRecord> previous_record;  // the last whole one of this file
  unsigned replay_depth = 0;                      // of Replay records within each other
  uint32_t records_replayed = 0;                  // by the outermost of them

  // Forced recovery.
  RecoveryTrial trial;
  a_redo_pos recovery_floor = 0;  // searches start no earlier, so that each gets further
  bool ops_may_be_on_wrong_connection = false;
};

}  // namespace admintool
