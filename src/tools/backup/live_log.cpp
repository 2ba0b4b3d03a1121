/*
 * Keeps a copy of the log current while the server runs. One Copies object serves the whole run,
 * but CopyOneLog makes a new BackupSource for each log, so that one live backup has ended before
 * the next starts. FollowLog writes pages until a status stops it, and EndOfLog turns that status
 * into an Outcome. Losing the server counts as success; a new log sends the loop back to page 0
 * and replaces the copy.
 */
#include "messages/backup.h"
#include "tools/backup/copies.h"
#include "tools/backup/forms.h"

namespace admintool {
namespace {

enum class Outcome { kNewLog, kServerGone, kFailed };

bool IsServerGone(an_sql_code code) {
  return code == SQLC_CONNECTION_LOST || code == SQLC_NOT_CONNECTED ||
         code == SQLC_SERVER_NOT_FOUND;
}

Outcome EndOfLog(const a_backup_info& run, const sql::Status& status, uint32_t pages) {
  const bool restarted = status.code() == SQLC_LOG_RESTARTED;
  // A new log is no error and goes unreported, but the message of a lost server is still shown
  // although the run then succeeds.
  if (!restarted) Message(run.parms().errorrtn, "%1", status.message());
  run.EndProgress(pages);
  if (restarted) return Outcome::kNewLog;
  return IsServerGone(status.code()) ? Outcome::kServerGone : Outcome::kFailed;
}

// The last page is written again and again until it is full.
Outcome FollowLog(a_backup_info& run, BackupSource& source, Copies& copies, uint32_t expected) {
  bool caught_up = false;
  uint32_t page = 0;
  run.ShowProgress(page, expected);
  while (!run.interrupted()) {
    const sql::Status status = source.ReadPage(BACKUP_OP_LIVE_READ, kLogSlot, page);
    const bool complete = status.clean();
    if (!complete && status.code() != SQLC_LOG_PAGE_INCOMPLETE) return EndOfLog(run, status, page);
    if (!copies.write_backup_file(kLogSlot, uint64_t{page} * source.page_size(), source.page())) {
      break;
    }
    if (complete) run.ShowProgress(++page, expected);
    // Once an incomplete page has been met, caught_up stays true. Complete, incomplete,
    // incomplete, complete therefore gives a message at the second and the fourth read: on first
    // catching up, and after each page filled later.
    if (complete == caught_up && !run.parms().quiet) {
      MessageByID(run.parms().statusrtn, msg::kLiveBackupWaiting);
    }
    caught_up |= !complete;
  }
  return Outcome::kFailed;
}

Outcome CopyOneLog(a_backup_info& run, Copies& copies, bool ask) {
  BackupSource source(run);
  if (run.interrupted() ||
      !source.start_backup(BACKUP_OP_LIVE_START, source.wanted_block_factor())) {
    return Outcome::kFailed;
  }
  const uint32_t expected = run.db().ca().sqlerrd[backup_answer::kLivePages];
  if (!copies.open_backup_file(kLogSlot, run.parms().hotlog_filename, ask)) return Outcome::kFailed;
  const Outcome outcome = FollowLog(run, source, copies, expected);
  // The copy is closed whatever the outcome, and a failure to close overrides even a lost server.
  return copies.Close(kLogSlot) ? outcome : Outcome::kFailed;
}

}  // namespace

bool do_hotlog_backup(a_backup_info& run) {
  Copies copies(run);
  if (!copies.ProtectDatabase()) return false;
  Outcome outcome = CopyOneLog(run, copies, /*ask=*/!run.parms().no_confirm);
  while (outcome == Outcome::kNewLog) {
    MessageByID(run.parms().msgrtn, msg::kLiveBackupNewLog);
    // By now the existing file is this run's own copy, so the user is not asked again.
    outcome = CopyOneLog(run, copies, /*ask=*/false);
  }
  return outcome == Outcome::kServerGone;
}

}  // namespace admintool
