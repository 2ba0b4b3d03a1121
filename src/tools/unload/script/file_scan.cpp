/*
 * Cuts a script into statements or lines from one buffer, of which unread_ is the part not yet
 * handed out. Every byte handed out goes through get, which also tracks line starts, so that "go"
 * counts only at the start of a line. peek looks ahead without consuming and calls refill when too
 * little is held. A read error empties the scan, and GetCommand and GetLine then return false.
 */
#include "tools/unload/script/file_scan.h"

#include <algorithm>
#include <cstring>

#include "base/text/ascii.h"
#include "locale/messages/cant_open.h"
#include "locale/messages/output.h"
#include "messages/unload.h"

namespace admintool::unload {
namespace {

// The longest text that peek is asked for. A smaller buffer could be full when refill runs, and a
// read of zero bytes would pass for the end of the file.
constexpr size_t kLongestPeek = std::string_view("go\n").size();

}  // namespace

FileScan::FileScan(ZString fname, MSG_CALLBACK errorrtn, bool quiet, size_t buffer_size)
    : errorrtn_(errorrtn), _buffer(std::max(buffer_size, kLongestPeek)) {
  _fh.reset(_posix_open(fname, O_RDONLY));
  _error = !_fh;
  if (_error && !quiet) CantOpen(fname.c_str(), FileRole::kOther, errorrtn);
}

void FileScan::Close() {
  _fh.reset();
  unread_ = {};
}

// Moves the unread bytes to the front and reads behind them. At the end of the file the descriptor
// goes, but the held bytes stay readable.
void FileScan::refill() {
  if (!_fh) return;
  const size_t held = unread_.size();
  if (held != 0) std::memmove(_buffer.data(), unread_.data(), held);
  const int64_t count = _posix_read(_fh.get(), &_buffer[held], _buffer.size() - held);
  if (count < 0) {
    MessageByID(errorrtn_, msg::kUnloadCannotReadScript);
    _error = true;
    return Close();
  }
  unread_ = {_buffer.data(), held + count};
  if (count == 0) _fh.reset();
}

bool FileScan::peek(std::string_view text) {
  if (unread_.size() < text.size()) refill();
  return unread_.starts_with(text);
}

std::optional<char> FileScan::get() {
  if (unread_.empty()) refill();
  if (unread_.empty()) return std::nullopt;
  const char c = unread_.front();
  unread_.remove_prefix(1);
  at_line_start_ = c == '\n';
  return c;
}

void FileScan::copy(std::string& text, size_t count) {
  for (; count > 0; --count) {
    if (const auto c = get()) text += *c;
  }
}

bool FileScan::at_go_line() { return at_line_start_ && (peek("go\n") || peek("go\r")); }

void FileScan::skip_whitespace() {
  for (;; get()) {
    if (unread_.empty()) refill();
    if (unread_.empty() || !IsAsciiSpace(unread_.front())) return;
  }
}

void FileScan::copy_through(std::string& text, char last) {
  while (const auto c = get()) {
    text += *c;
    if (*c == last) return;
  }
}

void FileScan::skip_to_eol() {
  std::string skipped;
  copy_to_eol(skipped);
}

void FileScan::copy_c_style_comment(std::string& text) {
  int depth = 0;
  do {
    const int step = peek("/*") ? 1 : peek("*/") ? -1 : 0;
    depth += step;
    copy(text, step != 0 ? 2 : 1);
  } while (depth > 0 && (_fh || !unread_.empty()));
}

bool FileScan::GetCommand(std::string& command) {
  command.clear();
  // Passes over empty statements, as an empty command would mean the end to the caller.
  for (skip_whitespace(); at_go_line(); skip_whitespace()) skip_to_eol();

  while (!at_go_line()) {
    // Comments are copied whole, so an apostrophe in one does not open a string.
    if (peek("--") || peek("//") || peek("%")) {
      copy_to_eol(command);
    } else if (peek("/*")) {
      copy_c_style_comment(command);
    } else if (const auto c = get()) {
      command += *c;
      // A doubled quote reads as two strings in a row, which comes to the same.
      if (*c == '\'' || *c == '"') copy_through(command, *c);
    } else {
      break;
    }
  }
  skip_to_eol();
  return !command.empty() && !_error;
}

bool FileScan::GetLine(std::string& line) {
  line.clear();
  copy_to_eol(line);
  if (line.empty() || _error) return false;
  if (line.back() != '\n') line += '\n';
  return true;
}

}  // namespace admintool::unload
