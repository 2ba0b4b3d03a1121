#include "base/files/file_utils.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include "base/files/posix_io.h"
#include "base/files/unique_fd.h"

namespace admintool {
namespace {

constexpr mode_t kDirectoryMode = 0777;
constexpr std::size_t kFirstReadSize = 4096;

// The S_IFMT bits of the file's mode; 0 when it cannot be examined.
mode_t FileType(ZString path) {
  a_posix_statbuf status{};
  return _posix_stat(path, &status) == 0 ? status.pst_mode & S_IFMT : 0;
}

// Empty when the path names no parent.
std::string ParentOf(std::string_view path) {
  const std::size_t separator = path.rfind('/', path.find_last_not_of('/'));
  return separator == std::string_view::npos ? "" : std::string(path.substr(0, separator));
}

}  // namespace

bool FileExists(ZString path) { return _posix_access(path, R_OK) == 0; }

bool PathExists(ZString path) { return _posix_access(path, F_OK) == 0; }

bool NameIsTaken(ZString path) {
  a_posix_statbuf status{};
  return _posix_lstat(path, &status) == 0;
}

bool IsDirectory(ZString path) { return FileType(path) == S_IFDIR; }

bool IsReadableFile(ZString path) { return FileExists(path) && !IsDirectory(path); }

bool IsRawDevice(ZString path) {
  const mode_t type = FileType(path);
  return type == S_IFCHR || type == S_IFIFO;
}

int CreateDir(ZString path) {
  if (_posix_mkdir(path, kDirectoryMode) == 0) return 0;
  if (errno != ENOENT) return -1;
  const std::string parent = ParentOf(path.c_str());
  // Another process may be creating the same parents.
  if (parent.empty() || (CreateDir(parent) != 0 && errno != EEXIST)) return -1;
  return _posix_mkdir(path, kDirectoryMode);
}

std::optional<DiskSpace> DiskFreeSpace(ZString path) {
  struct statvfs disk {};
  if (path.c_str() == nullptr || ::statvfs(path.c_str(), &disk) != 0) return std::nullopt;
  const std::uint64_t block_size = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  const std::uint64_t free_blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return DiskSpace{free_blocks * block_size, disk.f_blocks * block_size};
}

std::optional<std::string> ReadFileStart(ZString path, std::size_t max_bytes) {
  const UniqueFd file(_posix_open(path, O_RDONLY));
  if (!file) return std::nullopt;
  std::string contents;
  while (contents.size() < max_bytes) {
    const std::size_t held = contents.size();
    const std::size_t wanted = std::min(std::max(held, kFirstReadSize), max_bytes - held);
    contents.resize(held + wanted);
    const std::int64_t got = _posix_read(file.get(), &contents[held], wanted);
    if (got < 0) return std::nullopt;
    contents.resize(held + got);
    if (static_cast<std::size_t>(got) < wanted) break;
  }
  return contents;
}

void ReserveStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) < 0) _posix_open("/dev/null", O_RDWR);
  }
}

std::optional<std::string> ReadLinkTarget(ZString path) {
  std::array<char, PATH_MAX> target;  // the system keeps every target shorter than this
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0) return std::nullopt;
  return std::string(target.data(), length);
}

bool CopyFileData(int from_fd, int to_fd, std::size_t chunk_size) {
  std::vector<char> chunk(chunk_size);
  for (;;) {
    const std::int64_t count = _posix_read(from_fd, chunk.data(), chunk.size());
    if (count <= 0) return count == 0;
    if (_posix_write(to_fd, chunk.data(), count) != count) return false;
  }
}

}  // namespace admintool
