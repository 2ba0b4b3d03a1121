/*
 * Finds a place to go on reading after a damaged record. `Run` lets `Search` try one position
 * after another; `Try` has `RunTrial` read records from there with `recovering` set, under which
 * the replay handlers keep what they learn out of the real tables. What a trial finds is left in
 * `scan.trial`, from which `Report` describes the damage and `Run` takes the position to resume
 * at. Each trial overwrites the one before, so that state has to be used before it is cleared.
 */
#include "log/scanner/recovery.h"

#include <algorithm>
#include <string>

#include "log/scanner/record_loop.h"
#include "log/scanner/replay/dispatch.h"

namespace admintool {
namespace {

class Recovery {
 public:
  explicit Recovery(a_readlog_info& scan)
      : scan_(scan),
        failed_pos_(scan.op_pos),
        failed_ids_(scan.reader.ids),
        end_(scan.pages.EndOfData()) {}

  short Run() {
    // Stops a scan that can get no further. If an earlier recovery resumed at the end, say 5000,
    // the floor is 5001, and the next failure gives up here.
    if (std::max(scan_.recovery_floor, failed_pos_) > end_) return kScanCorrupt;
    const short code = Search();
    if (code != kScanRecovered && code != kScanDone) return code;
    Report(code);

    // Only after `Report`, which still reads the trial. The exchange leaves an empty one for the
    // records that follow.
    const RecoveryTrial found = std::exchange(scan_.trial, {});
    // A trial that met the end of the log may have read some good records, though fewer than
    // wanted. They are still worth resuming at; with none, the rest of the log is passed over.
    const a_redo_pos resume = found.good_ops_found > 0 ? found.good_starting_offset : end_;
    scan_.stream.RL_SetRedoPosition(resume);
    // Guarantees progress: if reading fails again after resuming at 1200, no trial starts before
    // 1201.
    scan_.recovery_floor = resume + 1;
    scan_.reader.ids = failed_ids_;
    scan_.ops_may_be_on_wrong_connection = found.ops_may_be_on_wrong_connection;
    return kScanRecovered;
  }

 private:
  // The first trial goes on from where the failure left the stream. The others start within the
  // last good record, since a false length there may be the real damage.
  short Search() {
    // Stays at this value if the stream is below the floor, so that the loop below still runs.
    short code = kScanCorrupt;
    if (scan_.position() >= scan_.recovery_floor) code = Try();

    a_redo_pos candidate =
        scan_.previous_record ? scan_.previous_record->position + 2 : failed_pos_;
    // With the last good record at 1000, the candidates are 1002, 1003 and so on, or start at the
    // floor if that is higher. Any code but `kScanCorrupt` ends the search, `kScanDone` included.
    for (candidate = std::max(candidate, scan_.recovery_floor); code == kScanCorrupt; ++candidate) {
      candidate = scan_.stream.PassDamagedPage(candidate);
      if (candidate >= end_) {
        // The last failed trial may have counted a few good records. Cleared, it makes `Run`
        // resume at the end and not at that false start.
        scan_.trial = {};
        return kScanDone;
      }
      scan_.stream.RL_SetRedoPosition(candidate);
      code = Try();
    }
    return code;
  }

  // Each trial starts with an empty result and the failed record's ids, so nothing read at a wrong
  // position carries over to the next. Operation memory is released after each one, as a search
  // can take very many.
  short Try() {
    scan_.trial = {};
    scan_.reader.ids = failed_ids_;
    scan_.recovering = true;
    const short code = RunTrial(scan_);
    scan_.recovering = false;
    scan_.operation.LogOpMemReset();
    scan_.operation.td = nullptr;
    return code;
  }

  void Report(short code) {
    const RecoveryTrial& trial = scan_.trial;
    const bool found = trial.good_ops_found > 0;
    const a_redo_pos last_good =
        scan_.previous_record ? scan_.previous_record->position : failed_pos_;
    // A new start before the failure lies inside the last good record, so that record's length was
    // wrong. With that record at 1000 and the failure at 1040, a start at 1020 makes it suspect
    // and the patch runs from 1000 to 1019. A start at 1060 clears it, and the patch runs from
    // 1040 to 1059.
    const bool last_good_is_suspect = !found || trial.good_starting_offset < failed_pos_;

    if (code == kScanDone && found) {
      Say("Warning: Only %1 ops and %2 bytes were recognized before the log ended",
          trial.good_ops_found, trial.good_bytes_found);
    } else if (code == kScanDone) {
      Say("Entire log after %1 (or possibly %2) seems corrupt", scan_.Position(failed_pos_),
          scan_.Position(last_good));
    }
    if (found) {
      Say("Corruption in log file was detected");
      Say("Patch from %1 to %2 using %3",
          scan_.Position(last_good_is_suspect ? last_good : failed_pos_),
          scan_.Position(trial.good_starting_offset - 1), OperationName(RedoOp::kNop));
    }
    if (scan_.stream.TakePagesSkipped()) Say("Warning: page(s) were skipped in recovery");
    if (last_good_is_suspect && scan_.previous_record) ReportSuspect(*scan_.previous_record);

    if (trial.ops_may_be_on_wrong_connection && scan_.sinfo.debug) {
      Message(scan_.sinfo.msgrtn, "The following ops may be reported on the incorrect connection");
    }
  }

  void ReportSuspect(const ReplayedRecord& record) {
    const a_log_table* table = scan_.operation.LogOpFindTable(record.ids.table);
    Say("Suspect op starts at offset\t%1", scan_.Position(record.position));
    Say("Suspect op type is\t\t%1", OperationName(record.op));
    Say("Suspect op on table\t\t%1",
        table != nullptr ? std::string(table->table_name.data) : std::to_string(record.ids.table));
    Say("Suspect op on connection\t%1", record.ids.connection);
  }

  template <typename... Args>
  void Say(const char* format, const Args&... args) {
    Message(scan_.sinfo.errorrtn, format, args...);
  }

  a_readlog_info& scan_;
  // These are copies because the trials move the scan's own position and ids.
  const a_redo_pos failed_pos_;
  const RecordIds failed_ids_;
  const a_redo_pos end_;
};

}  // namespace

short ForceRecovery(a_readlog_info& scan) { return Recovery(scan).Run(); }

}  // namespace admintool
