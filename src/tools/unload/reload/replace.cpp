#include "tools/unload/reload/replace.h"

#include <algorithm>

#include "base/files/file_utils.h"
#include "base/paths/split.h"
#include "base/text/redo_pos.h"
#include "locale/collation/collation.h"
#include "messages/unload.h"
#include "sql/quoting.h"
#include "storage/file/file_names.h"
#include "storage/file/file_ops.h"
#include "storage/file/log_extent.h"
#include "tools/unload/connect/checks.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

class Replacement {
 public:
  // Asks the source all that is needed later, when it has been stopped.
  explicit Replacement(an_unload_info& ui)
      : ui_(ui),
        database_(ui.names.source_file()),
        log_(Beside(ui.names.get_log_file(FC_OS))),
        mirror_(Beside(ui.names.get_mlog_file(FC_OS))),
        is_cons_(log_ && NeedLogOffsets(ui)) {}

  bool Run() {
    RenameDBSpaces();
    return StopDatabases() && Swap(database_) &&
           std::ranges::all_of(dbspaces_, [&](const std::string& file) { return Swap(file); }) &&
           RetireLogs() && SetLogNames();
  }

 private:
  Value Beside(const Value& name) const { return name ? MakeDBFullPath(*name, database_) : name; }
  const char* Key() const { return ui_.encryption_key ? ui_.encryption_key->c_str() : nullptr; }
  bool Erase(const std::string& file) const {
    return EraseDBFile(file, ui_.uinfo.errorrtn, kEraseAttempts);
  }

  void RenameDBSpaces();
  bool StopDatabases();
  bool IsComplete(const std::string& database) const;
  bool Swap(const std::string& file);
  bool RetireLogs();
  bool KeepLog(const std::string& log);
  std::string RecordedName(const std::string& file, std::string_view extension) const;
  bool SetLogNames() const;

  an_unload_info& ui_;
  const std::string database_;
  const Value log_;
  const Value mirror_;
  const bool is_cons_;  // others depend on the log's positions
  std::vector<std::string> dbspaces_;
  std::string log_end_;
};

// In the new catalog only; the files follow when it has been closed.
void Replacement::RenameDBSpaces() {
  if (!TableExists(ui_, "SYS", "SYSFILE")) return;
  constexpr char kDBSpaces[] =
      "SELECT file_name, dbspace_name FROM SYS.SYSFILE WHERE SYSFILE.file_id > 0"
      " AND dbspace_name <> 'temporary' AND store_type <> 2 ORDER BY SYSFILE.file_id";
  for (const Row& row : SelectRows(*ui_.reload_cs, kDBSpaces, C_DBSPACES)) {
    std::string file = Text(row[0]);
    // A dbspace that an edited script has added has no old file.
    if (!file.ends_with(kNewFileSuffix)) continue;
    file.pop_back();
    ExecImmediate(*ui_.reload_cs, "ALTER DBSPACE " + QuoteIdentifier(Text(row[1])) + " RENAME " +
                                      QuoteLiteral(file) + ' ');
    dbspaces_.push_back(MakeDBFullPath(ToOsCharset(ui_, file), database_));
  }
}

bool Replacement::StopDatabases() {
  if (!UnloadStopDatabase(ui_, ui_.cs) ||
      !ui_.cleanup_files.backup_file(MakeDBFullPath(ui_.old_msg_file, database_))) {
    return false;
  }
  ExecImmediate(*ui_.reload_cs, "call vq_reload_rename_vq_sys_msg_dbspace()");
  if (!UnloadStopDatabase(ui_, ui_.reload_cs)) return false;
  Erase(MakeDBFullPath(ui_.new_msg_file, database_));
  return IsComplete(database_) && IsComplete(database_ + kNewFileSuffix);
}

