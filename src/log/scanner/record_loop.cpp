/*
 * Drives the scan: ScanTo runs RecordLoop in an exit frame, again for each new log file and after
 * each successful recovery, until some other code ends it. For each record the loop notes the
 * position, clears the operation model, tests the destination and replays. TrialLoop reads records
 * in the same way for forced recovery, but checks each for plausibility and counts the good ones.
 * Progress and results are shared through the scan state.
 */
#include "log/scanner/record_loop.h"

#include <algorithm>

#include "locale/messages/lang_string.h"
#include "log/scanner/records/definitions.h"
#include "log/scanner/recovery.h"
#include "log/scanner/replay/dispatch.h"
#include "log/scanner/replay/handlers.h"
#include "log/scanner/trace.h"

namespace admintool {
namespace {

// `gap_start` is the end of the record before. Page footers and headers, and the header page of a
// new log, lie between it and this record, so all those positions name the same boundary.
short TestDestination(const a_readlog_info& scan, a_redo_pos destination, a_redo_pos gap_start) {
  if (scan.op_pos < destination) return kScanOk;
  const bool began_behind_it = scan.moveto_mode && (scan.start.begin_pos_is_a_checkpoint ||
                                                    scan.start.begin_pos_is_start_pos);
  // With the last record ending at 90 and this one starting at 120, destination 100 lies in the
  // gap and counts as reached. Destination 80 lies inside an earlier record and is a bad position,
  // unless one of the other conditions holds.
  const bool reached = scan.sinfo.scan_range || destination == 0 || destination >= gap_start ||
                       began_behind_it ||
                       scan.op_pos == scan.stream.RL_GetSafeDestinationPos(destination);
  return reached ? kScanDestinationReached : kScanBadPosition;
}

void BeginRecord(a_readlog_info& scan) {
  scan.op_pos = scan.position();
  scan.stream.BeginRecord();
  scan.operation.LogOpMemReset();
  scan.replay_depth = scan.records_replayed = 0;
}

void ReplayRecord(a_readlog_info& scan, replay::InsertRun& run) {
  // A record taken by the run skips the header reading and dispatch below, so previous_record has
  // to be set here.
  if (run.TakeRecord()) {
    scan.previous_record = ReplayedRecord{scan.op_pos, RedoOp::kInsert, scan.reader.ids};
    return;
  }
  run.Forget();
  const RecordHeader header = scan.reader.RL_ProcessLogEntry();
  // The flag is cleared by the first record that names a connection, with or without debug,
  // because the exchange comes before the debug test.
  if (header.names_connection && std::exchange(scan.ops_may_be_on_wrong_connection, false) &&
      scan.sinfo.debug) {
    Message(scan.sinfo.msgrtn, "%1!s!",
            "The following ops ARE associated with the correct connection");
  }
  // Put together before the replay, so that the trace and previous_record get the ids as the
  // header gave them, even if a handler changes the reader's.
  const ReplayedRecord record{scan.op_pos, header.op, scan.reader.ids};
  // A connect record introduces its connection itself, so there is none to switch to beforehand.
  if (header.op != RedoOp::kConnect) scan.connections.SwitchIfChanged(scan.curr_conn());
  RedoOperation(scan, header.op);
  if (scan.sinfo.debug) TraceRecord(scan, record);
  scan.previous_record = record;
}

void UpdateIndicator(const a_readlog_info& scan) {
  const a_scan_log& sinfo = scan.sinfo;
  if (!sinfo.update_gui) return;
  // Progress never passes the end of the scan: at position 1040 with an end of 1000, it shows
  // 1000.
  const a_redo_pos where = std::min(scan.op_pos, scan.scan_end_pos);
  if (sinfo.quiet_indicator_below != nullptr && where < *sinfo.quiet_indicator_below) return;
  sinfo.update_gui(UPDATE_GUI_UPD_INDICATOR, where, 0);
}

bool AskedToStop(const a_readlog_info& scan) {
  return scan.sinfo.yield_callback && scan.sinfo.yield_callback();
}

short RecordLoop(a_readlog_info& scan, Destination destination) {
  if (scan.stream.RL_EndOfRedo()) return kScanEndOfLog;
  scan.last_checkpoint_is_unfinished = false;
  // Read once for each pass, so a pass that ScanTo starts on another log gets its limit anew.
  const a_redo_pos backup_limit = scan.pages.latest_backup_limit();
  replay::InsertRun run(scan);
  for (;;) {
    // Must be read before BeginRecord moves on to the start of the next record.
    const a_redo_pos gap_start = scan.stream.RL_GetRelevantOffset();
    BeginRecord(scan);
    UpdateIndicator(scan);
    scan.back_end().LogSetOperationPos(scan.op_pos);

    const short arrival = TestDestination(scan, destination.position, gap_start);
    if (arrival != kScanOk && destination.test == Destination::kBeforeRecord) return arrival;
    // Tested before the replay, so a record at or behind the limit is not replayed, even for a
    // destination of kAfterRecord.
    if (scan.op_pos >= backup_limit) return kScanDestinationReached;
    ReplayRecord(scan, run);
    // For kAfterRecord the arrival code waits until the record is replayed. It also comes before
    // the question about stopping, so a scan that has arrived reports that and not kScanStopped.
    if (arrival != kScanOk) return arrival;
    if (AskedToStop(scan)) return kScanStopped;
  }
}

// A record is believed only if it names a table and a connection that the scan knows of, or
// introduces them itself.
bool IsPlausible(a_readlog_info& scan, const RecordHeader& header) {
  if (header.names_table && header.op != RedoOp::kDefineTable &&
      RL_FindTable(scan, scan.curr_table()) == nullptr) {
    return false;
  }
  return header.op == RedoOp::kConnect || scan.connections.Knows(scan.curr_conn());
}

short TrialLoop(a_readlog_info& scan) {
  RecoveryTrial& trial = scan.trial;
  for (;;) {
    if (AskedToStop(scan)) return kScanStopped;
    BeginRecord(scan);
    const RecordHeader header = scan.reader.RL_ProcessLogEntry();
    if (!IsPlausible(scan, header)) return kScanCorrupt;
    RedoOperation(scan, header.op);

    // Zero only for the first good record, whose position becomes the place to start from. If it
    // names no connection, the scan cannot be sure which one it belongs to.
    if (trial.good_ops_found++ == 0) {
      trial.good_starting_offset = scan.op_pos;
      trial.ops_may_be_on_wrong_connection = !header.names_connection;
    }
    trial.good_bytes_found += scan.stream.record_size();
    // Both limits must be met. With limits of 10 records and 500 bytes, 12 records of 30 bytes
    // (360) go on, and the 17th (510) ends the trial.
    if (trial.good_ops_found >= scan.sinfo.recovery_ops &&
        trial.good_bytes_found >= scan.sinfo.recovery_bytes) {
      return kScanRecovered;
    }
  }
}

void ReportEnd(a_readlog_info& scan, short code, a_redo_pos destination) {
  if (code == kScanCorrupt) {
    scan.Error(msg::kLogCorruptRecord, PositionText(scan, scan.position()),
               PositionText(scan, scan.op_pos));
  } else if (code == kScanBadPosition) {
    // The exchange comes last, so the flag is used up only when an online scan ends normally, and
    // the message then appears once until the flag is set again.
    scan.Error(msg::kLogNoRecordAt, PositionText(scan, destination));
  } else if ((code == kScanEndOfLog || code == kScanDestinationReached) && scan.pages.online() &&
             std::exchange(scan.settings.replay_msg, false)) {
    MessageByID(scan.sinfo.logrtn, msg::kLogReplayComplete);
  }
}

}  // namespace

short ScanTo(a_readlog_info& scan, Destination destination) {
  for (;;) {
    scan.back_end().LogStatistic(scan.pages.online() ? 0 : 1, scan.pages.header().version);
    short code = RunPhase(scan, [&] { return RecordLoop(scan, destination); });
    // Recovery puts its own code in place of the corrupt one: kScanRecovered goes round again, and
    // any code but that and kScanNextLog is reported below.
    if (code == kScanCorrupt && scan.sinfo.force_recovery) code = ForceRecovery(scan);

    if (code == kScanNextLog) {
      // The previous record and the recovery floor belong to the log just left. After a recovery
      // within the same log, both are kept.
      scan.previous_record.reset();
      scan.recovery_floor = 0;
    } else if (code != kScanRecovered) {
      ReportEnd(scan, code, destination.position);
      return code;
    }
  }
}

short RunTrial(a_readlog_info& scan) {
  return RunPhase(scan, [&] { return TrialLoop(scan); });
}

std::string PositionText(const a_readlog_info& scan, a_redo_pos position) {
  return position == kNoRedoPos ? OSLangString.GetString(msg::kLogNoPosition)
                                : scan.Position(position);
}

}  // namespace admintool
