// DUDidislateLog: drives a scan with the SQL back-end into a script file.
#include <admintool/translate_log.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/files/file_utils.h"
#include "locale/messages/cant_open.h"
#include "log/scanner/scanner.h"
#include "log/sql_writer/sql_backend.h"
#include "log/sql_writer/translate/script_output.h"
#include "messages/log_output.h"
#include "report/exported.h"
#include "sql/option_values.h"

// The caller fills this structure, so its layout is a contract. A moved or resized field stops the
// build here instead of being read from the wrong place.
static_assert(offsetof(a_translate_log, connectparms) == 48);
static_assert(offsetof(a_translate_log, userlist) == 152);
static_assert(offsetof(a_translate_log, userlisttype) == 176);
static_assert(sizeof(a_translate_log) == 184);

namespace admintool::translation {
namespace {

// From this length on a value is built up in a variable or, in standard SQL, discarded.
constexpr uint32_t kLongValueLength = 256;
// 2,097,152 bytes. A value of 1000 bytes is thus long at the threshold of 256 but is still written
// out in standard SQL.
constexpr uint32_t kAnsiLongValueLength = 0x200000;

const char* TextOr(const char* text, const char* otherwise) {
  return text != nullptr ? text : otherwise;
}

// Reports each further percent of the scan.
class UpdateStatusCallback {
 public:
  explicit UpdateStatusCallback(MSG_CALLBACK progress_msg_rtn) : report_(progress_msg_rtn) {}

  void operator()(a_gui_status status, uint64_t where, uint64_t end) {
    if (status == UPDATE_GUI_SET_INDICATOR) {
      begin_ = where;
      end_ = end;
      shown_ = 0;
    }
    // Positions are unsigned, so one at or before begin_ must not reach the subtraction, and an
    // empty range must not reach the division. Until the first UPDATE_GUI_SET_INDICATOR both ends
    // are 0, and nothing is reported.
    if (status != UPDATE_GUI_UPD_INDICATOR || where <= begin_ || end_ <= begin_) return;
    // Capped at the end, so the result stays within 100. From 1000 to 3000, position 1500 gives
    // 500 / 2000 * 100 = 25 percent, and 3500 gives 100.
    const double done = static_cast<double>(std::min(where, end_) - begin_);
    const auto percent = static_cast<int>(done / static_cast<double>(end_ - begin_) * 100);
    // Each percent is shown once. A position that falls back, or is still below 1 percent, stays
    // silent.
    if (percent <= shown_) return;
    shown_ = percent;
    MessageByID(report_, msg::kPercentTranslated, percent);
  }

