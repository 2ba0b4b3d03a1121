// What every form of backup, and the truncation of the log, does before and after its own work.
#pragma once

#include <admintool/backup.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/function_ref.h"
#include "locale/messages/output.h"
#include "report/tool_result.h"
#include "sql/client/connection.h"

namespace admintool {

// The state of one run.
class a_backup_info {
 public:
  // The last message of a run, by how it has ended.
  struct Endings {
    uint32_t interrupted;
    uint32_t failed;
    uint32_t completed;
  };

  // `interrupt` is the caller's byte, which another thread may set at any time.
  a_backup_info(const a_backup_db& parms, const char& interrupt)
      : parms_(parms), interrupt_(interrupt) {}

  // Connects, writes the audit trail, runs `form` and disconnects.
  ToolResult Run(FunctionRef<bool(a_backup_info&)> form, const Endings& endings);

  const a_backup_db& parms() const { return parms_; }
  sql::Connection& db() { return db_; }
  bool interrupted() const { return __atomic_load_n(&interrupt_, __ATOMIC_RELAXED) != 0; }
  // Whether the server is to begin a new log.
  bool restarts_log() const { return parms_.rename_log || parms_.truncate_log; }

  // The path of the current log or of its mirror; empty if there is none. Nothing after an error.
  std::optional<std::string> GetLogName(bool mirror);

  // ---- Reports. All but errors are left out when the run is quiet. ----

  // Reports an SQL error, and tells whether there was none.
  bool Check(const sql::Status& status) const;

  // Gives false.
  template <typename... Args>
  bool Fail(uint32_t id, const Args&... args) const {
    MessageByID(parms_.errorrtn, id, args...);
    return false;
  }
  template <typename... Args>
  void Note(uint32_t id, const Args&... args) const {
    if (!parms_.quiet) MessageByID(parms_.msgrtn, id, args...);
  }

  void ShowProgress(uint32_t pages_done, uint32_t pages_expected) const;
  void EndProgress(uint32_t pages_done) const;

 private:
  ToolResult do_connect();
  ToolResult do_cleanup(bool okay, const Endings& endings);
  bool IsAudited();

  const a_backup_db& parms_;
  const char& interrupt_;
  sql::Connection db_;
};

}  // namespace admintool
