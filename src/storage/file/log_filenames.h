// Which log and mirror a database file records.
#pragma once

#include <optional>
#include <string>

#include "storage/file/db_file.h"

namespace admintool {

struct LogFilenames {
  std::string log;  // both as MakeDBFullPath resolves them; empty when there is no such file
  std::string mirror;
  bool is_log = false;  // the file was itself a log, and `log` is its name
  bool needs_recovery = false;
};

// Opens the file in `hdi` and closes it again, which leaves its header fields there. A log is
// accepted only with `allow_log`. Nothing after a reported failure.
std::optional<LogFilenames> GetLogFilenames(ZString dbname, a_headpage_info& hdi,
                                            const OpenOptions& options, bool allow_log);

// The same for a file of the newest store that needs no key.
std::optional<LogFilenames> GetLogFilenamesFromDB(ZString dbname, MSG_CALLBACK errorrtn,
                                                  bool allow_log);

}  // namespace admintool
