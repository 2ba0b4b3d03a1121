#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace admintool::unload {

// How often an erasure is tried, in case a server has not let go of the file yet.
inline constexpr unsigned kEraseAttempts = 5;

// Every file that a reload makes or moves, so that a failure can be undone. Until the run has ended
// well, nothing that was there before it is erased or overwritten.
class CleanupList {
 public:
  explicit CleanupList(MSG_CALLBACK errorrtn) : errorrtn_(errorrtn) {}

  // A file that the run makes. With `check_file_exists`, one that is already there is not taken.
  void AddFileToCleanupList(const std::string& name, bool check_file_exists);

  // Each of these moves a file out of the way, to a name that is free. A failure is reported.

  // The backup stays, and the user is told where.
  [[nodiscard]] bool backup_file(const std::string& filename);
  // The file goes for good if the run succeeds. One that is missing is no failure.
  [[nodiscard]] bool EraseOnSuccess(const std::string& filename);
  // The file stays under the first of `names` that will do.
  [[nodiscard]] bool KeepAs(const std::string& filename, std::span<const std::string> names);

  // Tells where the backups are.
  void ReportBackups(MSG_CALLBACK msgrtn) const;

  // Settles the files, the latest first, and empties the list. No server may have them open.
  void CleanupReloadFiles(bool succeeded);

 private:
  enum class Kind { kCreated, kBackup, kObsolete, kKept };

  struct a_reload_file_info {
    Kind kind;
    std::string old_name;  // empty for a created file
    std::string new_name;
  };

  bool MoveAside(Kind kind, const std::string& filename, std::span<const std::string> names);
  void Undo(const a_reload_file_info& file) const;

  MSG_CALLBACK errorrtn_;
  std::vector<a_reload_file_info> files_;
};

}  // namespace admintool::unload
