/*
 * Talks to the server about one backup: starts it, opens and closes its files, fetches pages and
 * ends it. Answers arrive in the connection's SQLCA, numbers in sqlerrd and names in sqlerrmc, so
 * they must be taken before the next call replaces them. start_backup comes first, as it records
 * the operation that the destructor has to end and allocates the buffer that ReadPage fills.
 */
#include "tools/backup/page_source.h"

#include <utility>

#include "base/paths/path.h"
#include "base/text/trim.h"
#include "locale/collation/collation.h"
#include "messages/backup.h"

namespace admintool {
namespace {

constexpr uint32_t kDefaultBlockFactor = 128;

std::string_view NameIn(const SQLCA& ca) { return TrimRight(ca.sqlerrmc, " "); }

}  // namespace

BackupSource::~BackupSource() {
  // Without a successful start there is nothing to end. A live backup has an end operation of its
  // own, which is why the starting one is remembered.
  if (!operation_) return;
  const bool live = operation_ == BACKUP_OP_LIVE_START;
  db_backup(&run_.db().ca(), live ? BACKUP_OP_LIVE_END : BACKUP_OP_END, 0, 0, nullptr);
}

uint32_t BackupSource::wanted_block_factor() const {
  const uint32_t asked = run_.parms().page_blocksize;
  return asked != 0 ? asked : kDefaultBlockFactor;
}

bool BackupSource::start_backup(int operation, uint32_t block_factor) {
  sql::Connection& db = run_.db();
  if (!run_.Check(db.Backup(operation, run_.restarts_log(), block_factor))) return false;
  operation_ = operation;
  // Kept at once, because the same entry, 2, holds a file's page count after open_file and a
  // block's page number after a parallel read.
  page_size_ = db.ca().sqlerrd[backup_answer::kPageSize];

  // A parallel backup returns without a page buffer, since its blocks are read into buffers that
  // the caller supplies. The default type is sent as COPY.
  if (operation == BACKUP_OP_PARALLEL_START) {
    const char type = run_.parms().chkpt_log_type;
    return run_.Check(db.Backup(BACKUP_OP_CHECKPOINT_LOG, 1,
                                type == BACKUP_CHKPT_LOG_DEFAULT ? BACKUP_CHKPT_LOG_COPY : +type));
  }
  buffer_ = sql::Descriptor(1);
  return buffer_[0].TryAllocate(DT_LONGBINARY, page_size_) ||
         run_.Fail(msg::kBackupNoMemory, page_size_);
}

std::optional<ServerFile> BackupSource::open_file(int slot) {
  sql::Connection& db = run_.db();
  const sql::Status opened = db.Backup(BACKUP_OP_OPEN_FILE, FileNumberOf(slot));
  if (!run_.Check(opened)) return std::nullopt;

  // A file that the server does not have is still a valid answer, with `exists` false; nothing is
  // returned only after an error.
  ServerFile file{slot, !opened.not_found(), std::string(NameIn(db.ca())),
                  static_cast<uint32_t>(db.ca().sqlerrd[backup_answer::kFilePages]),
                  static_cast<uint32_t>(db.ca().sqlerrd[backup_answer::kFileTime])};
  if (opened.code() == SQLC_TRUNCATED) {  // the name did not fit into the answer
    const sql::Status named =
        db.Select({file.name}, "SELECT db_extended_property( 'File', :str_filenum )\n ",
                  std::to_string(slot));
    if (!run_.Check(named)) return std::nullopt;
    file.name.resize(TrimRight(file.name, " ").size());
  }
  return file;
}

bool BackupSource::close_file(int slot) {
  return run_.Check(run_.db().Backup(BACKUP_OP_CLOSE_FILE, FileNumberOf(slot)));
}

sql::Status BackupSource::ReadPage(int operation, int slot, uint32_t page) {
  return run_.db().Backup(operation, FileNumberOf(slot), page, &buffer_);
}

std::optional<sql::Status> BackupSource::ReadLogForRename(uint32_t page) {
  for (bool first_try = true; !run_.interrupted(); first_try = false) {
    sql::Status status = ReadPage(BACKUP_OP_READ_RENAME_LOG, kLogSlot, page);
    if (status.code() != SQLC_TRANSACTIONS_ACTIVE) return status;
    // The flag stays set for the rest of the backup. Waits at pages 5, 6 and 16 are noted at 5, as
    // the first, and at 16, as a multiple of kPagesPerReport; repeated tries for one page add no
    // note.
    const bool noted_before = std::exchange(waiting_for_other_trans_, true);
    if (first_try && (!noted_before || page % kPagesPerReport == 0)) run_.Note(msg::kBackupWaiting);
  }
  return std::nullopt;
}

std::string BackupSource::RenamedLog() const {
  return GetFilename(OSCollation, NameIn(run_.db().ca()));
}

bool DeleteBeside(a_backup_info& run, std::string_view neighbour, std::string_view name) {
  // Only the directory of `neighbour` is used; its own file name is replaced by `name`.
  return !run.db().DeleteFile(RemoveFilename(OSCollation, neighbour).append(name)).failed();
}

}  // namespace admintool
