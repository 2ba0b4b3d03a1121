#include "base/files/posix_io.h"

#include <utime.h>

#include <cerrno>

#include "base/files/unique_fd.h"

namespace admintool {
namespace {

static_assert(sizeof(off_t) == sizeof(std::int64_t), "files may be larger than 2 GiB");

template <typename Call>
auto Retry(Call call) {
  for (;;) {
    errno = 0;
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// `transfer(done)` moves the bytes that follow the first `done`.
template <typename Transfer>
std::int64_t TransferAll(std::size_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t moved = Retry([&] { return transfer(done); });
    if (moved < 0) return -1;
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return static_cast<std::int64_t>(done);
}

template <typename Query>
int QueryStatus(a_posix_statbuf* status, Query query) {
  struct stat native {};
  if (Retry([&] { return query(&native); }) != 0) return -1;
  *status = {
      .pst_dev = native.st_dev,
      .pst_ino = native.st_ino,
      .pst_mode = native.st_mode,
      .pst_uid = native.st_uid,
      .pst_gid = native.st_gid,
      .pst_size = static_cast<std::uint64_t>(native.st_size),
      .pst_atime = native.st_atime,
      .pst_mtime = native.st_mtime,
      .pst_ctime = native.st_ctime,
      .pst_mtime_nsec = native.st_mtim.tv_nsec,
  };
  return 0;
}

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

bool Lock(int fd, short type) {
  struct flock lock = WholeFile(type);
  return Retry([&] { return ::fcntl(fd, F_SETLK, &lock); }) == 0;
}

bool CouldLockForReading(int fd) {
  struct flock lock = WholeFile(F_RDLCK);
  if (Retry([&] { return ::fcntl(fd, F_GETLK, &lock); }) != 0) return false;
  if (lock.l_type == F_UNLCK) return true;
  errno = EAGAIN;
  return false;
}

bool ShareForReading(int fd, ShareMode share) {
  if (share == kShareDenyNone) return true;
  return share == kShareDenyRead ? CouldLockForReading(fd) : Lock(fd, F_RDLCK);
}

// Like O_TRUNC, leaves pipes and devices alone.
bool Empty(int fd) {
  a_posix_statbuf status{};
  if (_posix_fstat(fd, &status) != 0) return false;
  return !S_ISREG(status.pst_mode) || _posix_ftruncate(fd, 0) == 0;
}

}  // namespace

int _posix_open(ZString path, int flags, mode_t mode) {
  return Retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

std::FILE* _posix_fopen(ZString path, ZString mode) {
  const std::string close_on_exec_mode = std::string(mode.c_str()) + 'e';
  for (;;) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), close_on_exec_mode.c_str());
    if (file != nullptr || errno != EINTR) return file;
  }
}

int _posix_creat(ZString path, mode_t mode) {
  return Retry([&] { return ::creat(path.c_str(), mode); });
}

int _posix_sopen(ZString path, int flags, ShareMode share_flags, mode_t mode) {
  // Truncating while opening would empty a file that another process turns out to hold.
  UniqueFd file(::open(path.c_str(), flags & ~O_TRUNC, mode));
  if (!file) return -1;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    return ShareForReading(file.get(), share_flags) ? file.release() : -1;
  }
  if (!Lock(file.get(), F_WRLCK)) return -1;
  if ((flags & O_TRUNC) != 0 && !Empty(file.get())) return -1;
  return file.release();
}

// Never repeated: an interrupted close has released the number, which another thread may
// already be using again.
int _posix_close(int fd) { return ::close(fd); }

std::int64_t _posix_read(int fd, void* buffer, std::size_t count) {
  return TransferAll(count, [&](std::size_t done) {
    return ::read(fd, static_cast<char*>(buffer) + done, count - done);
  });
}

std::int64_t _posix_write(int fd, const void* buffer, std::size_t count) {
  return TransferAll(count, [&](std::size_t done) {
    return ::write(fd, static_cast<const char*>(buffer) + done, count - done);
  });
}

std::int64_t _posix_pread(int fd, void* buffer, std::size_t count, std::int64_t position) {
  return Retry([&] { return ::pread(fd, buffer, count, position); });
}

std::int64_t _posix_pwrite(int fd, const void* buffer, std::size_t count, std::int64_t position) {
  return Retry([&] { return ::pwrite(fd, buffer, count, position); });
}

std::int64_t _posix_pwritev(int fd, const struct iovec* buffers, int count, std::int64_t position) {
  return Retry([&] { return ::pwritev(fd, buffers, count, position); });
}

std::int64_t _posix_lseek(int fd, std::int64_t offset, int origin) {
  return ::lseek(fd, offset, origin);
}

std::int64_t _posix_tell(int fd) { return _posix_lseek(fd, 0, SEEK_CUR); }

// Seeking, unlike a status call, also measures block devices.
std::int64_t _posix_filelength(int fd) {
  const std::int64_t position = _posix_tell(fd);
  if (position < 0) return -1;
  const std::int64_t length = _posix_lseek(fd, 0, SEEK_END);
  return _posix_lseek(fd, position, SEEK_SET) < 0 ? -1 : length;
}

int _posix_ftruncate(int fd, std::int64_t size) {
  return Retry([&] { return ::ftruncate(fd, size); });
}

int _posix_lockf(int fd, int command, std::int64_t length) {
  return Retry([&] { return ::lockf(fd, command, length); });
}

int _posix_fsync(int fd) { return ::fsync(fd); }

int _posix_fdatasync(int fd) {
  return Retry([&] { return ::fdatasync(fd); });
}

int _posix_unlink(ZString path) {
  return Retry([&] { return ::unlink(path.c_str()); });
}

int _posix_rename(ZString old_path, ZString new_path) {
  return Retry([&] { return std::rename(old_path.c_str(), new_path.c_str()); });
}

int _posix_mkdir(ZString path, mode_t mode) {
  return Retry([&] { return ::mkdir(path.c_str(), mode); });
}

int _posix_chdir(ZString path) {
  return Retry([&] { return ::chdir(path.c_str()); });
}

int _posix_chmod(ZString path, mode_t mode) {
  return Retry([&] { return ::chmod(path.c_str(), mode); });
}

int _posix_access(ZString path, int mode) {
  return Retry([&] { return ::access(path.c_str(), mode); });
}

int _posix_utime(ZString path, const utimbuf* times) {
  return Retry([&] { return ::utime(path.c_str(), times); });
}

int _posix_truncate(ZString path, std::int64_t size) {
  return Retry([&] { return ::truncate(path.c_str(), size); });
}

mode_t _posix_umask(mode_t mask) { return ::umask(mask); }

int _posix_stat(ZString path, a_posix_statbuf* status) {
  return QueryStatus(status, [&](struct stat* native) { return ::stat(path.c_str(), native); });
}

int _posix_lstat(ZString path, a_posix_statbuf* status) {
  return QueryStatus(status, [&](struct stat* native) { return ::lstat(path.c_str(), native); });
}

int _posix_fstat(int fd, a_posix_statbuf* status) {
  return QueryStatus(status, [&](struct stat* native) { return ::fstat(fd, native); });
}

}  // namespace admintool
