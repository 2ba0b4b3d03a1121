// DAZerevi and DBTruncateLog.
#include <admintool/backup.h>

#include "base/files/posix_io.h"
#include "messages/backup.h"
#include "report/exported.h"
#include "storage/file/file_ops.h"
#include "tools/backup/forms.h"

namespace admintool {
namespace {

constexpr mode_t kDirectoryMode = 0777;

bool PrepareDirectory(const a_backup_db& parms) {
  const char* directory = TextOrEmpty(parms.output_dir);
  const DirState state = DirStatus(directory);
  if (state == DirState::kOtherFile) NotADirectory(directory, parms.errorrtn);
  if (state != DirState::kMissing) return state == DirState::kDirectory;

  if (!parms.no_confirm &&
      MessageByID(parms.confirmrtn, msg::kBackupAskCreateDirectory, directory) == 0) {
    return false;
  }
  if (_posix_mkdir(directory, kDirectoryMode) == 0) return true;
  CantMakeDirectory(directory, parms.errorrtn);
  return false;
}

ToolResult Backup(const a_backup_db& parms) {
  if (parms.rename_log && parms.truncate_log) {
    MessageByID(parms.errorrtn, msg::kBackupRenameAndTruncate);
    return ToolResult::kBadOptions;
  }
  if (!parms.server_backup && !PrepareDirectory(parms)) return ToolResult::kFileError;

  const auto of_image = parms.server_backup ? do_server_backup : do_image_backup;
  return a_backup_info(parms, parms.backup_interrupted)
      .Run(parms.hotlog_filename != nullptr ? do_hotlog_backup : of_image,
           {msg::kBackupInterrupted, msg::kBackupFailed, msg::kBackupCompleted});
}

ToolResult TruncateLog(const a_truncate_log& tinfo) {
  a_backup_db parms{};
  parms.version = ADMINTOOL_VERSION;
  parms.errorrtn = tinfo.errorrtn;
  parms.msgrtn = tinfo.msgrtn;
  parms.connectparms = tinfo.connectparms;
  parms.truncate_log = true;
  parms.quiet = tinfo.quiet;
  return a_backup_info(parms, tinfo.truncate_interrupted)
      .Run(tinfo.server_backup ? do_server_backup : do_truncate_log,
           {msg::kTruncateInterrupted, msg::kTruncateFailed, msg::kTruncateCompleted});
}

}  // namespace
}  // namespace admintool

short DAZerevi(const a_backup_db* binfo) {
  return admintool::RunExported(binfo, admintool::Backup);
}

short DBTruncateLog(const a_truncate_log* tinfo) {
  return admintool::RunExported(tinfo, admintool::TruncateLog);
}
