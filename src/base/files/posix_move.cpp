// _posix_move: a rename, or between file systems a copy followed by removing the source.
#include <utime.h>

#include <cerrno>

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"

namespace admintool {
namespace {

constexpr std::size_t kChunkSize = 8192;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kPermissionBits = 07777;

void Discard(ZString path) {
  const ErrnoKeeper keeper;
  _posix_unlink(path);
}

bool CopyLink(ZString from, ZString to) {
  const auto target = ReadLinkTarget(from);
  if (!target) return false;
  if (_posix_unlink(to) != 0 && errno != ENOENT) return false;
  return ::symlink(target->c_str(), to.c_str()) == 0;
}

// As far as the user's rights and the file system allow: the data matter more.
void CopyAttributes(const a_posix_statbuf& source, ZString to) {
  // The owner goes first, because changing it clears the set-id bits.
  [[maybe_unused]] const int owner_result = ::chown(to.c_str(), source.pst_uid, source.pst_gid);
  _posix_chmod(to, source.pst_mode & kPermissionBits);
  const utimbuf times{.actime = source.pst_atime, .modtime = std::time(nullptr)};
  _posix_utime(to, &times);
}

// The source is about to go, so the copy has to be on the disk. Pipes and devices cannot say.
bool MakeDurable(const UniqueFd& file) { return _posix_fsync(file.get()) == 0 || errno == EINVAL; }

bool CopyFile(ZString from, const a_posix_statbuf& status, ZString to) {
  if (S_ISDIR(status.pst_mode)) {
    // Reading it would fail only after an existing destination had been emptied.
    errno = EISDIR;
    return false;
  }
  const UniqueFd source(_posix_open(from, O_RDONLY));
  if (!source) return false;
  UniqueFd copy(_posix_open(to, O_WRONLY | O_CREAT | O_TRUNC, kOwnerOnly));
  if (!copy) return false;
  if (!CopyFileData(source.get(), copy.get(), kChunkSize) || !MakeDurable(copy) || !copy.Close()) {
    Discard(to);
    return false;
  }
  CopyAttributes(status, to);
  return true;
}

}  // namespace

int _posix_move(ZString old_path, ZString new_path) {
  if (_posix_rename(old_path, new_path) == 0) return 0;
  if (errno != EXDEV) return -1;

  a_posix_statbuf status{};
  if (_posix_lstat(old_path, &status) != 0) return -1;
  const bool copied = S_ISLNK(status.pst_mode) ? CopyLink(old_path, new_path)
                                               : CopyFile(old_path, status, new_path);
  if (!copied) return -1;
  if (_posix_unlink(old_path) == 0) return 0;
  Discard(new_path);
  return -1;
}

}  // namespace admintool
