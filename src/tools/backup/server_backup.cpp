/*
 * Puts the caller's settings into one BACKUP DATABASE statement and has the server execute it.
 * BackupStatement needs no connection and only joins clauses, which do_server_backup then sends.
 * Each clause ends with a blank so that the next can follow directly, and the caller's directory
 * and comment go through QuoteLiteral.
 */
#include <array>

#include "report/exported.h"
#include "sql/quoting.h"
#include "tools/backup/forms.h"

namespace admintool {
namespace {

// Indexed by chkpt_log_type, so the order matters. BackupStatement lets only values below
// BACKUP_CHKPT_LOG_DEFAULT get here.
constexpr std::array kCheckpointLogWords = {"COPY ", "NO COPY ", "RECOVER ", "AUTO "};

std::string WhatAndWhere(const a_backup_db& parms) {
  // Truncation alone writes no copies, so the caller's directory is left out. If both database and
  // log are wanted, neither ONLY clause appears.
  const bool only_truncates = parms.truncate_log && !parms.backup_database && !parms.backup_logfile;
  std::string text = QuoteLiteral(only_truncates ? "" : TextOrEmpty(parms.output_dir)) + ' ';
  if (parms.backup_database && !parms.backup_logfile) text += "DBFILE ONLY ";
  if (only_truncates || (parms.backup_logfile && !parms.backup_database)) {
    text += "TRANSACTION LOG ONLY ";
  }
  // Renaming takes precedence when truncation is asked for as well.
  if (parms.rename_log) {
    text += parms.rename_local_log ? "TRANSACTION LOG RENAME MATCH " : "TRANSACTION LOG RENAME ";
  } else if (parms.truncate_log) {
    text += "TRANSACTION LOG TRUNCATE ";
  }
  return text;
}

std::string Switch(const std::string& words, char setting) {
  if (setting == BACKUP_SETTING_ON) return words + " ON ";
  // A setting that is neither on nor off adds no clause, which leaves the choice to the server.
  return setting == BACKUP_SETTING_OFF ? words + " OFF " : "";
}

}  // namespace

std::optional<std::string> BackupStatement(const a_backup_db& parms) {
  // As an unsigned value a negative char turns large, -1 into 255, so one comparison covers both
  // ends of the range.
  const auto checkpoint_log = static_cast<uint8_t>(parms.chkpt_log_type);
  if (checkpoint_log > BACKUP_CHKPT_LOG_DEFAULT) return std::nullopt;

  std::string text = "BACKUP DATABASE DIRECTORY " + WhatAndWhere(parms);
  if (checkpoint_log != BACKUP_CHKPT_LOG_DEFAULT) {
    text.append("WITH CHECKPOINT LOG ").append(kCheckpointLogWords[checkpoint_log]);
  }
  // The server cannot ask the user, so without no_confirm it is told to treat existing files as an
  // error.
  if (!parms.no_confirm) text += "ON EXISTING ERROR ";
  if (parms.backup_comment != nullptr) {
    text += "WITH COMMENT " + QuoteLiteral(parms.backup_comment) + ' ';
  }
  text += Switch("AUTO TUNE WRITERS", parms.auto_tune_writers);
  if (parms.wait_before_start) text += "WAIT BEFORE START ";
  if (parms.wait_after_end) text += "WAIT AFTER END ";
  return text + Switch("HISTORY", parms.backup_history);
}

bool do_server_backup(a_backup_info& run) {
  const std::optional<std::string> statement = BackupStatement(run.parms());
  if (!statement || run.interrupted()) return false;
  if (run.parms().progress_messages &&
      !run.Check(run.db().SetTemporaryOption("Progress_Messages", "Formatted"))) {
    return false;
  }
  return run.Check(run.db().Execute(*statement));
}

}  // namespace admintool
