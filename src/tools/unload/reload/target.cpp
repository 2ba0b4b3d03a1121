#include "tools/unload/reload/target.h"

#include <unistd.h>

#include <ctime>

#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_slots.h"
#include "messages/unload.h"
#include "tools/settings.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/queries.h"
#include "tools/unload/source/collation.h"

namespace admintool::unload {
namespace {

using namespace client_key;

constexpr bool kNewName = true;

void SetCreationParameters(an_unload_info& ui) {
  a_cursor_state& cs = *ui.cs;
  const an_unload_db& uinfo = ui.uinfo;
  SetVariable(cs, "@db_name", Text(ui.names.get_db_file(FC_DB, kNewName)));
  SetVariable(cs, "@log_name", Text(ui.names.get_log_file(FC_DB, kNewName)));
  SetVariable(cs, "@mlog_name", Text(ui.names.get_mlog_file(FC_DB, kNewName)));

  ui.reload_pagesize = UsablePageSize(uinfo.reload_page_size != 0 ? uinfo.reload_page_size
                                                                  : uinfo.sysinfo.page_size);
  SetVariable(cs, "@page_size", std::to_string(ui.reload_pagesize));

  if (const auto collation = ExtractUnloadCollation(ui); collation && !IsBuiltIn(*collation)) {
    SetVariable(cs, "@char_coll_name", collation->name);
    SetVariable(cs, "@char_coll_defn", collation->defn);
  }

  SetVariable(cs, "@encrypted_tables", uinfo.encrypted_tables ? "1" : "0");
  if (uinfo.encryption_algorithm != nullptr || ui.encryption_key) {
    SetVariable(cs, "@encryption_alg",
                uinfo.encryption_algorithm != nullptr ? uinfo.encryption_algorithm : "aes");
  }
  SetVariable(cs, "@encryption_key", Text(ui.encryption_key));
}

// A file that is there already is left out, so a failure never erases one of the source's.
void ListNewFiles(an_unload_info& ui) {
  const std::string database = Text(ui.names.get_db_file(FC_OS, kNewName));
  // A server that could not close the database leaves its side file.
  for (const std::string& file : {database, database + "-wal"}) {
    ui.cleanup_files.AddFileToCleanupList(file, /*check_file_exists=*/true);
  }
  const Value files[] = {ui.names.get_log_file(FC_OS, kNewName),
                         ui.names.get_mlog_file(FC_OS, kNewName), GetMs_filename(ui),
                         ui.new_msg_file};
  for (const Value& file : files) {
    if (Text(file).empty()) continue;
    ui.cleanup_files.AddFileToCleanupList(GetFullyQualifiedFileName(ui, *file),
                                          /*check_file_exists=*/true);
  }
}

// The older server cannot make a database of the current generation.
a_cursor_state& CreatingConnection(an_unload_info& ui) {
  return ui.old_format ? *ui.reload_cs : *ui.cs;
}

void CreateDatabase(an_unload_info& ui) {
  a_cursor_state& cs = *ui.cs;
  SetCreationParameters(ui);
  std::string statement = Text(SelectValue(cs, "SELECT f_unload_create_database()"));
  const ScopedWipe wipe(statement);
  if (!ui.old_format) {
    if (!TableCheck(ui,
                    "SELECT \"setting\" FROM SYS.SYSOPTIONS"
                    " WHERE USER_NAME='PUBLIC' AND \"option\"='escape_character'")) {
      ExecImmediate(cs, "SET OPTION PUBLIC.escape_character='ON'");
    }
    ExecImmediate(cs, "SET TEMPORARY OPTION non_keywords=''");
  }
  if (ui.uinfo.verbose != UNLOAD_QUIET) {
    MessageByID(ui.uinfo.msgrtn, msg::kReloadCreatingDatabase,
                Text(SelectValue(cs, "SELECT dateformat( now(), 'yyyy-mm-dd hh:nn:ss' )")));
  }
  ListNewFiles(ui);

  a_cursor_state& creator = CreatingConnection(ui);
  SetCursorQuiet(creator);
  ExecImmediate(creator, statement);
  ResetCursorQuiet(creator);
}

// Turns the source's parameters into the new database's.
void AimAtTarget(an_unload_info& ui, a_string_parms& sp) {
  for (const Slot slot : {kDatabaseSwitches, kStartLine, kIntegrated, kEncryptedPassword}) {
    sp.clear(slot);
  }
  sp.set(kUserID, "DBA");
  sp.set(kPassword, ReloadPassword());
  sp.set(kAppInfo, kReloadAppInfo);
  sp.set(kDatabaseName,
         StringFormat("replace_%d_%x", getpid(), static_cast<unsigned>(std::time(nullptr))));
  sp.set(kDatabaseFile, Text(ui.names.get_db_file(FC_OS, kNewName)));
  sp.set(kServerName,
         Text(GetDBProperty(CreatingConnection(ui), PROPERTY_ENGINE, "Name", OsCharsetLabel(ui))));
  sp.set(kDatabaseKey, Text(ui.encryption_key));
}

bool StartBesideSource(an_unload_info& ui, const std::string& connectparms) {
  a_cursor_state& cs = *ui.cs;
  std::string previous;
  const bool switched = ChangeCharset(cs, OsCharsetLabel(ui), &previous);
  DBStartDatabase(cs, connectparms);
  if (switched && !ChangeCharset(cs, previous)) SQLFatalError(cs, cs.errorrtn, true);
  ui.reload_cs = connect_reload_db(ui, connectparms);
  return ui.reload_cs != nullptr;
}

}  // namespace

bool CreateTarget(an_unload_info& ui, std::string& connectparms) {
  CreateDatabase(ui);
  a_string_parms sp;
  if (!ParseConnectString(ui, GetDBConnectString(*ui.cs), sp)) return false;
  AimAtTarget(ui, sp);
  connectparms = BuildConnectString(sp);
  if (!ui.old_format) return StartBesideSource(ui, connectparms);
  return ChangeConnection(*ui.reload_cs, connectparms, /*ignore_flagger=*/true);
}

void PrepareTargetConnection(an_unload_info& ui) {
  if (ui.old_format || ui.creates_target()) DisableConnections(*ui.reload_cs);
  if (!ui.old_format) return;
  ExecImmediate(*ui.reload_cs, "SET TEMPORARY OPTION non_keywords=''");
  ExecImmediate(*ui.reload_cs, "SET TEMPORARY OPTION escape_character='ON'");
}

}  // namespace admintool::unload
