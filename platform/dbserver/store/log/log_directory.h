// Finding, making and renaming the files of a database's transaction log. Whenever a crash cuts one
// of these short, OpenLog finds a state that it can go on from.
#pragma once

#include <memory>
#include <string>

#include "dbserver/store/database_file.h"
#include "dbserver/store/log/log_file.h"

namespace dbserver {

// What to do with a log that goes on beyond the database's position.
enum class Excess : uint8_t {
  kRefuse,
  kCut,       // it was never committed
  kSetAside,  // cut it, but keep a copy of the whole log
  kIgnore,    // and change no file at all
};

// Takes the log up at `position`. Of a log and its mirror, one that is missing is copied from the
// other. Null if both are missing.
Result<std::shared_ptr<LogFile>> OpenLog(const DatabaseFile& database, const LogPosition& position,
                                         Excess excess);

// An empty log that begins at `begin`.
Result<std::shared_ptr<LogFile>> CreateLog(const DatabaseFile& database, a_redo_pos begin);

// Gives the log a dated name, and creates its empty successor. A failure changes nothing.
Result<std::shared_ptr<LogFile>> RenameLog(const DatabaseFile& database, LogFile& log);

// The first free name of today, "YYMMDDAA.log" and so on, in the directory of `paths.log`. Its
// ".mlg" is free beside the mirror too.
Result<LogPaths> FindDatedNames(const LogPaths& paths);
// Where the mirror of a renamed log is; empty without a mirror.
std::string MirrorOfRenamed(const LogPaths& paths, const std::string& renamed_log);

// Whether `path` is a log or mirror that the database has renamed before it came to `begin`.
bool IsRenamedLog(const DatabaseFile& database, a_redo_pos begin, const std::string& path);

}  // namespace dbserver
