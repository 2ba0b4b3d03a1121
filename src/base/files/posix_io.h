// The seam through which every file is reached.
//
// A call interrupted by a signal is repeated, and reads and writes move their whole count. Unless
// noted, a function returns what the system call returns: -1 with errno set on failure. The layer
// keeps no state and reports nothing; any thread may call it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/text/zstring.h"

struct utimbuf;

namespace admintool {

struct a_posix_statbuf {
  std::uint64_t pst_dev;
  std::uint64_t pst_ino;
  std::uint32_t pst_mode;  // file type and permission bits
  std::uint32_t pst_uid;
  std::uint32_t pst_gid;
  std::uint64_t pst_size;
  std::time_t pst_atime;
  std::time_t pst_mtime;
  std::time_t pst_ctime;
  std::int64_t pst_mtime_nsec;  // within the second of pst_mtime
};

// What _posix_sopen denies to other processes.
enum ShareMode : int {
  kShareDenyReadWrite = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNone = 0x40,
};

// The layer needs no preparation on this platform.
inline void _posix_io_init() {}
inline void _posix_io_fini() {}
constexpr bool _posix_64bit_io_available() { return true; }
constexpr std::intptr_t _posix_os_handle(int fd) { return fd; }

// Descriptors of these two are closed on exec.
int _posix_open(ZString path, int flags, mode_t mode = 0);
std::FILE* _posix_fopen(ZString path, ZString mode);

// Descriptors of these two are inherited by the programs that the process starts.
int _posix_creat(ZString path, mode_t mode);

// Opens and, without waiting, locks the whole file: exclusively for any kind of writing, shared
// for reading. A reader that denies nothing takes no lock; one that denies reading only checks
// that no writer holds the file. A conflict fails with EAGAIN, and O_TRUNC takes effect only once
// the lock is held. The locks belong to the process, so they do not keep other threads out.
int _posix_sopen(ZString path, int flags, ShareMode share_flags, mode_t mode = 0);

// The descriptor is released whatever the result.
int _posix_close(int fd);

// Move `count` bytes and return how many moved: fewer only at the end of the file. A failure gives
// -1 even when some bytes have moved.
std::int64_t _posix_read(int fd, void* buffer, std::size_t count);
std::int64_t _posix_write(int fd, const void* buffer, std::size_t count);

// One transfer at `position`, which may be short.
std::int64_t _posix_pread(int fd, void* buffer, std::size_t count, std::int64_t position);
std::int64_t _posix_pwrite(int fd, const void* buffer, std::size_t count, std::int64_t position);
// The same, from `count` buffers in turn.
std::int64_t _posix_pwritev(int fd, const struct iovec* buffers, int count, std::int64_t position);

std::int64_t _posix_lseek(int fd, std::int64_t offset, int origin);
std::int64_t _posix_tell(int fd);
// Leaves the file position where it was.
std::int64_t _posix_filelength(int fd);

int _posix_ftruncate(int fd, std::int64_t size);
int _posix_lockf(int fd, int command, std::int64_t length);
int _posix_fsync(int fd);
int _posix_fdatasync(int fd);

int _posix_unlink(ZString path);
int _posix_rename(ZString old_path, ZString new_path);
int _posix_mkdir(ZString path, mode_t mode);
int _posix_chdir(ZString path);
int _posix_chmod(ZString path, mode_t mode);
int _posix_access(ZString path, int mode);
int _posix_utime(ZString path, const utimbuf* times);
int _posix_truncate(ZString path, std::int64_t size);
mode_t _posix_umask(mode_t mask);

// `status` is filled only on success. _posix_lstat describes a symbolic link itself.
int _posix_stat(ZString path, a_posix_statbuf* status);
int _posix_lstat(ZString path, a_posix_statbuf* status);
int _posix_fstat(int fd, a_posix_statbuf* status);

// A rename that also works between file systems. There a file is copied with its owner,
// permissions and access time, and is modified "now"; a symbolic link is made anew. The copy is
// made under a temporary name beside the destination and then renamed over it, so that a failed
// copy leaves an existing destination as it was. On failure the source is intact and no partial
// copy is left.
int _posix_move(ZString old_path, ZString new_path);

}  // namespace admintool
