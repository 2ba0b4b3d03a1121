#include "base/files/backup_names.h"

#include <ctime>

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"
#include "base/os/memory_sizes.h"
#include "base/paths/split.h"

namespace admintool {
namespace {

constexpr int kMostNumberedBackups = 1000;
constexpr mode_t kDatedCopyMode = 0644;

bool Rename(const std::string& from, const std::string& to) { return _posix_rename(from, to) == 0; }

std::optional<std::string> FirstFreeVersion(const std::string& path, int count) {
  for (int version = 1; version <= count; ++version) {
    std::string name = MakeVersionedName(path, version);
    if (!NameIsTaken(name)) return name;
  }
  return std::nullopt;
}

// Drops the oldest backup and frees the highest number.
bool ShiftVersionsDown(const std::string& path, int count) {
  _posix_unlink(MakeVersionedName(path, 1));
  for (int version = 1; version < count; ++version) {
    if (!Rename(MakeVersionedName(path, version + 1), MakeVersionedName(path, version))) {
      return false;
    }
  }
  return true;
}

// At least two digits.
std::string TwoDigits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

std::string TodayAsYymmdd() {
  constexpr int kTmYearOf2000 = 100;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return TwoDigits(local.tm_year - kTmYearOf2000) + TwoDigits(local.tm_mon + 1) +
         TwoDigits(local.tm_mday);
}

std::string FirstFreeDatedName(const std::string& path, std::string_view extension) {
  const std::string today = TodayAsYymmdd();
  const std::string_view directory = ut_splitpath2(path).dir;
  for (int counter = 0;; ++counter) {
    const std::string stem = today + TwoDigits(counter);
    std::string name = ut_makepath({.dir = directory, .fname = stem, .ext = extension});
    if (!NameIsTaken(name)) return name;
  }
}

bool IsWritable(const std::string& path) { return _posix_access(path, W_OK) == 0; }

}  // namespace

std::string MakeVersionedName(std::string_view base, int version) {
  return std::string(base) + '.' + std::to_string(version);
}

bool RenameVersionedFile(const std::string& path, int count) {
  // No backup may be dropped for the sake of a file that is not there.
  if (!NameIsTaken(path)) return false;
  if (count < 0) {
    const std::string old_name = path + ".old";
    _posix_unlink(old_name);
    return Rename(path, old_name);
  }
  if (const auto name = FirstFreeVersion(path, count == 0 ? kMostNumberedBackups : count)) {
    return Rename(path, *name);
  }
  return count > 0 && ShiftVersionsDown(path, count) &&
         Rename(path, MakeVersionedName(path, count));
}

bool RenameFileUsingDate(const std::string& path, std::string_view extension) {
  return IsWritable(path) && Rename(path, FirstFreeDatedName(path, extension));
}

std::optional<std::string> CopyFileUsingDate(const std::string& path, std::string_view extension) {
  if (!IsWritable(path)) return std::nullopt;
  const UniqueFd source(_posix_open(path, O_RDONLY));
  if (!source) return std::nullopt;

  std::string name = FirstFreeDatedName(path, extension);
  UniqueFd copy(_posix_open(name, O_WRONLY | O_CREAT | O_EXCL, kDatedCopyMode));
  if (!copy) return std::nullopt;
  if (CopyFileData(source.get(), copy.get(), OS_PageSize()) && copy.Close()) return name;

  const ErrnoKeeper keeper;
  _posix_unlink(name);
  return std::nullopt;
}

}  // namespace admintool
