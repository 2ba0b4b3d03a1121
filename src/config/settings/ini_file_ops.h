// Raw access to one settings file, plain or scrambled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/unique_fd.h"
#include "config/settings/scrambler.h"

namespace admintool {

class c_cfg_fileops {
 public:
  virtual ~c_cfg_fileops() = default;

  // The form of the open file, which is read if that is not known yet.
  an_ini_file_encrypted_flag isFileEncrypted();

  // These close the file that was open. The second takes a share-mode lock.
  bool cfg_open(ZString path, int flags, mode_t mode = 0);
  bool cfg_openex(ZString path, int flags, ShareMode share, mode_t mode = 0);
  bool cfg_close() { return file_.Close(); }

  // The system calls, on the open file.
  int64_t cfg_lseek(int64_t offset, int origin) { return _posix_lseek(fd(), offset, origin); }
  int64_t cfg_tell() { return _posix_tell(fd()); }
  int64_t cfg_read(void* buffer, size_t count) { return _posix_read(fd(), buffer, count); }
  int64_t cfg_write(const void* buffer, size_t count) { return _posix_write(fd(), buffer, count); }
  int cfg_ftruncate(int64_t size) { return _posix_ftruncate(fd(), size); }
  int cfg_lockf(int command, int64_t length) { return _posix_lockf(fd(), command, length); }
  int cfg_fstat(a_posix_statbuf& status) const;

  bool is_writable() const { return file_ && (access_flags_ & O_ACCMODE) != O_RDONLY; }

  // Cuts a writable file to `size` and goes to its start.
  bool file_truncate(int64_t size);

  static constexpr size_t kMoveBlockSize = 1024;
  // Copies up to kMoveBlockSize bytes from one offset of the file to another.
  bool file_memcpy(int64_t dest, int64_t src, size_t count);
  // Moves all from offset `src` on to offset `dest`. A file that gets shorter is cut by
  // cut_to_written_length.
  bool file_strcpy(int64_t dest, int64_t src);
  // Does nothing unless this object has moved the end of the file.
  bool cut_to_written_length();

 protected:
  // Let a derived class transform the whole text before it is written and after it is read. False
  // fails the operation.
  virtual bool massage_outbound_data(std::string& /*text*/) { return true; }
  virtual bool massage_inbound_data(std::string& /*text*/) { return true; }

  // The whole text, unscrambled if need be.
  std::optional<std::string> read_file();

  // Replaces the whole text in place, so that the lock and other readers' descriptors stay good.
  // After a failure the old bytes are put back.
  bool write_file(std::string text, bool scramble);

 private:
  int fd() const { return file_.get(); }
  bool Adopt(int descriptor, int flags);
  std::optional<std::string> ReadImage();
  bool WriteImage(std::string_view image);
  bool WriteAt(int64_t offset, std::string_view bytes);

  UniqueFd file_;
  int access_flags_ = O_RDONLY;
  int64_t filelen_ = 0;  // as last measured or written
  bool cut_pending_ = false;
  an_ini_file_encrypted_flag encrypted_ = INI_FILE_UNKNOWN;
};

}  // namespace admintool
