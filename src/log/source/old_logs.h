// The renamed logs in a log directory, and their deletion once nobody needs them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locale/datetime/date.h"
#include "log/source/log_pages.h"
#include "log/source/scan_context.h"

namespace admintool {

struct logfile_entry : LogOrigin {
  std::string filename;
};

// The server's options Delete_old_logs and Keep_old_mirror_logs.
struct DeletionPolicy {
  enum When {
    ONLINE_DELLOG_ON,
    ONLINE_DELLOG_DELAY_ADAY,
    ONLINE_DELLOG_DELAY_DAYS,
    ONLINE_DELLOG_OFF
  };

  // "on", "delay" or a number of days such as "7 days". Anything else is off.
  static DeletionPolicy Parse(std::string_view delete_old_logs, std::string_view keep_mirrors);

  // Whether a log that all clients have passed may go. Its file name begins with the day on which
  // it was renamed; one that does not is never old enough.
  bool AllowsDeleting(std::string_view file_name, const datetime& today) const;

  When delete_old_logs = ONLINE_DELLOG_OFF;
  uint32_t dellog_delay_days = 0;
  bool keep_old_mirrors = false;
};

// The logs in the order of their starting positions.
class OldLogs {
 public:
  explicit OldLogs(const ScanContext& context) : context_(context) {}

  // Lists the logs that start before `limit`. False after a reported failure.
  bool RP_CreateLogFileListing(const std::string& directory, a_redo_pos limit);

  const std::vector<logfile_entry>& entries() const { return entries_; }

  // The last log that starts at or before `pos`, where 0 means the first log, and the first that
  // starts behind it. Null when there is none.
  const logfile_entry* Holding(a_redo_pos pos) const;
  const logfile_entry* After(a_redo_pos pos) const;

  // Deletes the first `count` logs, as far as the policy allows, and with each its mirror.
  void DeleteOldest(size_t count, const DeletionPolicy& policy,
                    const std::string& mirror_directory);

 private:
  bool Add(const std::string& path, a_redo_pos limit);
  bool RP_DeleteLogFile(const std::string& path) const;

  const ScanContext& context_;
  std::vector<logfile_entry> entries_;
};

}  // namespace admintool
