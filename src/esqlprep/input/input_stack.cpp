/*
 * Keeps the stack of open input files and hands out the text of the top one as tokens. Refill
 * keeps a window of unread bytes in a file's buffer, and Consume returns views into that buffer,
 * so a token lasts only until its file is refilled or popped.
 */
#include "esqlprep/input/input_stack.h"

#include <algorithm>
#include <cstring>

#include "base/paths/search.h"
#include "base/paths/split.h"
#include "base/text/trim.h"

namespace admintool::esqlprep {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr const char* kIncludeVariable = "INCLUDE";

}  // namespace

bool InputStack::OpenMain(std::string_view name) {
  name = TrimLeft(name, kBlanks);
  return switch_input(name, std::string(name));
}

bool InputStack::Include(std::string_view name) {
  name = TrimLeft(name, kBlanks);
  std::string path = _searchenv(std::string(name), kIncludeVariable);
  // Only a name without an extension gets a second search: "defs" is also tried as "defs.sqc".
  if (path.empty() && ut_splitpath2(name).ext.empty()) {
    path = _searchenv(std::string(name) + ".sqc", kIncludeVariable);
  }
  // Refusing a file that is already open stops includes from going round in a circle. An empty
  // path, from a failed search, ends as false too.
  return !IsOpen(path) && switch_input(name, path);
}

bool InputStack::switch_input(std::string_view name, const std::string& path) {
  auto file = std::make_unique<a_file_info>();
  file->f.reset(_posix_open(path, O_RDONLY));
  if (!file->f || _posix_fstat(file->f.get(), &file->status) != 0) return false;
  // A directory can be opened for reading, so it has to be ruled out separately.
  if (S_ISDIR(file->status.pst_mode)) return false;
  file->name = name;
  // Changes only the name shown in reports; the file was opened by its path.
  std::replace(file->name.begin(), file->name.end(), '\\', '/');
  // Pushed only after the checks, so a failure leaves the stack as it was.
  files_.push_back(std::move(file));
  return true;
}

void InputStack::Pop() {
  // The token may point into the buffer that goes away with the file.
  token_ = "";
  files_.pop_back();
}

bool InputStack::IsOpen(const std::string& path) const {
  a_posix_statbuf status{};
  if (_posix_stat(path, &status) != 0 || !S_ISREG(status.pst_mode)) return false;
  return std::any_of(files_.begin(), files_.end(), [&](const auto& file) {
    // Device and inode identify the file even if a link or another spelling of the path leads to
    // it.
    return file->status.pst_dev == status.pst_dev && file->status.pst_ino == status.pst_ino;
  });
}

// `end` must lie in the top file's buffer, not before the current position.
std::string_view InputStack::Consume(const char* end) {
  a_file_info& file = *files_.back();
  token_ = {file.buffer.get() + file.position, end};
  file.position += token_.size();
  file.linect += static_cast<int>(std::count(token_.begin(), token_.end(), '\n'));
  return token_;
}

void InputStack::Refill(a_file_info& file) {
  char* const buffer = file.buffer.get();
  file.limit -= file.position;
  // The ranges may overlap. With limit 100 and position 90, the last 10 bytes move to the front
  // and reading continues behind them.
  std::memmove(buffer, buffer + file.position, file.limit);
  file.position = 0;
  while (file.limit < kWindowSize && !file.at_end) {
    char* const fresh = buffer + file.limit;
    const auto room = static_cast<int64_t>(kBufferSize - file.limit);
    const int64_t count = _posix_read(file.f.get(), fresh, room);
    file.failed = count < 0;
    // A short read counts as the end, and so does an error, whose count is negative.
    file.at_end = count < room;
    // Null bytes are dropped so that they cannot be confused with the terminator below. This can
    // leave the window short, hence the loop.
    if (count > 0) file.limit = std::remove(fresh, fresh + count, '\0') - buffer;
  }
  // The limit can reach kBufferSize, so the buffer needs one byte more than that.
  buffer[file.limit] = '\0';
}

}  // namespace admintool::esqlprep
