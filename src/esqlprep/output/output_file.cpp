/*
 * Writes text to a file through a buffer, and appends a temporary file to another one. Write and
 * Room put text behind the first used_ bytes; Flush empties the buffer when room runs out, during
 * Absorb and in Close. A failure there ends in Fail, which does not return.
 */
#include "esqlprep/output/output_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/files/file_utils.h"
#include "base/os/environment.h"
#include "base/text/number.h"
#include "locale/messages/lang_string.h"

namespace admintool::esqlprep {
namespace {

constexpr int kTempSerials = 1000;

// Such as "/tmp/eprep2ku.007". If the directory does not exist, the current one serves.
std::string Temp_name(int serial) {
  constexpr int kRadix = 36;
  // 36 * 36 * 36 is 46656, so the largest tag is 46655, or "zzz", which fits the array with its
  // terminator.
  constexpr int kProcessTags = kRadix * kRadix * kRadix;

  const char* const chosen = ut_getenv2("TMP");
  std::string name = chosen ? chosen : "/tmp";
  if (!IsDirectory(name)) name.clear();
  if (!name.empty() && !name.ends_with('/')) name += '/';

  std::array<char, sizeof("zzz")> tag;
  // The added 1000 keeps the leading zeros: serial 7 gives "1007" and then "007".
  const std::string digits = std::to_string(kTempSerials + serial).substr(1);
  return name + "eprep" + i32toa(getpid() % kProcessTags, tag.data(), kRadix) + '.' + digits;
}

}  // namespace

OutputFile::~OutputFile() {
  if (used_ > 0) static_cast<void>(file_.WriteAll(buffer_.get(), used_));
}

std::unique_ptr<OutputFile> OutputFile::CreateTemporary(Diagnostics& diagnostics) {
  for (int serial = 0;; ++serial) {
    const std::string name = Temp_name(serial);
    UniqueFd file(_posix_open(name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
    if (file) return std::make_unique<OutputFile>(diagnostics, std::move(file), name);
    // A name that is taken leads to the next serial; any other error, or the 1000th taken name, is
    // fatal.
    if (errno != EEXIST || serial == kTempSerials - 1) {
      diagnostics.fatalerror(FERROR_OPEN_TEMP, name, OSLangString.Strerror(errno));
    }
  }
}

void OutputFile::Absorb(OutputFile& temporary) {
  temporary.Flush();
  if (_posix_lseek(temporary.file_.get(), 0, SEEK_SET) != 0) temporary.Fail(FERROR_READ_TEMP);
  do {
    // Frees the buffer for the read: the first turn writes this file's own pending text, later
    // turns the block just read.
    Flush();
    const int64_t count = _posix_read(temporary.file_.get(), buffer_.get(), capacity_);
    if (count < 0) temporary.Fail(FERROR_READ_TEMP);
    used_ = count;
  } while (used_ > 0);
  temporary.Close();
  _posix_unlink(temporary.name_);
}

void OutputFile::Close() {
  Flush();
  if (!file_.Close()) Fail(FERROR_WRITE_OUTPUT);
}

void OutputFile::WriteAcrossBuffers(std::string_view text) {
  for (; !text.empty(); text.remove_prefix(used_)) {
    Flush();
    used_ = text.copy(buffer_.get(), capacity_);
  }
}

void OutputFile::Flush() {
  if (used_ == 0) return;
  last_flushed_ = buffer_[used_ - 1];
  const bool filled = used_ > capacity_ / 2;
  // used_ is 0 before a failure is reported, so the destructor does not write the same bytes
  // again.
  if (!file_.WriteAll(buffer_.get(), std::exchange(used_, 0))) Fail(FERROR_WRITE_OUTPUT);
  if (filled && capacity_ < kLargestBufferSize) {
    capacity_ *= 2;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
}

void OutputFile::Fail(an_error_string code) const {
  diagnostics_.fatalerror(code, name_, OSLangString.Strerror(errno));
}

}  // namespace admintool::esqlprep
