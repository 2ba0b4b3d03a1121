#include "config/settings/ini_file_ops.h"

#include <algorithm>

namespace admintool {
namespace {

// How often to start again on a file that shrinks while it is read.
constexpr int kReadAttempts = 5;
constexpr uint64_t kMaxFileSize = INT32_MAX;

}  // namespace

an_ini_file_encrypted_flag c_cfg_fileops::isFileEncrypted() {
  if (encrypted_ == INI_FILE_UNKNOWN) read_file();
  return encrypted_;
}

bool c_cfg_fileops::cfg_open(ZString path, int flags, mode_t mode) {
  file_.reset();  // first: closing any descriptor of a file drops the process's locks on it
  return Adopt(_posix_open(path, flags, mode), flags);
}

bool c_cfg_fileops::cfg_openex(ZString path, int flags, ShareMode share, mode_t mode) {
  file_.reset();
  return Adopt(_posix_sopen(path, flags, share, mode), flags);
}

bool c_cfg_fileops::Adopt(int descriptor, int flags) {
  file_.reset(descriptor);
  if (!file_) return false;
  access_flags_ = flags;
  filelen_ = _posix_filelength(descriptor);
  cut_pending_ = false;
  encrypted_ = INI_FILE_UNKNOWN;
  return true;
}

int c_cfg_fileops::cfg_fstat(a_posix_statbuf& status) const {
  status = {};
  return _posix_fstat(fd(), &status);
}

bool c_cfg_fileops::file_truncate(int64_t size) {
  if (!is_writable() || cfg_lseek(0, SEEK_SET) != 0 || cfg_ftruncate(size) != 0) return false;
  filelen_ = size;
  cut_pending_ = false;
  return true;
}

bool c_cfg_fileops::file_memcpy(int64_t dest, int64_t src, size_t count) {
  char block[kMoveBlockSize];
  count = std::min(count, sizeof block);
  return cfg_lseek(src, SEEK_SET) >= 0 && file_.ReadExactly(block, count) &&
         WriteAt(dest, {block, count});
}

bool c_cfg_fileops::file_strcpy(int64_t dest, int64_t src) {
  if (dest < 0 || src < 0 || src > filelen_) return false;
  const int64_t length = filelen_ - src;
  for (int64_t done = 0; done < length;) {
    const int64_t count = std::min<int64_t>(length - done, kMoveBlockSize);
    // Towards the end the last block goes first, or it would be overwritten before it is read.
    const int64_t offset = dest > src ? length - done - count : done;
    if (!file_memcpy(dest + offset, src + offset, count)) return false;
    done += count;
  }
  filelen_ = dest + length;
  cut_pending_ = true;
  return true;
}

bool c_cfg_fileops::cut_to_written_length() { return !cut_pending_ || file_truncate(filelen_); }

std::optional<std::string> c_cfg_fileops::read_file() {
  encrypted_ = INI_FILE_UNKNOWN;
  std::optional<std::string> text = ReadImage();
  if (!text || text->empty()) return text;
  encrypted_ = decryptIniFile(*text);
  if (!massage_inbound_data(*text)) return std::nullopt;
  return text;
}

bool c_cfg_fileops::write_file(std::string text, bool scramble) {
  if (scramble) {
    const std::optional<std::string> image = encryptIniFile(text);
    if (!image || !WriteImage(*image)) return false;
  } else if (!massage_outbound_data(text) || !WriteImage(text)) {
    return false;
  }
  encrypted_ = scramble ? INI_FILE_ENCRYPTED : INI_FILE_NOT_ENCRYPTED;
  return true;
}

std::optional<std::string> c_cfg_fileops::ReadImage() {
  if (!cut_to_written_length()) return std::nullopt;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    a_posix_statbuf status;
    if (cfg_fstat(status) != 0 || S_ISDIR(status.pst_mode)) break;
    if (status.pst_size > kMaxFileSize || cfg_lseek(0, SEEK_SET) != 0) break;
    std::string image(status.pst_size, '\0');
    const int64_t count = cfg_read(image.data(), image.size());
    if (count < 0) break;
    if (count == std::ssize(image)) {
      filelen_ = count;
      return image;
    }
  }
  return std::nullopt;
}

bool c_cfg_fileops::WriteImage(std::string_view image) {
  const std::optional<std::string> old = ReadImage();
  if (!old) return false;

  // What needs new room goes first, so that a full disk shows before an old byte is touched.
  const size_t overlap = std::min(old->size(), image.size());
  if (WriteAt(overlap, image.substr(overlap))) {
    if (WriteAt(0, image.substr(0, overlap)) && file_truncate(image.size())) return true;
    WriteAt(0, *old);
  }
  file_truncate(old->size());
  return false;
}

bool c_cfg_fileops::WriteAt(int64_t offset, std::string_view bytes) {
  return bytes.empty() || (cfg_lseek(offset, SEEK_SET) >= 0 && file_.WriteAll(bytes));
}

}  // namespace admintool
