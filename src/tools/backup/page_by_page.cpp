// The way of reading from servers that cannot send blocks.
#include "messages/backup.h"
#include "tools/backup/image.h"

namespace admintool {
namespace {

// Nothing if the caller interrupts.
std::optional<sql::Status> Read(Image& image, int slot, uint32_t page) {
  // ReadLogForRename looks for an interrupt itself, before each try, so the check below is needed
  // for the other reads only.
  if (slot == kLogSlot && image.run.restarts_log()) return image.source.ReadLogForRename(page);
  if (image.run.interrupted()) return std::nullopt;
  return image.source.ReadPage(BACKUP_OP_READ_PAGE, slot, page);
}

// Always gives false. A copy that has pages already is marked, as it would be incomplete; at page
// 0 nothing has been written. Check reports an SQL error; a status that is neither clean nor an
// error gets past it and is reported as a file that ends early.
bool BreakOff(Image& image, const ServerFile& file, uint32_t page, const sql::Status& status) {
  if (page > 0) image.copies.MarkForRemoval();
  return image.run.Check(status) && image.run.Fail(msg::kBackupFileEndsEarly, page, file.name);
}

// The log may grow meanwhile, so it is the server that says where it ends.
bool CopyPages(Image& image, const ServerFile& file) {
  BackupSource& source = image.source;
  const bool is_log = file.slot == kLogSlot;
  uint32_t page = 0;
  // An empty database file needs no read at all, but the log is read at least once, since its page
  // count may be out of date.
  for (bool done = !is_log && file.pages == 0; !done;) {
    if (page % kPagesPerReport == 0) image.run.ShowProgress(page, file.pages);
    const std::optional<sql::Status> status = Read(image, file.slot, page);
    if (!status) return false;
    // With 40 pages announced, "not found" at page 40 or later is the normal end of the log; at
    // page 39 it goes to BreakOff.
    if (is_log && status->not_found() && page >= file.pages) break;
    if (!status->clean()) return BreakOff(image, file, page, *status);

    // The increment makes `page` the count of pages done: with pages of 4096 bytes, page 3 goes to
    // offset 12288 and leaves the count at 4.
    const uint64_t offset = uint64_t{page++} * source.page_size();
    if (!image.copies.write_backup_file(file.slot, offset, source.page())) return false;
    done = is_log ? source.is_last_page() : page == file.pages;
  }
  // The name is in the answer to the last read, so it must be fetched before close_file calls the
  // server again.
  if (is_log && image.run.restarts_log()) image.renamed_log = source.RenamedLog();
  image.run.EndProgress(page);
  return true;
}

bool CopyFile(Image& image, const ServerFile& file) {
  if (!image.copies.open_backup_file(file.slot, file.name, !image.run.parms().no_confirm)) {
    return false;
  }
  image.run.ShowProgress(0, file.pages);
  const bool copied = CopyPages(image, file);
  const auto time = file.slot == kLogSlot ? std::nullopt : std::optional(file.mod_time);
  return image.copies.Close(file.slot, time) && copied;
}

}  // namespace

bool CopyPageByPage(Image& image) {
  BackupSource& source = image.source;
  if (!source.start_backup(BACKUP_OP_START, source.wanted_block_factor())) return false;
  for (const int slot : image.slots) {
    if (image.run.interrupted()) return false;
    const std::optional<ServerFile> file = source.open_file(slot);
    if (!file) return false;
    if (!file->exists) continue;
    const bool copied = CopyFile(image, *file);
    // The file is closed on the server first, so that this happens after a failed copy too.
    if (!source.close_file(slot) || !copied) return false;
  }
  return true;
}

}  // namespace admintool
