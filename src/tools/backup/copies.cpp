#include "tools/backup/copies.h"

#include <fcntl.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/files/file_utils.h"
#include "base/paths/path.h"
#include "locale/collation/collation.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/jdate.h"
#include "locale/messages/lang_string.h"
#include "messages/backup.h"
#include "messages/create.h"
#include "report/exported.h"
#include "storage/file/file_names.h"
#include "storage/file/file_ops.h"

namespace admintool {
namespace {

// Blocks at least this large start on their way to the disk at once, so that the final sync finds
// little left to do.
constexpr size_t kEarlyFlushSize = size_t{256} * 1024;

bool IsSameFile(ZString first, ZString second) {
  a_posix_statbuf a, b;
  return _posix_stat(first, &a) == 0 && _posix_stat(second, &b) == 0 && a.pst_dev == b.pst_dev &&
         a.pst_ino == b.pst_ino;
}

}  // namespace

bool Copies::ProtectDatabase() {
  for (int slot = 0; slot < kLogSlot; ++slot) {
    const sql::Status status =
        slot == 0 ? run_.db().Select({originals_[0]}, "SELECT db_property( 'File' )")
                  : run_.db().Select({originals_[slot]}, "SELECT db_extended_property( 'File', ? )",
                                     std::to_string(slot));
    if (!run_.Check(status)) return false;
  }
  for (const int slot : {kLogSlot, kMirrorSlot}) {
    const std::optional<std::string> name = run_.GetLogName(slot == kMirrorSlot);
    if (!name) return false;
    originals_[slot] = MakeDBFullPath(*name, originals_[0]);
  }
  return true;
}

std::string Copies::PathOfCopy(std::string_view source) const {
  const std::string_view name = FindFilename(OSCollation, source);
  const std::string_view directory = TextOrEmpty(run_.parms().output_dir);
  return directory.empty() ? std::string(name) : JoinPath(OSCollation, directory, name);
}

bool Copies::IsDatabaseFile(const std::string& path) const {
  return std::ranges::any_of(originals_, [&](const auto& name) { return IsSameFile(name, path); });
}

bool Copies::CheckNames(const std::vector<int>& slots) const {
  std::set<std::string> paths;
  for (const int slot : slots) {
    if (originals_[slot].empty()) continue;
    const std::string path = PathOfCopy(originals_[slot]);
    if (IsDatabaseFile(path) || !paths.insert(path).second) {
      return run_.Fail(msg::kBackupCannotCreate, path);
    }
  }
  return true;
}

bool Copies::open_backup_file(int slot, std::string_view source, bool ask) {
  const std::string path = PathOfCopy(source);
  copies_[slot] = {};
  const auto is_taken = [&](const Copy& other) { return IsSameFile(other.path, path); };
  if (IsDatabaseFile(path) || std::ranges::any_of(copies_, is_taken) || IsDirectory(path)) {
    return run_.Fail(msg::kBackupCannotCreate, path);
  }
  if (PathExists(path)) {
    if (ask && MessageByID(run_.parms().confirmrtn, msg::kBackupAskReplace, path) == 0)
      return false;
    if (!EraseDBFile(path, run_.parms().errorrtn)) return false;
  }
  UniqueFd file(_posix_open(path, O_WRONLY | O_CREAT | O_EXCL, kOwnerReadWrite));
  if (!file) return run_.Fail(msg::kBackupCannotCreate, path);
  copies_[slot] = {path, std::move(file)};
  return true;
}

bool Copies::FailWrite() {
  MarkForRemoval();
  return run_.Fail(msg::kBackupCannotWrite, OSLangString.Strerror(errno));
}

bool Copies::write_backup_file(int slot, uint64_t offset, std::string_view data) {
  const Copy& copy = copies_[slot];
  const auto position = static_cast<int64_t>(offset);
  const auto size = static_cast<int64_t>(data.size());
  const int64_t written = _posix_pwrite(copy.file.get(), data.data(), size, position);
  if (written < 0) return FailWrite();
  if (written != size) {
    MarkForRemoval();
    return run_.Fail(msg::kBackupShortWrite, copy.path);
  }
  if (data.size() >= kEarlyFlushSize) {
    sync_file_range(copy.file.get(), position, size, SYNC_FILE_RANGE_WRITE);  // only a hint
  }
  return true;
}

// A directory that may be written but not read cannot be synced, nor can some file systems' at all.
bool Copies::SyncDirectory() const {
  const UniqueFd directory(_posix_open(PathOfCopy("."), O_RDONLY | O_DIRECTORY));
  return directory ? _posix_fsync(directory.get()) == 0 || errno == EINVAL : errno == EACCES;
}

bool Copies::Close(int slot, std::optional<uint32_t> mod_time) {
  UniqueFd file = std::move(copies_[slot].file);
  if (spoiled_) return false;
  if (_posix_fsync(file.get()) != 0 || !file.Close() || !SyncDirectory()) return FailWrite();
  if (mod_time) {
    const utimbuf times{*mod_time, *mod_time};
    _posix_utime(copies_[slot].path, &times);  // the copy is as good without
  }
  return true;
}

bool Copies::rename_file(std::string_view new_name) {
  std::string& path = copies_[kLogSlot].path;
  const std::string target = PathOfCopy(new_name);
  if (NameIsTaken(target) || _posix_rename(path, target) != 0) {
    MessageByID(run_.parms().msgrtn, msg::kLogNameInUse, target);
    return false;
  }
  path = target;
  return SyncDirectory() || FailWrite();
}

std::optional<std::string> Copies::FindNewLogName() const {
  const std::string date = OSJDate.Format(timenow(), "YYMMDD");
  std::string path;
  for (char first = 'A'; first <= 'Z'; ++first) {
    for (char second = 'A'; second <= 'Z'; ++second) {
      path = PathOfCopy(date + first + second + ".log");
      if (!NameIsTaken(path)) return path;
    }
  }
  MessageByID(run_.parms().msgrtn, msg::kLogNameInUse, path);
  return std::nullopt;
}

void Copies::RemoveIfMarked() {
  for (const Copy& copy : copies_) {
    if (spoiled_ && !copy.path.empty()) EraseFile(copy.path, run_.parms().errorrtn);
  }
}

}  // namespace admintool
