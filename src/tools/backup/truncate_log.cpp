#include "messages/backup.h"
#include "tools/backup/forms.h"
#include "tools/backup/page_source.h"

namespace admintool {
namespace {

// Reads what is added to the log from `page` on, until the server renames it. Gives its new name,
// which is empty after a failure.
std::string AwaitRename(a_backup_info& run, BackupSource& source, uint32_t page) {
  while (const std::optional<sql::Status> status = source.ReadLogForRename(page++)) {
    if (status->not_found() || (status->clean() && source.is_last_page())) {
      return source.RenamedLog();
    }
    if (!run.Check(*status) || !status->clean()) break;
  }
  return {};
}

bool DeleteOldLog(a_backup_info& run, const std::string& name) {
  const std::optional<std::string> log = run.GetLogName(/*mirror=*/false);
  return log && DeleteBeside(run, *log, name);
}

}  // namespace

bool do_truncate_log(a_backup_info& run) {
  BackupSource source(run);
  if (!source.start_backup(BACKUP_OP_START, source.wanted_block_factor())) return false;
  const std::optional<ServerFile> log = source.open_file(kLogSlot);
  if (!log) return false;
  if (!log->exists) return run.Fail(msg::kTruncateNoLog);

  const std::string old_log = AwaitRename(run, source, log->pages);
  const bool deleted = !old_log.empty() && DeleteOldLog(run, old_log);
  return source.close_file(kLogSlot) && deleted;
}

}  // namespace admintool
