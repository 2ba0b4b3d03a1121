#include "log/scanner/scanner.h"

#include <algorithm>
#include <utility>

#include "locale/messages/lang_string.h"
#include "log/scanner/partial_back_ends.h"
#include "log/scanner/record_loop.h"
#include "log/scanner/scan_state.h"
#include "log/scanner/trace.h"

namespace admintool {
namespace {

constexpr size_t kMaxRangePieceLength = 49;

// Reads the description's results out of the header, for the scan and for the application.
void PublishHeader(a_readlog_info& scan, a_scan_log& callers) {
  const LogHeader& header = scan.pages.header();
  for (a_scan_log* sinfo : {&scan.sinfo, &callers}) {
    sinfo->gen = header.generation;
    sinfo->version = header.version;
    sinfo->log_start_pos = header.redo_begin;
    sinfo->log_page_size = header.page_size;
  }
}

short StartBackEnd(a_readlog_info& scan, a_scan_log& callers) {
  if (callers.log_interface == nullptr) return kScanFailed;
  scan.partial_back_end = MakePartialBackEnd(callers);
  scan.log_interface = scan.partial_back_end ? scan.partial_back_end.get() : callers.log_interface;
  if (!scan.back_end().LogInit(callers, scan.operation, scan.pages.verify_threshold(),
                               scan.pages.collation())) {
    return kScanFailed;
  }

  // Log transfer has its own idea of a long value, whatever the server's is.
  if (callers.ltl_version != 0) scan.sinfo.blob_threshold_len = callers.blob_threshold_len;
  const short result = RunPhase(scan, [&] {
    if (scan.sinfo.debug) scan.users.Describe(scan.message_rtn());
    return scan.back_end().LogScanStart(scan.sinfo.log_start_pos) ? kScanOk : kScanFailed;
  });
  if (result != kScanOk) RunSteps(scan, [&] { scan.back_end().LogFini(); });
  return result;
}

void StartProgress(a_readlog_info& scan, a_redo_pos start, a_redo_pos stop) {
  if (!scan.sinfo.update_gui) return;
  const a_redo_pos begin = start != 0 ? start : scan.position();
  scan.scan_end_pos = IsRealPosition(stop) && stop != start ? stop : scan.pages.RP_GetLogEndPos();
  scan.sinfo.update_gui(UPDATE_GUI_SET_INDICATOR, begin, scan.scan_end_pos);
  scan.sinfo.update_gui(UPDATE_GUI_UPD_INDICATOR, begin, 0);
}

// Replication and synchronization start just behind their last commit, where the first record is
// new to them. Log transfer starts at a record that has been confirmed already.
Destination::Test MoveToTest(const a_readlog_info& scan) {
  const an_app_type application = scan.sinfo.app_type;
  const bool before =
      scan.sinfo.scan_range || application == APP_DUZODERU || application == APP_DBSYNC;
  return before && !scan.settings.process_qid_pos_required ? Destination::kBeforeRecord
                                                           : Destination::kAfterRecord;
}

short MoveTo(a_readlog_info& scan, uint32_t msgid, a_redo_pos start) {
  if (msgid > 0) MessageByID(scan.message_rtn(), msgid, PositionText(scan, start));
  scan.back_end().LogSetMoveTo(true);
  scan.moveto_mode = true;
  const short result = ScanTo(scan, {start, MoveToTest(scan)});
  if (scan.sinfo.debug) Message(scan.message_rtn(), "%1!s!", "Moving complete");
  // A single log file ends with kScanDone, which a match gives as well.
  const bool ran_out = result == kScanEndOfLog || (result == kScanDone && !scan.match_found);
  if (!ran_out) return result;
  scan.Error(msg::kLogEndsBeforeStart, PositionText(scan, start));
  return kScanBadPosition;
}

short Poll(a_readlog_info& scan, uint32_t msgid, a_redo_pos start, a_redo_pos stop) {
  StartProgress(scan, start, stop);
  scan.stream.RL_ResetPageValid();
  if (start != 0) {
    const short moved = MoveTo(scan, msgid, start);
    if (moved != kScanDestinationReached) return moved;
  }

  if (scan.sinfo.debug) TraceHeading(scan);
  scan.back_end().LogSetMoveTo(false);
  scan.moveto_mode = false;
  short result = kScanOk;
  if (start == 0 || start != stop) result = ScanTo(scan, {stop, Destination::kAfterRecord});
  if (result == kScanDestinationReached) result = kScanOk;

  const bool complete = result == kScanOk || result == kScanEndOfLog;
  return complete && scan.pages.RL_BackupPosChanged() ? kScanLogTruncated : result;
}

a_redo_pos StopPosition(const a_readlog_info& scan) {
  return std::min(scan.position(), scan.pages.latest_backup_limit());
}

short StopBackEnd(a_readlog_info& scan, a_redo_pos position, bool flush) {
  const bool unfinished = scan.sinfo.app_type == APP_DUDIDI && scan.last_checkpoint_is_unfinished;
  return RunPhase(scan, [&] {
    return scan.back_end().LogScanStop(position, flush, unfinished) ? kScanOk : kScanFailed;
  });
}

bool IsNormalEnd(short code) {
  return code == kScanOk || code == kScanDone || code == kScanLogTruncated ||
         code == kScanDestinationReached || code == kScanEndOfLog || code == kScanSegmentEnded;
}

std::string RangePiece(uint32_t message) {
  return OSLangString.GetString(message).substr(0, kMaxRangePieceLength);
}

}  // namespace

void ScanDeleter::operator()(a_readlog_info* scan) const { delete scan; }

ScanHandle DBScanLogInit(a_scan_log& sinfo, short& rc) {
  ScanHandle scan;
  rc = static_cast<short>(RunGuarded(sinfo.errorrtn, [&]() -> int {
    scan.reset(new a_readlog_info(sinfo));
    if (const short result = scan->pages.RP_Init(); result != kScanOk) return result;
    if (!scan->pages.AuditScan()) return kScanFailed;
    PublishHeader(*scan, sinfo);
    return StartBackEnd(*scan, sinfo);
  }));
  if (rc != kScanOk) scan.reset();
  return scan;
}

short DBScanLogSetStart(a_readlog_info& scan, a_redo_pos& start) {
  // Looking for the start reads pages out of order, which is no occasion to rename the log.
  const bool rename_log = std::exchange(scan.sinfo.rename_log, false);
  const short result = RunPhase(scan, [&] {
    if (StartsFromCheckpoint(scan.pages.header(), start)) scan.connections.do_startup();
    scan.previous_record.reset();
    scan.recovery_floor = 0;
    scan.start = RL_SetStartPosition(scan, scan.pages, scan.stream, scan.reader, start);
    if (scan.start.date) scan.back_end().LogSetDate(*scan.start.date);
    return scan.start.found ? kScanOk : kScanBadPosition;
  });
  scan.sinfo.rename_log = rename_log;
  if (result == kScanCorrupt) {
    scan.Error(msg::kLogCheckpointsDamaged, PositionText(scan, scan.position()));
  }
  return result;
}

short DBScanLogPoll(a_readlog_info& scan, uint32_t msgid, a_redo_pos start, a_redo_pos stop) {
  return RunPhase(scan, [&] { return Poll(scan, msgid, start, stop); });
}

short DBScanLogSetStop(a_readlog_info& scan, short rc) {
  const short result = StopBackEnd(scan, StopPosition(scan), rc == kScanOk);
  return result == kScanOk ? rc : result;
}

short DBScanLogReset(a_readlog_info* scan, short rc) {
  if (scan == nullptr) return rc;
  return RunPhase(*scan, [&] {
    return scan->back_end().LogScanReset(scan->sinfo.sync_info) ? rc : kScanFailed;
  });
}

short DBScanLogFini(ScanHandle handle, short rc, bool cur_pos_valid) {
  if (!handle) return rc;
  a_readlog_info& scan = *handle;
  short result = IsNormalEnd(rc) ? kScanOk : rc;
  const auto keep_first_failure = [&](short code) {
    if (result == kScanOk && !IsNormalEnd(code)) result = code;
  };

  const bool close = rc != kScanOutputFailed && rc != kScanStopped;
  keep_first_failure(RunSteps(scan, [&] { scan.connections.do_shutdown(close); }));
  // Closing may have been cut short, and the application's administrator wants its stores back.
  keep_first_failure(RunSteps(scan, [&] { scan.connections.do_shutdown(false); }));
  keep_first_failure(
      StopBackEnd(scan, cur_pos_valid ? StopPosition(scan) : kNoRedoPos, result == kScanOk));
  keep_first_failure(RunSteps(scan, [&] { scan.back_end().LogFini(); }));
  return result;
}

unsigned DBScanLogSetTrunc(a_readlog_info& scan, TruncationKind type, a_redo_pos trunc) {
  return RunPhase(scan, [&] { return scan.pages.RP_SetTruncationPos(type, trunc) ? 0 : 1; }) != 0;
}

a_redo_pos DBScanLogGetSentPos(const a_readlog_info& scan) { return scan.pages.RP_GetSentPos(); }

unsigned DBScanLogSetSentPos(a_readlog_info& scan, a_redo_pos pos) {
  scan.pages.RP_SetSentPos(pos);
  return RunPhase(scan, [&] { return scan.pages.RP_SetLogSentPos(pos) ? 0 : 1; }) != 0;
}

void DBSetScanRange(MSG_CALLBACK msgrtn, std::string_view text, a_redo_pos& start,
                    a_redo_pos& stop) {
  const std::string_view first = text.substr(0, text.find(','));
  const std::string_view second = text.substr(std::min(first.size() + 1, text.size()));
  start = first.empty() ? 0 : StringToRedoPos(first);
  stop = second.empty() ? kNoRedoPos : StringToRedoPos(second);

  const std::string from =
      first.empty() ? RangePiece(msg::kLogRangeBeginning) : std::to_string(start + 1);
  const std::string to = second.empty() ? RangePiece(msg::kLogRangeEnd) : std::to_string(stop);
  Message(msgrtn, "%1!s!",
          RangePiece(msg::kLogRange) + ": " + RangePiece(msg::kLogRangeFrom) + " " + from + ", " +
              RangePiece(msg::kLogRangeTo) + " " + to);
}

ScanSettings& DBScanLogSettings(a_readlog_info& scan) { return scan.settings; }

void DBScanLogUseAdmin(a_readlog_info& scan, VAdmin& vadmin) { scan.connections.UseAdmin(vadmin); }

VStore* DBScanLogActiveStore(a_readlog_info& scan) { return scan.connections.store(); }

}  // namespace admintool
