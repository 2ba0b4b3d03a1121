#include "storage/file/file_ops.h"

#include <cerrno>

#include "base/files/posix_io.h"
#include "base/os/threads.h"
#include "locale/messages/output.h"
#include "messages/storage.h"

namespace admintool {

bool EraseFile(ZString name, MSG_CALLBACK errorrtn, unsigned max_attempts) {
  if (_posix_unlink(name) == 0 || errno == ENOENT) return true;
  if (max_attempts == 1) MessageByID(errorrtn, msg::kCannotEraseFile, name.c_str());
  return false;
}

namespace {

bool IsSymbolicLink(ZString name) {
  a_posix_statbuf status;
  return _posix_lstat(name, &status) == 0 && S_ISLNK(status.pst_mode);
}

}  // namespace

bool EraseDBFile(ZString name, MSG_CALLBACK errorrtn, unsigned max_attempts) {
  constexpr unsigned kMillisecondsPerSecond = 1000;
  bool writable = false;
  for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
    if (attempt != 0) delay(attempt * kMillisecondsPerSecond);
    // A directory cannot be erased, and with that mode nobody could enter it any more. A link
    // goes by itself, and its target keeps its mode.
    writable = DirStatus(name) == DirState::kDirectory || IsSymbolicLink(name) ||
               _posix_chmod(name, kOwnerReadWrite) == 0;
    if (writable ? EraseFile(name, nullptr) : errno == ENOENT) return true;
  }
  MessageByID(errorrtn, writable ? msg::kCannotEraseFile : msg::kCannotMakeWritable, name.c_str());
  return false;
}

DirState DirStatus(ZString dir) {
  const mode_t mode = GetFilePerms(dir);
  if (mode == 0) return DirState::kMissing;
  return S_ISDIR(mode) ? DirState::kDirectory : DirState::kOtherFile;
}

mode_t GetFilePerms(ZString filename) {
  a_posix_statbuf status;
  return _posix_stat(filename, &status) == 0 ? status.pst_mode : 0;
}

int RestoreFileReadPerms(ZString filename, mode_t perms) {
  constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
  return _posix_chmod(filename, perms != 0 ? perms & kReadBits : kOwnerRead);
}

}  // namespace admintool
