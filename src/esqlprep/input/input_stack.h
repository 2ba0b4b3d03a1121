#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"

namespace admintool::esqlprep {

// The main file and the files that it includes; the last one opened is being read.
class InputStack {
 public:
  // How far a reader may look ahead.
  static constexpr size_t kWindowSize = 4096;

  // Both return false if the file cannot be read. An included file is looked for as named, then
  // along the directories in INCLUDE, then likewise with ".sqc" if it has no extension. A file
  // cannot include itself, as that would never end.
  bool OpenMain(std::string_view name);
  bool Include(std::string_view name);
  void Pop();
  bool empty() const { return files_.empty(); }
  // Whether the current file is an included one.
  bool including() const { return files_.size() > 1; }

  // Whether the path leads to one of the open files.
  bool IsOpen(const std::string& path) const;

  // The unread bytes of the current file: at least kWindowSize of them unless it ends sooner, and a
  // terminator. NUL bytes of the file are left out. Earlier windows and the token lose their
  // meaning.
  const char* Window() {
    a_file_info& file = *files_.back();
    if (file.limit - file.position < kWindowSize && !file.at_end) Refill(file);
    return file.buffer.get() + file.position;
  }

  // Takes the window's bytes up to `end` as the current token, and counts their lines.
  std::string_view Consume(const char* end);

  // Whether the current file ended because it could not be read.
  bool failed() const { return files_.back()->failed; }

  // With no file open, the name is empty and the line is 0.
  std::string_view Source_Name() const { return empty() ? "" : files_.back()->name.c_str(); }
  int Source_Line() const { return empty() ? 0 : files_.back()->linect; }
  std::string_view Source_Token() const { return token_; }

 private:
  static constexpr size_t kBufferSize = 16 * kWindowSize;

  struct a_file_info {
    UniqueFd f;
    a_posix_statbuf status{};
    std::string name;  // as it was asked for
    int linect = 1;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize + 1);
    size_t position = 0;
    size_t limit = 0;
    bool at_end = false;
    bool failed = false;
  };

  bool switch_input(std::string_view name, const std::string& path);
  static void Refill(a_file_info& file);

  std::vector<std::unique_ptr<a_file_info>> files_;
  std::string_view token_ = "";
};

}  // namespace admintool::esqlprep
