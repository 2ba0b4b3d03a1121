// The operations of the SQL back-end that call the output function.
#include <utility>

#include "locale/collation/collation.h"
#include "locale/datetime/jdate.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "log/sql_writer/backend_state.h"
#include "messages/datetime.h"
#include "messages/log_output.h"

namespace admintool {

using sql_writer::EntryWriter;

// The output function reports success by returning the entry's length, so for an entry without
// text it must return 0. With no output function, sending counts as successful.
bool LogSQL::State::Send(a_output_data entry) const {
  return !scan.output_func || scan.output_func(entry) == static_cast<int>(entry.length);
}

void LogSQL::State::Require(const a_output_data& entry) const {
  if (!Send(entry)) suicide(kScanOutputFailed);
}

// Takes all text gathered so far and overwrites the entry's text and length with it. The text
// lives in a local string, so the output function must not keep the pointer after it returns.
void LogSQL::State::SendText(a_output_data entry) {
  const std::string text = out.text().Take();
  entry.operation = text.data();
  entry.length = static_cast<uint32_t>(text.size());
  Require(entry);
}

LogSQL::LogSQL() = default;
LogSQL::~LogSQL() = default;

// Must come before the other operations, which use state_ without a check.
bool LogSQL::LogInit(a_scan_log& sinfo, a_log_operation& operation, uint32_t verify_threshold,
                     const UTCollation* collation) {
  state_ = std::make_unique<State>(sinfo, operation, verify_threshold, collation);
  if (sinfo.generate_reciprocals) {
    state_->reciprocal_info = RO_Init(sinfo.msgrtn, state_->scan.output_func);
  }
  return true;
}

void LogSQL::LogFini() {
  // Emptying state_ first makes a second call do nothing.
  const std::unique_ptr<State> state = std::move(state_);
  if (state) RO_Fini(std::move(state->reciprocal_info));
}

bool LogSQL::LogScanStart(a_redo_pos log_start) {
  // This comment goes out ahead of OP_INIT. If sending it fails, SendText ends in suicide, whereas
  // a failed OP_INIT is returned to the caller as false.
  if (state_->scan.debug_courion) {
    state_->out.SetOperationPos(log_start);
    state_->out.PutCommentHeader("STARTING_LOG_OFFSET", 0);
    state_->out.text().Put('\n');
    state_->SendText({.commit_pos = kNoRedoPos, .op_type = OP_COMMENT, .id = kNoSysNum});
  }
  return state_->Send({.commit_pos = kNoRedoPos, .op_type = OP_INIT});
}

// The entry has no text: its length asks for the output from before the last restart.
bool LogSQL::LogScanStop(a_redo_pos commit_pos, bool flush, bool unfinished_checkpoint) {
  // The length is 1 or 0 here, and Send expects the same number back. The id is 0 when a flush is
  // wanted and 1 when not.
  return state_->Send({.operation = "",
                       .length = unfinished_checkpoint && state_->restart_is_tentative,
                       .commit_pos = commit_pos,
                       .op_type = OP_FINI,
                       .id = !flush});
}

void LogSQL::LogStartup(a_start_info& start) { start.message_rtn = state_->scan.msgrtn; }

void LogSQL::LogStatistic(uint16_t stat, uint16_t /*dbversn*/) {
  state_->Require({.commit_pos = kNoRedoPos, .op_type = OP_LOG_STAT, .id = stat});
}

// While this is on, LogAudit drops the audit lines that belong to no connection.
void LogSQL::LogSetMoveTo(bool on) { state_->moving = on; }

void LogSQL::LogSetOperationPos(a_redo_pos pos) { state_->out.SetOperationPos(pos); }

void LogSQL::LogCheckpoint(std::string_view datestr, a_date checkpoint_time, a_redo_pos pos,
                           bool lazy, bool lazy_finish) {
  const a_scan_log& scan = state_->scan;
  if ((scan.since_checkpoint || scan.since_time != 0) && !scan.quiet) {
    const std::string picture = OSLangString.Format(msg::kCheckpointTimePicture);
    MessageByID(scan.msgrtn, msg::kCheckpointFound,
                OSJDate.Format(jdatetotime(checkpoint_time), picture));
  }
  // A lazy checkpoint restarts the output by renaming the earlier part, which may still be needed,
  // and stays tentative until its finish arrives here. If the log ends before that, LogScanStop
  // asks for the earlier output. A checkpoint that is not lazy truncates at once.
  if (lazy_finish) {
    state_->restart_is_tentative = false;
  } else if (scan.since_checkpoint || checkpoint_time < scan.since_time) {
    state_->restart_is_tentative = lazy;
    return state_->Require({.op_type = lazy ? OP_RENAME_OUTPUT : OP_TRUNCATE_OUTPUT});
  }
  if (scan.omit_comments) return;

  EntryWriter& out = state_->out;
  const auto put_comment = [&] {
    out.text().Put(lazy_finish ? "--FINISH " : lazy ? "--START " : "--");
    out.text().Put("CHECKPOINT-0000-");
    out.PutPosition(pos);
    out.text().Put('-');
    out.text().Put(datestr);
    out.text().Put('\n');
  };
  // In chronological order the comment goes into the connection's store, to keep its place among
  // the entries there; otherwise it is sent directly.
  if (scan.chronological_order && out.has_store()) {
    return out.Entry(OP_COMMENT, kNoSysNum, put_comment);
  }
  put_comment();
  state_->SendText({.commit_pos = pos, .op_type = OP_COMMENT});
}

void LogSQL::LogSetConnection(a_connection_id conn_id, VStore* vstore, void* /*conn_info*/) {
  state_->out.SetConnection(conn_id, vstore);
}

// What the connection has gathered is discarded first, so the output that follows consists of the
// OP_RELEASE entry alone. The connection is then detached from its store.
void LogSQL::LogRelease(bool /*user_selected*/, a_redo_pos release_pos) {
  if (!state_->out.has_store()) return;
  LogEndTransaction(LOG_DISCARD_TRANSACTION, release_pos, false);
  state_->out.Entry(OP_RELEASE, 0);
  LogEndTransaction(LOG_STORE_AND_OUTPUT_TRANSACTION, release_pos, false);
  state_->out.SetConnection(0, nullptr);
}

void LogSQL::LogEndTransaction(a_transaction_end action, a_redo_pos endpos, bool /*keep_offset*/) {
  // LOG_STORE_TRANSACTION leaves the entries in the store for a later call. Every other action
  // empties it, with or without output.
  if (!state_->out.has_store() || action == LOG_STORE_TRANSACTION) return;
  VStore& store = state_->out.store();
  if (action == LOG_STORE_AND_OUTPUT_TRANSACTION && state_->scan.output_func) {
    store.outputStore(endpos, state_->out.conn_id(), state_->scan.output_func);
  }
  store.reset();
}

}  // namespace admintool
