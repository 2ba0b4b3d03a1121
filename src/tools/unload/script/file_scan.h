#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "base/types.h"

namespace admintool::unload {

// Reads a script by statements or by lines. A statement ends at a line that is just "go", in lower
// case and outside strings and comments. Comments stay part of the statement.
class FileScan {
 public:
  static constexpr size_t kUsualBufferSize = 32768;

  // A file that cannot be opened is reported unless `quiet`, and reads as an empty one in error.
  FileScan(ZString fname, MSG_CALLBACK errorrtn, bool quiet = false,
           size_t buffer_size = kUsualBufferSize);

  // False at the end, and after a read error, which is reported.
  bool GetCommand(std::string& command);
  // The same. The line has its line feed, even if the file ends without one.
  bool GetLine(std::string& line);

  void Close();
  bool Error() const { return _error; }

 private:
  void refill();
  // Whether the unread text begins with `text`.
  bool peek(std::string_view text);
  std::optional<char> get();
  // Moves `count` bytes, or as many as there are, to the end of `text`.
  void copy(std::string& text, size_t count);

  bool at_go_line();
  void skip_whitespace();
  void copy_through(std::string& text, char last);
  void copy_to_eol(std::string& text) { copy_through(text, '\n'); }
  void skip_to_eol();
  void copy_c_style_comment(std::string& text);

  MSG_CALLBACK errorrtn_;
  UniqueFd _fh;
  std::vector<char> _buffer;
  std::string_view unread_;  // of the buffer
  bool _error = false;
  bool at_line_start_ = true;
};

}  // namespace admintool::unload
