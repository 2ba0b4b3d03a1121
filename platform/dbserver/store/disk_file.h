// The files of a database on disk, with every failure turned into an SQL error that names the file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/files/unique_fd.h"
#include "dbserver/types/status.h"

namespace dbserver {

using admintool::ByteView;
using admintool::MutableByteView;

// Transfers are by position, so several threads may use one file.
class DiskFile {
 public:
  enum class Mode : uint8_t {
    kRead,
    kWrite,    // also if the file's owner has taken the write permission away
    kCreate,   // fails if the file exists
    kReplace,  // creates or empties it
  };

  static Result<DiskFile> Open(const std::string& path, Mode mode);
  // A file without a name, in the directory for temporary files.
  static Result<DiskFile> Temporary();

  // The same file, for writing, under the name that it is about to get.
  Result<DiskFile> OpenAgainAs(std::string path) const;

  const std::string& path() const { return path_; }

  // Keeps every other server away from the file, for as long as it is open.
  Status Lock() const;

  // Gives the bytes read, which are fewer than asked only at the end of the file.
  Result<size_t> ReadSome(uint64_t offset, MutableByteView bytes) const;
  Status Read(uint64_t offset, MutableByteView bytes) const;
  Status Write(uint64_t offset, ByteView bytes) const;
  Status Truncate(uint64_t size) const;
  Status Sync() const;

  Result<uint64_t> Size() const;
  Result<std::time_t> ModificationTime() const;

 private:
  DiskFile(std::string path, admintool::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  admintool::UniqueFd fd_;
};

// A new file that gets its name only once it is complete and on disk. Until then it has a hidden
// name in the same directory, and is removed with this object.
class PendingFile {
 public:
  static Result<PendingFile> Create(const std::string& path);
  // Removes what a crash may have left of such a file.
  static void Discard(const std::string& path);

  PendingFile(PendingFile&& other) noexcept;
  ~PendingFile();

  const DiskFile& file() const { return file_; }
  // Takes the place of any file of that name. Call SyncDirectoryOf to make the name last.
  Status Install();

 private:
  PendingFile(std::string path, DiskFile file) : path_(std::move(path)), file_(std::move(file)) {}

  std::string path_;  // empty once there is nothing to remove
  DiskFile file_;
};

// The error for the system call that has just failed: "Cannot <action> the file ...".
Status FileFailure(std::string_view action, const std::string& path);

// Whether a directory entry has this name.
bool FileExists(const std::string& path);
// Whether both names lead to one existing file.
bool IsSameFile(const std::string& a, const std::string& b);
Status RenameFile(const std::string& from, const std::string& to);
// Succeeds also if there is no such file.
Status RemoveFile(const std::string& path);
Status CopyFile(const DiskFile& from, const std::string& to);
Status SyncDirectoryOf(const std::string& path);

// The part up to and including the last slash, and the rest.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
// "dir/name" becomes "dir/.name<suffix>". The tools pass over such files when they look for logs.
std::string HiddenName(const std::string& path, std::string_view suffix);

}  // namespace dbserver