 private:
  MSG_CALLBACK report_;
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  int shown_ = 0;
};

void DescribeSource(const a_translate_log& tinfo, a_scan_log& sinfo) {
  sinfo.app_type = APP_DUDIDI;
  sinfo.util_name = "DUDIDI";
  sinfo.conn_parms = TextOrEmpty(tinfo.connectparms);
  sinfo.logname = TextOrEmpty(tinfo.logname);
  sinfo.directory_name = TextOrEmpty(tinfo.logs_dir);
  // Either a log name or a directory is enough for offline mode. TextOrEmpty makes a null pointer
  // count as empty here.
  sinfo.read_mode =
      sinfo.logname.empty() && sinfo.directory_name.empty() ? ONLINE_MODE : OFFLINE_MODE;
  sinfo.encryption_key = TextOrEmpty(tinfo.encryption_key);
  sinfo.force_chaining = tinfo.force_chaining;
  sinfo.force_recovery = tinfo.force_recovery;
  sinfo.recovery_ops = tinfo.recovery_ops;
  sinfo.recovery_bytes = tinfo.recovery_bytes;
}

void DescribeSelection(const a_translate_log& tinfo, a_scan_log& sinfo) {
  sinfo.userlist = NamesIn(tinfo.userlist);
  sinfo.userlisttype = tinfo.userlisttype;
  sinfo.include_tables = TextOrEmpty(tinfo.include_tables);
  sinfo.include_publications = TextOrEmpty(tinfo.include_publications);
  sinfo.remove_rollback = tinfo.remove_rollback;
  sinfo.include_trigger_trans = tinfo.include_trigger_trans;
  sinfo.comment_trigger_trans = tinfo.comment_trigger_trans;
  sinfo.include_audit = tinfo.include_audit;
  sinfo.show_undo = tinfo.show_undo;
  sinfo.since_time = tinfo.since_time;
  sinfo.since_checkpoint = tinfo.since_checkpoint;
  // Only the flag is set here. WriteScript reads the range itself and hands its two ends to Scan.
  sinfo.scan_range = tinfo.include_scan_range != nullptr;
  sinfo.match_mode = tinfo.match_mode;
  if (tinfo.match_mode) sinfo.match_pos = StringToRedoPos(TextOrEmpty(tinfo.match_pos));
}

void DescribeScript(const a_translate_log& tinfo, a_scan_log& sinfo) {
  sinfo.chronological_order = tinfo.chronological_order;
  sinfo.generate_reciprocals = tinfo.generate_reciprocals;
  sinfo.omit_comments = tinfo.omit_comments;
  sinfo.debug_courion = tinfo.debug_courion;
  sinfo.extra_audit = tinfo.extra_audit;
  sinfo.qualify_owners = true;
  sinfo.ansi_sql = tinfo.ansi_sql;
  sinfo.blob_support = !tinfo.ansi_sql;
  sinfo.blob_threshold_len = tinfo.ansi_sql ? kAnsiLongValueLength : kLongValueLength;
  sinfo.datetime_format = "yyyy-mm-dd hh:nn:ss.Ssssss";
  sinfo.datetimeoffset_format = "yyyy-mm-dd hh:nn:ss.Ssssss+hh:nn";
  sinfo.time_format = "hh:nn:ss.Ssssss";
  sinfo.date_format = "yyyy-mm-dd hh:nn";
  sinfo.use_hex_offsets = tinfo.use_hex_offsets;
  sinfo.use_relative_offsets = tinfo.use_relative_offsets;
  sinfo.debug_page_offsets = tinfo.debug_page_offsets;
}

void DescribeReports(const a_translate_log& tinfo, a_scan_log& sinfo) {
  sinfo.errorrtn = tinfo.errorrtn;
  sinfo.msgrtn = tinfo.msgrtn;
  sinfo.logrtn = sinfo.warningrtn = tinfo.logrtn;
  sinfo.quiet = tinfo.quiet;
  if (!tinfo.quiet) sinfo.update_gui = UpdateStatusCallback(tinfo.statusrtn);
  sinfo.debug = tinfo.debug;
  sinfo.debug_dump_size = tinfo.debug_dump_size;
  sinfo.debug_dump_hex = tinfo.debug_dump_hex;
  sinfo.debug_dump_char = tinfo.debug_dump_char;
}

// Has to run before the scan, because the script is written in order and the warnings belong at
// its top. Quiet mode silences the messages but not the script, and the undo warning goes to the
// script alone.
void WriteWarnings(const a_translate_log& tinfo, ScriptFile& script) {
  const auto warn = [&](uint32_t msgid) {
    script.WriteWarning(msgid);
    if (!tinfo.quiet) MessageByID(tinfo.msgrtn, msgid);
  };
  if (tinfo.chronological_order) warn(msg::kChronologicalWarning);
  if (tinfo.debug_courion) warn(msg::kReplicationScriptWarning);
  if (tinfo.show_undo) script.WriteWarning(msg::kUndoScriptWarning);
}

// The replication server's work is known only by its users, who join the caller's list when that
// makes the list say what the sets do.
bool ApplySets(a_translate_log& tinfo, SourceSets& sets) {
  const char* sources = TextOr(tinfo.include_source_sets, "all");
  const char* destinations = TextOr(tinfo.include_destination_sets, "all");
  // Kept so that the message can quote the list that is bad. If both are, the sources are the ones
  // reported.
  const bool sources_ok = sets.ParseSources(sources);
  if (!sources_ok || !SourceSets::CheckDestinations(destinations)) {
    MessageByID(tinfo.errorrtn, msg::kBadSetName, sources_ok ? destinations : sources);
    return false;
  }
  // Equality covers two cases. With an include list the users are added if the replication server
  // was named; with the other list type they are added if it was not.
  if (sets.NamesReplicationServer() == (tinfo.userlisttype == kIncludeUsers)) {
    p_name users = ParseNameList(TextOr(tinfo.dravel_users, "dbmaint,sa"), tinfo.errorrtn);
    if (users == nullptr) suicide(kScanNoMemory);
    tinfo.userlist = MergeNameList(tinfo.userlist, users);
  }
  return true;
}

short Scan(a_scan_log& sinfo, a_redo_pos start, a_redo_pos stop) {
  short rc = kScanOk;
  ScanHandle scan = DBScanLogInit(sinfo, rc);
  // Running out of memory is the one cause passed on. Without a scan any other code, even kScanOk,
  // becomes kScanFailed, so a missing scan is not taken for success.
  if (!scan) return rc == kScanNoMemory ? rc : kScanFailed;
  rc = DBScanLogSetStart(*scan, start);
  if (rc != kScanOk) {
    // Once the scan exists, each way out hands it to DBScanLogFini. Here the code from setting the
    // start is returned, not the one from finishing.
    DBScanLogFini(std::move(scan), rc, false);
    return rc;
  }
  rc = DBScanLogPoll(*scan, 0, start, stop);
  // Other applications open the log again and go on; a script would just lack the unread work.
  if (rc == kScanLogTruncated) {
    MessageByID(sinfo.errorrtn, msg::kScriptCutShort);
    rc = kScanFailed;
  }
  return DBScanLogFini(std::move(scan), rc, true);
}

int WriteScript(a_translate_log& tinfo, ScriptFile& script) {
  // Without a scan range these two values go to Scan unchanged.
  a_redo_pos start = 0;
  a_redo_pos stop = kNoRedoPos;
  if (tinfo.include_scan_range != nullptr) {
    DBSetScanRange(tinfo.msgrtn, tinfo.include_scan_range, start, stop);
  }
  WriteWarnings(tinfo, script);
  SourceSets sets;
  // Has to come before DescribeSelection, which reads the user list that ApplySets may extend. The
  // sets are then passed on by address, so they must stay in place until the scan is over.
  if (tinfo.include_subsets && !ApplySets(tinfo, sets)) return ADMINTOOL_BAD_OPTIONS;

  a_scan_log sinfo;
  DescribeSource(tinfo, sinfo);
  DescribeSelection(tinfo, sinfo);
  DescribeScript(tinfo, sinfo);
  DescribeReports(tinfo, sinfo);
  ScriptOutput output(script, sinfo, tinfo.include_subsets ? &sets : nullptr);
  LogSQL backend;
  // The function refers to output and sinfo refers to backend, both locals. That holds because
  // Scan finishes the scan before it returns.
  sinfo.output_func = [&](const a_output_data& data) { return output.OutputToFile(data); };
  sinfo.log_interface = &backend;
  return Scan(sinfo, start, stop);
}

int TranslateLog(a_translate_log& tinfo) {
  // Tested before the file is created, so a refused call leaves an existing script untouched.
  if (tinfo.chronological_order && (tinfo.remove_rollback || tinfo.omit_comments)) {
    MessageByID(tinfo.errorrtn, msg::kChronologicalConflict);
    return ADMINTOOL_FAILED;
  }
  const char* name = TextOrEmpty(tinfo.sqlname);
  // The question is asked only if there is something to replace and replacing was not already
  // allowed. An answer of 0 refuses, and must come before Create, which empties the file.
  if (!tinfo.replace && PathExists(name) &&
      MessageByID(tinfo.confirmrtn, msg::kReplaceScript, name) == 0) {
    return ADMINTOOL_FAILED;
  }
  ScriptFile script(name, tinfo.errorrtn);
  if (!script.Create()) {
    CantOpen(name, FileRole::kOutput, tinfo.errorrtn);
    return ADMINTOOL_FILE_ERROR;
  }

  // A failure in ScriptFile leaves the exit frame instead of returning, so the work runs inside
  // one. The script is declared outside it and can still be closed and erased afterwards.
  int result = RunGuarded(tinfo.errorrtn, [&] { return WriteScript(tinfo, script); });
  // Closing flushes the last text and may fail as well, so it gets a frame of its own. It also
  // runs after a failed scan, so that a script left in place holds what was buffered.
  const int closed = spawn([&] { script.Close(); });
  // The first failure wins. After a good scan, a failed close becomes the result and, unless
  // output is to be left on error, the script is erased.
  if (result == ADMINTOOL_OK) result = closed;
  if (result != ADMINTOOL_OK && !tinfo.leave_output_on_error) script.Erase();
  return result;
}

}  // namespace
}  // namespace admintool::translation

short DUDidislateLog(a_translate_log* tinfo) {
  return admintool::RunExported(tinfo, admintool::translation::TranslateLog);
}
