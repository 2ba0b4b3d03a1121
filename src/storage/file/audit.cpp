#include "storage/file/audit.h"

#include "base/files/unique_fd.h"
#include "base/os/user.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/jdate.h"
#include "locale/messages/lang_string.h"
#include "messages/datetime.h"
#include "messages/storage.h"
#include "storage/file/file_names.h"
#include "storage/file/file_ops.h"

namespace admintool {
namespace {

constexpr std::string_view kAuditExtension = "alg";

}  // namespace

std::optional<std::string> AuditText(std::string_view toolName) {
  const std::optional<std::string> user = ut_GetUserName();
  if (!user) return std::nullopt;
  return OSLangString.Format(msg::kAuditedUse, *user, toolName);
}

bool AuditUsage(std::string_view toolName, std::string_view filename) {
  const std::optional<std::string> text = AuditText(toolName);
  if (!text) return false;
  const std::string time =
      OSJDate.Format(timenow(), OSLangString.GetString(msg::kAuditTimePicture));
  const std::string line = time + " - " + *text + '\n';

  // A file that is itself named like its audit file must not have text appended.
  const std::string path = ChangeExtension(filename, kAuditExtension);
  if (path == filename || DirStatus(path) == DirState::kDirectory) return false;

  // If either change of mode fails, it is the write that decides.
  _posix_chmod(path, kOwnerReadWrite);
  UniqueFd file(_posix_open(path, O_WRONLY | O_CREAT | O_APPEND, kOwnerReadWrite));
  const bool recorded = file && file.WriteAll(line) && file.Close();
  _posix_chmod(path, kOwnerRead);
  return recorded;
}

}  // namespace admintool
