// DBErase: a database file, its log and its mirror.
#include <admintool/files.h>

#include "base/files/file_utils.h"
#include "messages/file_tools.h"
#include "report/exported.h"
#include "storage/file/file_ops.h"
#include "storage/file/log_filenames.h"

namespace admintool {
namespace {

struct EraseMessages {
  uint32_t question;
  uint32_t erasing;
  uint32_t declined;
};

constexpr EraseMessages kDatabase = {msg::kAskEraseDatabase, msg::kErasingDatabase,
                                     msg::kDatabaseNotErased};
constexpr EraseMessages kLog = {msg::kAskEraseLog, msg::kErasingLog, msg::kLogNotErased};
constexpr EraseMessages kMirror = {msg::kAskEraseMirror, msg::kErasingMirror,
                                   msg::kMirrorNotErased};

// False only when the file was to go and is still there.
bool OfferToErase(const an_erase_db& einfo, const std::string& name,
                  const EraseMessages& messages) {
  if (!PathExists(name)) return true;
  const bool wanted = einfo.erase || MessageByID(einfo.confirmrtn, messages.question, name) != 0;
  if (!einfo.quiet) MessageByID(einfo.msgrtn, wanted ? messages.erasing : messages.declined, name);
  return !wanted || EraseDBFile(name, einfo.errorrtn);
}

ToolResult Erase(const an_erase_db& einfo) {
  const std::string dbname = TextOrEmpty(einfo.dbname);
  if (DBIsActive(dbname, einfo.errorrtn)) return ToolResult::kFailed;

  a_headpage_info hdi;
  const OpenOptions options{.encryption_key = einfo.encryption_key, .errorrtn = einfo.errorrtn};
  const auto names = GetLogFilenames(dbname, hdi, options, /*allow_log=*/true);
  if (!names) return ToolResult::kFileError;

  const bool done = (names->is_log || OfferToErase(einfo, dbname, kDatabase)) &&
                    OfferToErase(einfo, names->log, kLog) &&
                    OfferToErase(einfo, names->mirror, kMirror);
  return done ? ToolResult::kOk : ToolResult::kFailed;
}

}  // namespace
}  // namespace admintool

short DBErase(const an_erase_db* einfo) { return admintool::RunExported(einfo, admintool::Erase); }
