// _posix_move: a rename, or between file systems a copy followed by removing the source.
#include <utime.h>

#include <array>
#include <cerrno>
#include <string>

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"
#include "base/os/random.h"

namespace admintool {
namespace {

constexpr std::size_t kChunkSize = 8192;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kPermissionBits = 07777;
constexpr int kNameAttempts = 100;

void Discard(ZString path) {
  const ErrnoKeeper keeper;
  _posix_unlink(path);
}

// A name in the destination's directory that nothing has, for the copy to be made under. Like a
// rename, the move then either replaces the destination whole or leaves it as it was, and never
// writes through a link that stands there.
std::string NameBeside(const std::string& destination) {
  constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuv";
  const std::size_t slash = destination.rfind('/');
  std::string name = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  name += ".move-";
  std::array<std::uint8_t, 8> bytes{};
  if (!FillSystemRandom(bytes)) return {};
  for (const std::uint8_t byte : bytes) name += kLetters[byte % kLetters.size()];
  return name;
}

// Makes a new entry beside `destination` with `make(name)`, which fails with EEXIST when the name
// is taken, and returns its name; empty when that fails.
template <typename Make>
std::string CreateBeside(const std::string& destination, Make make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NameBeside(destination);
    if (name.empty()) return {};
    if (make(name)) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Puts the new entry in place of the destination, or removes it.
bool Install(const std::string& made, ZString to) {
  if (_posix_rename(made, to) == 0) return true;
  Discard(made);
  return false;
}

bool CopyLink(ZString from, ZString to) {
  const auto target = ReadLinkTarget(from);
  if (!target) return false;
  const std::string made = CreateBeside(to.c_str(), [&](const std::string& name) {
    return ::symlink(target->c_str(), name.c_str()) == 0;
  });
  return !made.empty() && Install(made, to);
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
    // Only its entries could be copied, and a rename would keep them.
    errno = EISDIR;
    return false;
  }
  const UniqueFd source(_posix_open(from, O_RDONLY));
  if (!source) return false;
  UniqueFd copy;
  const std::string made = CreateBeside(to.c_str(), [&](const std::string& name) {
    copy.reset(_posix_open(name, O_WRONLY | O_CREAT | O_EXCL, kOwnerOnly));
    return static_cast<bool>(copy);
  });
  if (made.empty()) return false;
  if (!CopyFileData(source.get(), copy.get(), kChunkSize) || !MakeDurable(copy) || !copy.Close()) {
    Discard(made);
    return false;
  }
  CopyAttributes(status, made);
  return Install(made, to);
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
