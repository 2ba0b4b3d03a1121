// Small questions about files, and whole-file operations. A failure leaves errno as the failing
// system call set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text/zstring.h"

namespace admintool {

// Whether the file can be read. See PathExists for mere existence.
bool FileExists(ZString path);

// Whether the path leads to anything, readable or not. Links are followed.
bool PathExists(ZString path);

// Whether a directory entry has this name, be it only a link that leads nowhere.
bool NameIsTaken(ZString path);

bool IsDirectory(ZString path);

// Whether the path can be read and is not a directory.
bool IsReadableFile(ZString path);

// Whether the path is a character device or a named pipe.
bool IsRawDevice(ZString path);

// Directories need no preparation on this platform.
inline bool MakeDirectoryAccessible(ZString /*directory*/) { return true; }

// Creates a directory and its missing parents with permission 0777 less the process's mask.
// Returns 0 or -1; a directory that is already there gives -1 with EEXIST.
int CreateDir(ZString path);

struct DiskSpace {
  std::uint64_t free_bytes;  // what the effective user may still fill
  std::uint64_t total_bytes;
};

// The size of the file system that holds `path`; nothing for a null path.
std::optional<DiskSpace> DiskFreeSpace(ZString path);

// The first `max_bytes` of a file, or all of a shorter one. Serves files that do not know their
// size, such as pipes and those under /proc.
std::optional<std::string> ReadFileStart(ZString path, std::size_t max_bytes);

// Opens /dev/null in place of each standard stream that is closed. A program calls this first, or
// the next file that it opens would get that descriptor, and with it the messages.
void ReserveStandardStreams();

// What a symbolic link names, unresolved.
std::optional<std::string> ReadLinkTarget(ZString path);

// Copies from the position of one descriptor to its end into another, `chunk_size` bytes at a time.
[[nodiscard]] bool CopyFileData(int from_fd, int to_fd, std::size_t chunk_size);

}  // namespace admintool
