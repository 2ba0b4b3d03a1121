#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/files/unique_fd.h"
#include "esqlprep/diagnostics/diagnostics.h"

namespace admintool::esqlprep {

// A file that is written through a buffer. Any failure is a fatal error. The buffer grows as it
// fills, so a small file is written in small pieces and a large one in few large writes.
class OutputFile {
 public:
  OutputFile(Diagnostics& diagnostics, UniqueFd file, std::string name)
      : diagnostics_(diagnostics), file_(std::move(file)), name_(std::move(name)) {}
  // Writes what is left if it can, so that a run that was cut short shows how far it came.
  ~OutputFile();

  // A new file in the directory that TMP names, which only this user can read.
  static std::unique_ptr<OutputFile> CreateTemporary(Diagnostics& diagnostics);

  void Write(std::string_view text) {
    if (text.size() > capacity_ - used_) return WriteAcrossBuffers(text);
    std::copy(text.begin(), text.end(), buffer_.get() + used_);
    used_ += text.size();
  }

  // Room for `size` bytes at the end of the buffer, in which the caller writes and then hands the
  // end of what it wrote to Commit. Null if the buffer cannot hold so much.
  char* Room(size_t size) {
    if (size > capacity_ - used_) Flush();
    return size <= capacity_ ? buffer_.get() + used_ : nullptr;
  }
  void Commit(const char* end) { used_ = end - buffer_.get(); }

  bool at_line_start() const { return (used_ > 0 ? buffer_[used_ - 1] : last_flushed_) == '\n'; }

  // Moves all that was written to a temporary file to the end of this one, and deletes that file.
  void Absorb(OutputFile& temporary);

  void Close();

 private:
  static constexpr size_t kFirstBufferSize = 64 * 1024;
  static constexpr size_t kLargestBufferSize = 1024 * 1024;

  void WriteAcrossBuffers(std::string_view text);
  void Flush();
  [[noreturn]] void Fail(an_error_string code) const;

  Diagnostics& diagnostics_;
  UniqueFd file_;
  std::string name_;
  size_t capacity_ = kFirstBufferSize;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  size_t used_ = 0;
  char last_flushed_ = '\n';
};

}  // namespace admintool::esqlprep
