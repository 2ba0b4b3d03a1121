// The forms that a run can take. Each is given a connected run, reports its own failures, and
// tells whether it has succeeded.
#pragma once

#include <optional>
#include <string>

#include "tools/backup/run.h"

namespace admintool {

// The server writes the copies.
bool do_server_backup(a_backup_info& run);
// The statement for that; nothing if `chkpt_log_type` is not valid.
std::optional<std::string> BackupStatement(const a_backup_db& parms);

// Follows the log into a copy until the server stops.
bool do_hotlog_backup(a_backup_info& run);

// The client copies the files: in blocks that a second thread reads, or from older servers one page
// at a time. The first function asks the server which it can do.
enum class Reading { kParallel, kPageByPage };
bool do_image_backup(a_backup_info& run);
bool CopyImage(a_backup_info& run, Reading reading);

// The client has the server begin a new log, and deletes the old one.
bool do_truncate_log(a_backup_info& run);

}  // namespace admintool
