#include "tools/unload/cleanup_list.h"

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/os/environment.h"
#include "locale/messages/output.h"
#include "messages/unload.h"
#include "storage/file/file_ops.h"

namespace admintool::unload {
namespace {

std::vector<std::string> BackupNames(const std::string& filename) {
  constexpr int kLastNumber = 99;
  const std::string first = filename + ".before_schema_reload";
  std::vector<std::string> names = {first};
  for (int number = 1; number <= kLastNumber; ++number) {
    names.push_back(first + '.' + std::to_string(number));
  }
  return names;
}

}  // namespace

void CleanupList::AddFileToCleanupList(const std::string& name, bool check_file_exists) {
  if (!check_file_exists || !NameIsTaken(name)) files_.push_back({Kind::kCreated, {}, name});
}

bool CleanupList::backup_file(const std::string& filename) {
  return MoveAside(Kind::kBackup, filename, BackupNames(filename));
}

bool CleanupList::EraseOnSuccess(const std::string& filename) {
  return !NameIsTaken(filename) || MoveAside(Kind::kObsolete, filename, BackupNames(filename));
}

bool CleanupList::KeepAs(const std::string& filename, std::span<const std::string> names) {
  return MoveAside(Kind::kKept, filename, names);
}

bool CleanupList::MoveAside(Kind kind, const std::string& filename,
                            std::span<const std::string> names) {
  for (const std::string& name : names) {
    if (NameIsTaken(name)) continue;
    // The entry comes first, so that lack of memory cannot leave a moved file off the list.
    files_.push_back({kind, filename, name});
    if (_posix_move(filename, name) == 0) return true;
    files_.pop_back();
  }
  MessageByID(errorrtn_, msg::kReloadCannotMoveFile, filename);
  return false;
}

void CleanupList::ReportBackups(MSG_CALLBACK msgrtn) const {
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    if (file->kind != Kind::kBackup) continue;
    MessageByID(msgrtn, msg::kReloadFileKept, file->old_name, file->new_name);
  }
}

void CleanupList::CleanupReloadFiles(bool succeeded) {
  for (; !files_.empty(); files_.pop_back()) {
    const a_reload_file_info& file = files_.back();
    if (!succeeded) {
      Undo(file);
    } else if (file.kind == Kind::kObsolete) {
      EraseDBFile(file.new_name, errorrtn_, kEraseAttempts);
    }
  }
}

void CleanupList::Undo(const a_reload_file_info& file) const {
  if (file.kind == Kind::kCreated) {
    if (ut_getenv2("vqunload_keep_gen") == nullptr) {
      EraseDBFile(file.new_name, errorrtn_, kEraseAttempts);
    }
    return;
  }
  // Without its backup, the file in its place is the only copy left.
  const bool restorable = NameIsTaken(file.new_name);
  if (restorable) EraseDBFile(file.old_name, errorrtn_, kEraseAttempts);
  if (!restorable || _posix_move(file.new_name, file.old_name) != 0) {
    MessageByID(errorrtn_, msg::kReloadCannotRestore, file.new_name, file.old_name);
  }
}

}  // namespace admintool::unload
