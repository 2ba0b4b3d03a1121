/*
 * Wraps files behind reads and writes by position, and reports failing system calls through
 * FileFailure, which reads errno and so must come right after the failed call. A new file that
 * must appear whole goes through PendingFile: it is written under a hidden name, synced and
 * renamed, and the destructor removes it if that did not happen. CopyFile then syncs the directory
 * too, without which the new name might not outlast a crash.
 */
#include "dbserver/store/disk_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files/posix_io.h"

namespace dbserver {
namespace {

using admintool::a_posix_statbuf;
using admintool::UniqueFd;

constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;
constexpr std::string_view kPendingSuffix = ".new";
constexpr size_t kCopyBlockSize = size_t{1} << 20;

// DBChangeLogName leaves a database file with its read permissions only. So do we.
UniqueFd OpenForWriting(const std::string& path) {
  UniqueFd fd(admintool::_posix_open(path, O_RDWR));
  if (fd || errno != EACCES) return fd;

  a_posix_statbuf status{};
  if (admintool::_posix_stat(path, &status) != 0 ||
      admintool::_posix_chmod(path, status.pst_mode | S_IWUSR) != 0) {
    // The calls above may have changed errno, but the caller is to report the refusal that led
    // here.
    errno = EACCES;
    return fd;
  }
  // Permission is checked when a file is opened, so the descriptor can still write after the old
  // mode is put back.
  fd.reset(admintool::_posix_open(path, O_RDWR));
  // The caller reads errno if this open failed, so the chmod must not disturb it.
  const admintool::ErrnoKeeper keeper;
  admintool::_posix_chmod(path, status.pst_mode);
  return fd;
}

Result<a_posix_statbuf> StatusOf(const UniqueFd& fd, const std::string& path) {
  a_posix_statbuf status{};
  if (admintool::_posix_fstat(fd.get(), &status) != 0) return FileFailure("examine", path);
  return status;
}

}  // namespace

Status FileFailure(std::string_view action, const std::string& path) {
  const int cause = errno;
  const bool full = cause == ENOSPC || cause == EDQUOT || cause == EFBIG;
  return Fail(full ? Code::kDiskFull : Code::kIoError, "Cannot ", action, " the file '", path,
              "': ", std::generic_category().message(cause), '.');
}

Result<DiskFile> DiskFile::Open(const std::string& path, Mode mode) {
  const bool creates = mode == Mode::kCreate || mode == Mode::kReplace;
  const int flags = creates ? O_RDWR | O_CREAT | (mode == Mode::kCreate ? O_EXCL : O_TRUNC)
                            : O_RDONLY | O_NONBLOCK;  // a FIFO must not make us wait
  UniqueFd fd = mode == Mode::kWrite ? OpenForWriting(path)
                                     : UniqueFd(admintool::_posix_open(path, flags, kFileMode));
  if (!fd) return FileFailure(creates ? "create" : "open", path);
  return DiskFile(path, std::move(fd));
}

Result<DiskFile> DiskFile::Temporary() {
  const char* directory = std::getenv("TMPDIR");
  std::string path = Concat(directory && *directory ? directory : P_tmpdir, "/scratch.XXXXXX");
  UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return FileFailure("create", path);
  // Without a name, the file's space is freed once its descriptor closes, also after a crash. From
  // here on path() serves messages only.
  TRY(RemoveFile(path));
  return DiskFile(std::move(path), std::move(fd));
}

Result<DiskFile> DiskFile::OpenAgainAs(std::string path) const {
  // A second open has its own flock state, so it does not share a lock held through the first.
  DiskFile again = TRY(Open(path_, Mode::kWrite));
  again.path_ = std::move(path);
  return again;
}

Status DiskFile::Lock() const {
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return {};
  if (errno != EWOULDBLOCK) return FileFailure("lock", path_);
  return Fail(Code::kFileInUse, "The file '", path_, "' is in use by a running database.");
}

Result<size_t> DiskFile::ReadSome(uint64_t offset, MutableByteView bytes) const {
  size_t done = 0;
  // One pread may give less than asked, so only a count of 0 means the end. Reading 200 bytes at
  // offset 200 from a file of 300 gives 100.
  while (done < bytes.size()) {
    const int64_t count = admintool::_posix_pread(fd_.get(), &bytes[done], bytes.size() - done,
                                                  static_cast<int64_t>(offset + done));
    if (count < 0) return FileFailure("read", path_);
    if (count == 0) break;
    done += count;
  }
  return done;
}

Status DiskFile::Read(uint64_t offset, MutableByteView bytes) const {
  if (TRY(ReadSome(offset, bytes)) == bytes.size()) return {};
  return Fail(Code::kIoError, "The file '", path_, "' is too short.");
}

Status DiskFile::Write(uint64_t offset, ByteView bytes) const {
  for (size_t done = 0; done < bytes.size();) {
    const int64_t count = admintool::_posix_pwrite(fd_.get(), &bytes[done], bytes.size() - done,
                                                   static_cast<int64_t>(offset + done));
    if (count <= 0) return FileFailure("write", path_);
    done += count;
  }
  return {};
}

Status DiskFile::Truncate(uint64_t size) const {
  if (admintool::_posix_ftruncate(fd_.get(), static_cast<int64_t>(size)) == 0) return {};
  return FileFailure("shorten", path_);
}

Status DiskFile::Sync() const {
  return admintool::_posix_fdatasync(fd_.get()) == 0 ? Status() : FileFailure("write", path_);
}

Result<uint64_t> DiskFile::Size() const { return TRY(StatusOf(fd_, path_)).pst_size; }

Result<std::time_t> DiskFile::ModificationTime() const {
  return TRY(StatusOf(fd_, path_)).pst_mtime;
}

Result<PendingFile> PendingFile::Create(const std::string& path) {
  // A leftover hidden file would make kCreate fail.
  Discard(path);
  DiskFile file = TRY(DiskFile::Open(HiddenName(path, kPendingSuffix), DiskFile::Mode::kCreate));
  return PendingFile(path, std::move(file));
}

void PendingFile::Discard(const std::string& path) {
  admintool::_posix_unlink(HiddenName(path, kPendingSuffix));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

PendingFile::~PendingFile() {
  if (!path_.empty()) admintool::_posix_unlink(file_.path());
}

Status PendingFile::Install() {
  // Synced before the rename, or a crash could leave the final name on incomplete contents. If
  // either step fails, path_ stays set and the destructor removes the hidden file.
  TRY(file_.Sync());
  TRY(RenameFile(file_.path(), path_));
  path_.clear();
  return {};
}

bool FileExists(const std::string& path) {
  a_posix_statbuf status{};
  // lstat does not follow links, so a link that leads nowhere counts as existing. Any failure of
  // the call counts as absent.
  return admintool::_posix_lstat(path, &status) == 0;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  a_posix_statbuf first{}, second{};
  return admintool::_posix_stat(a, &first) == 0 && admintool::_posix_stat(b, &second) == 0 &&
         first.pst_dev == second.pst_dev && first.pst_ino == second.pst_ino;
}

Status RenameFile(const std::string& from, const std::string& to) {
  return admintool::_posix_rename(from, to) == 0 ? Status() : FileFailure("rename", from);
}

Status RemoveFile(const std::string& path) {
  if (admintool::_posix_unlink(path) == 0 || errno == ENOENT) return {};
  return FileFailure("delete", path);
}

Status CopyFile(const DiskFile& from, const std::string& to) {
  PendingFile copy = TRY(PendingFile::Create(to));
  std::vector<uint8_t> block(kCopyBlockSize);
  // A file of 2.5 MiB takes three blocks, the last one half full, and a fourth read that gives 0.
  // Until Install, an existing file at `to` is untouched.
  for (uint64_t offset = 0;; offset += block.size()) {
    const size_t count = TRY(from.ReadSome(offset, block));
    if (count == 0) break;
    TRY(copy.file().Write(offset, ByteView(block).first(count)));
  }
  TRY(copy.Install());
  return SyncDirectoryOf(to);
}

Status SyncDirectoryOf(const std::string& path) {
  // The dot turns the empty directory of a bare name into ".", which can be opened.
  const std::string directory = DirectoryOf(path) + '.';
  const UniqueFd fd(admintool::_posix_open(directory, O_RDONLY | O_DIRECTORY));
  if (fd && admintool::_posix_fsync(fd.get()) == 0) return {};
  return FileFailure("record the name of", path);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0: DirectoryOf("a.db") is empty and
// BaseNameOf("a.db") is "a.db".
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string BaseNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string HiddenName(const std::string& path, std::string_view suffix) {
  return Concat(DirectoryOf(path), '.', BaseNameOf(path), suffix);
}

}  // namespace dbserver
