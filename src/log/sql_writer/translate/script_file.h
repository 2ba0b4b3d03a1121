#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/files/unique_fd.h"
#include "base/types.h"

namespace admintool::translation {

// The buffered output file of a translation. Except in Create, a failure is reported and leaves the
// exit frame with kScanOutputFailed.
class ScriptFile {
 public:
  ScriptFile(std::string name, MSG_CALLBACK errorrtn);
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  ~ScriptFile();

  // False with the reason in errno.
  bool Create();

  void Write(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kBufferSize) Flush();
  }

  // A message of the language resource, in a box of comment lines.
  void WriteWarning(uint32_t msgid);

  // Both start the script afresh. SetAside keeps what was written in a temporary file, in place of
  // what it kept before, until EndAside drops that or, with `restore`, puts it back in front.
  void Truncate();
  void SetAside();
  void EndAside(bool restore);

  // Does nothing after a failure.
  void Close();

  void Erase();

 private:
  static constexpr size_t kBufferSize = 65536;

  void Flush();
  void AppendToAside();
  void Delete(const std::string& name);
  void Move(const std::string& from, const std::string& to);
  [[noreturn]] void FailWriting();
  template <typename... Args>
  [[noreturn]] void Fail(uint32_t msgid, const Args&... args);

  std::string name_;
  MSG_CALLBACK errorrtn_;
  UniqueFd file_;
  std::string buffer_;
  std::string temp_filename_;
};

}  // namespace admintool::translation