// A server stops even if it cannot write its last changes. The file then needs a recovery, which
// would not work under another name and without its log.
bool Replacement::IsComplete(const std::string& database) const {
  a_headpage_info hdi;
  const OpenOptions options{
      .encryption_key = Key(), .encrypt_info = ENCRYPT_INIT_NONE, .errorrtn = ui_.uinfo.errorrtn};
  if (OpenDB(database, hdi, options).is_error()) return false;
  if (!DBHasRollback(hdi, hdi.first_page, /*msgrtn=*/nullptr)) return true;
  MessageByID(ui_.uinfo.errorrtn, msg::kReloadNotClosed, database);
  return false;
}

bool Replacement::Swap(const std::string& file) {
  if (!ui_.cleanup_files.backup_file(file)) return false;
  const std::string replacement = file + kNewFileSuffix;
  if (_posix_move(replacement, file) == 0) return true;
  MessageByID(ui_.uinfo.errorrtn, msg::kReloadCannotMoveFile, replacement);
  return false;
}

// The new logs hold only the reload. The database starts a fresh one when it is next opened.
bool Replacement::RetireLogs() {
  if (!log_) return true;
  Erase(*log_ + kNewFileSuffix);
  if (mirror_) {
    Erase(*mirror_ + kNewFileSuffix);
    if (!ui_.cleanup_files.EraseOnSuccess(*mirror_)) return false;
  }
  return is_cons_ ? KeepLog(*log_) : ui_.cleanup_files.EraseOnSuccess(*log_);
}

bool Replacement::KeepLog(const std::string& log) {
  a_headpage_info hdi;
  LogExtent extent;
  if (OpenDB(log, hdi, {.encryption_key = Key(), .errorrtn = ui_.uinfo.errorrtn}).is_error() ||
      !GetLogFileInfo(hdi, extent)) {
    MessageByID(ui_.uinfo.errorrtn, msg::kReloadNoLogEnd, log);
    return false;
  }
  CloseDB(hdi);
  log_end_ = RedoPosToString(extent.end_pos);

  const std::string stem = ui_.unload_dir + '/' + std::string(ut_splitpath2(log).fname) + ".ol";
  std::vector<std::string> names;
  for (char letter = 'g'; letter <= 'z'; ++letter) names.push_back(stem + letter);
  return ui_.cleanup_files.KeepAs(log, names);
}

// A file beside the database is recorded without its directory, so that they can move together.
std::string Replacement::RecordedName(const std::string& file, std::string_view extension) const {
  const PathParts parts = ut_splitpath2(file);
  if (OSCollation.trancmp(parts.dir, ut_splitpath2(database_).dir) != 0) return file;
  const std::string usual = std::string(parts.fname).append(extension);
  // With somebody else's file for a log the database would not start.
  return NameIsTaken(MakeDBFullPath(usual, database_)) ? file.substr(parts.dir.size()) : usual;
}

bool Replacement::SetLogNames() const {
  const std::string log = log_ ? RecordedName(*log_, ".log") : "";
  const std::string mirror = mirror_ ? RecordedName(*mirror_, ".mlg") : "";
  a_change_log change{};
  change.version = ADMINTOOL_VERSION;
  change.errorrtn = ui_.uinfo.errorrtn;
  change.msgrtn = ui_.uinfo.msgrtn;
  change.dbname = database_.c_str();
  change.encryption_key = Key();
  change.logname = log_ ? log.c_str() : nullptr;
  change.mirrorname = mirror_ ? mirror.c_str() : nullptr;
  if (is_cons_) {
    change.zap_current_offset = "0";
    change.zap_starting_offset = log_end_.c_str();
  }
  change.quiet = change.change_logname = true;
  change.change_mirrorname = mirror_.has_value();
  change.ignore_ltm_trunc = change.ignore_remote_trunc = change.ignore_dbsync_trunc = true;
  return DBChangeLogName(&change) == ADMINTOOL_OK;
}

}  // namespace

bool ReplaceDB(an_unload_info& ui) { return Replacement(ui).Run(); }

}  // namespace admintool::unload
