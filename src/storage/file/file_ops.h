// Erasing database and log files, and their permissions.
#pragma once

#include <sys/types.h>

#include "base/text/zstring.h"
#include "base/types.h"

namespace admintool {

inline constexpr mode_t kOwnerRead = 0400;
inline constexpr mode_t kOwnerReadWrite = 0600;

// True when the file is gone, also if it was never there. A failure is reported only when
// `max_attempts` is 1: a caller that is going to try again passes the attempts it has left.
bool EraseFile(ZString name, MSG_CALLBACK errorrtn, unsigned max_attempts = 1);

// Makes the file writable and erases it, waiting a second longer before each further attempt.
// A failure is reported once.
bool EraseDBFile(ZString name, MSG_CALLBACK errorrtn, unsigned max_attempts = 1);

enum class DirState : short { kMissing = 0, kDirectory = 1, kOtherFile = 2 };
DirState DirStatus(ZString dir);

// The file's mode; 0 when it cannot be examined.
mode_t GetFilePerms(ZString filename);

// Leaves the file with only the read bits of `perms`, or with kOwnerRead for 0. Returns 0 or -1.
int RestoreFileReadPerms(ZString filename, mode_t perms);

// Whether a server is running the database. This platform has no way to tell.
inline bool DBIsActive(ZString /*dbname*/, MSG_CALLBACK /*msgrtn*/) { return false; }

}  // namespace admintool
