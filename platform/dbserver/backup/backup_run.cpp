#include "dbserver/backup/backup_run.h"

#include <sqldef.h>

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/upkeep/dbspaces.h"

namespace dbserver {
namespace {

using admintool::kMainFile;

template <typename ReadPages>
Result<BackupRun::Block> ReadBlock(uint32_t first, uint32_t max_pages, uint32_t page_count,
                                   size_t page_size, ReadPages read) {
  const uint32_t left = page_count - std::min(first, page_count);
  BackupRun::Block block{std::string(std::min(left, max_pages) * page_size, 0), left <= max_pages};
  if (!block.pages.empty()) {
    TRY(read(MutableByteView(reinterpret_cast<uint8_t*>(block.pages.data()), block.pages.size())));
  }
  return block;
}

}  // namespace

Result<std::optional<BackupRun::File>> BackupRun::Open(int32_t file) {
  if (file == kMainFile) return OpenMainFile();
  return file == BACKUP_FILE_LOG ? OpenLog() : OpenDbspace(file);
}

Result<std::optional<BackupRun::File>> BackupRun::OpenMainFile() {
  Store& store = session_.transaction().store();
  image_.reset();
  image_ = TRY(store.TakeImage());
  image_log_ = image_->log();
  image_position_ = image_->log_position();
  const std::time_t modified = TRY(store.file().disk().ModificationTime());
  return File{store.path(), image_->page_count(), modified};
}

Result<std::optional<BackupRun::File>> BackupRun::OpenDbspace(int32_t file) {
  const std::optional<std::string> path = TRY(DbspacePath(session_, file));
  if (!path) return std::nullopt;
  DiskFile disk = TRY(DiskFile::Open(*path, DiskFile::Mode::kRead));
  const uint32_t page_count = TRY(disk.Size()) / session_.transaction().store().page_size();
  const std::time_t modified = TRY(disk.ModificationTime());
  dbspaces_.insert_or_assign(file, std::move(disk));
  return File{*path, page_count, modified};
}

Result<std::optional<BackupRun::File>> BackupRun::OpenLog() {
  Store& store = session_.transaction().store();
  const std::shared_ptr<const LogFile> log = image_log_ ? image_log_ : store.log();
  if (!log) return std::nullopt;
  log_.emplace(session_.transaction(), log);
  if (!renames_log_) log_->StopAt(image_log_ ? image_position_ : log->position());
  const std::time_t modified = TRY(log->ModificationTime());
  return File{store.file().log_paths().log, log_->page_count(), modified};
}

void BackupRun::Close(int32_t file) {
  if (file == kMainFile) image_.reset();
  if (file == BACKUP_FILE_LOG) log_.reset();
  dbspaces_.erase(file);
}

Result<BackupRun::Block> BackupRun::Read(int32_t file, uint32_t first, uint32_t max_pages,
                                         bool may_rename) {
  const PageCodec& codec = session_.transaction().store().file().codec();
  const size_t size = codec.page_size();
  if (file == kMainFile && image_) {
    return ReadBlock(first, max_pages, image_->page_count(), size,
                     [&](MutableByteView pages) { return image_->Read(first, pages); });
  }
  if (file == BACKUP_FILE_LOG && log_) {
    const bool renames = may_rename && renames_log_;
    if (renames && uint64_t{first} + max_pages >= log_->page_count()) TRY(log_->Rename());
    const LogPosition end = log_->end();
    return ReadBlock(first, max_pages, log_->file().PageOf(end) + 1, size,
                     [&](MutableByteView pages) { return log_->file().Read(first, pages, end); });
  }
  const auto dbspace = dbspaces_.find(file);
  if (dbspace == dbspaces_.end()) {
    return Fail(Code::kBackupNotStarted, "The backup has not opened file ", file, '.');
  }
  const DiskFile& disk = dbspace->second;
  const a_page_id id{first, static_cast<admintool::a_file_id>(file)};
  return ReadBlock(first, max_pages, TRY(disk.Size()) / size, size,
                   [&](MutableByteView pages) { return codec.ReadStored(disk, id, pages); });
}

std::string BackupRun::renamed_log() const {
  return log_ && log_->has_renamed() ? log_->file().renamed_to() : "";
}

}  // namespace dbserver
