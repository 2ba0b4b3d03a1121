/*
 * Buffers the text of a script and writes it to a descriptor, with a way to start over and still
 * keep what was written. Text gathers in buffer_ and goes out through Flush; Close flushes the
 * rest, so the script is complete only after it. SetAside and EndAside work as a pair through
 * temp_filename_, which is empty unless a file is being kept. Create has to succeed before the
 * first flush.
 */
#include "log/sql_writer/translate/script_file.h"

#include <fcntl.h>

#include <utility>

#include "base/files/file_utils.h"
#include "base/paths/directories.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "log/source/scan_codes.h"
#include "messages/log_output.h"
#include "messages/temp_store.h"
#include "storage/file/file_ops.h"

namespace admintool::translation {
namespace {

constexpr size_t kWarningRuleLength = 41;

}  // namespace

template <typename... Args>
void ScriptFile::Fail(uint32_t msgid, const Args&... args) {
  // Without a descriptor a later Close returns at once, so it neither flushes the remaining text
  // nor reports a second failure.
  file_.reset();
  MessageByID(errorrtn_, msgid, args...);
  suicide(kScanOutputFailed);
}

ScriptFile::ScriptFile(std::string name, MSG_CALLBACK errorrtn)
    : name_(std::move(name)), errorrtn_(errorrtn) {}

ScriptFile::~ScriptFile() {
  if (!temp_filename_.empty()) _posix_unlink(temp_filename_);
}

bool ScriptFile::Create() {
  file_.reset(_posix_open(name_, O_WRONLY | O_CREAT | O_TRUNC, kOwnerReadWrite));
  return static_cast<bool>(file_);
}

void ScriptFile::WriteWarning(uint32_t msgid) {
  const std::string rule(kWarningRuleLength, '-');
  Write(rule + "\n-- " + OSLangString.Format(msgid) + "\n" + rule + "\n\n");
}

void ScriptFile::Truncate() {
  buffer_.clear();
  // Cutting the file does not move its offset. Without the seek the next write would land at the
  // old position and leave a gap of zero bytes before it.
  if (_posix_ftruncate(file_.get(), 0) != 0 || _posix_lseek(file_.get(), 0, SEEK_SET) != 0) {
    Fail(msg::kCannotRestartScript, name_);
  }
}

void ScriptFile::SetAside() {
  if (IsRawDevice(name_)) Fail(msg::kCannotRestartScript, name_);
  Close();
  if (temp_filename_.empty()) {
    temp_filename_ = GetTempFilename();
  } else {
    Delete(temp_filename_);
  }
  Move(name_, temp_filename_);
  if (!Create()) Fail(msg::kCannotRestartScript, name_);
}

void ScriptFile::EndAside(bool restore) {
  if (temp_filename_.empty()) return;
  if (restore) {
    // Closing puts the buffered text on file before it is copied. Kept text "A" and script "B" end
    // as "AB" under name_. The file stays closed, so a restore has to follow the last write.
    Close();
    AppendToAside();
    Delete(name_);
    Move(temp_filename_, name_);
  } else {
    Delete(temp_filename_);
  }
  temp_filename_.clear();
}

void ScriptFile::Close() {
  if (!file_) return;
  Flush();
  if (!file_.Close()) FailWriting();
}

void ScriptFile::Erase() {
  file_.reset();
  if (!IsRawDevice(name_)) EraseFile(name_, errorrtn_);
}

void ScriptFile::Flush() {
  if (!file_.WriteAll(buffer_)) FailWriting();
  buffer_.clear();
}

void ScriptFile::AppendToAside() {
  const UniqueFd script(_posix_open(name_, O_RDONLY));
  UniqueFd aside(_posix_open(temp_filename_, O_WRONLY | O_APPEND));
  if (!script || !aside || !CopyFileData(script.get(), aside.get(), kBufferSize) ||
      !aside.Close()) {
    Fail(msg::kCannotAppendScript, name_, temp_filename_);
  }
}

void ScriptFile::Delete(const std::string& name) {
  if (!EraseFile(name, errorrtn_)) suicide(kScanOutputFailed);
}

void ScriptFile::Move(const std::string& from, const std::string& to) {
  if (_posix_move(from, to) != 0) Fail(msg::kCannotMoveScript, from, to);
}

void ScriptFile::FailWriting() {
  // Read first, because the calls that follow may overwrite errno.
  const int reason = errno;
  Fail(msg::kTempFileWriteFailed, name_, OSLangString.Strerror(reason));
}

}  // namespace admintool::translation
