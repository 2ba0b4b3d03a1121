#include "tools/unload/connect/checks.h"

#include <new>

#include "base/files/file_utils.h"
#include "base/memory/allocate.h"
#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "base/text/redo_pos.h"
#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_slots.h"
#include "locale/collation/collation.h"
#include "locale/messages/lang_string.h"
#include "messages/errors.h"
#include "messages/report.h"
#include "messages/unload.h"
#include "sql/quoting.h"
#include "storage/file/db_file.h"
#include "storage/file/file_names.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/connect/start_line.h"
#include "tools/unload/queries.h"

namespace admintool::unload {
namespace {

using namespace client_key;

template <typename... Args>
bool Refuse(const an_unload_info& ui, uint32_t message, const Args&... args) {
  MessageByID(ui.uinfo.errorrtn, message, args...);
  return false;
}

std::string DatabaseProperty(an_unload_info& ui, std::string_view name) {
  return Text(GetDBProperty(*ui.cs, PROPERTY_DATABASE, name));
}

bool HasRole(an_unload_info& ui, std::string_view role) {
  return TableCheck(ui,
                    "select 1 from dbo.sp_displayroles( NULL, 'expand_down', 'NO_ADMIN' )"
                    " where role_name = " +
                        QuoteLiteral(role));
}

bool HasUnloadRoles(an_unload_info& ui) {
  constexpr char kMayRunScripts[] =
      "select 1 from dbo.sp_objectpermission()"
      " where object_name = 'qd_exec_script' and owner = 'dbo' and permission = 'EXECUTE'";
  return HasRole(ui, "SELECT ANY TABLE") &&
         (HasRole(ui, "EXECUTE ANY PROCEDURE") || TableCheck(ui, kMayRunScripts)) &&
         (!ui.into_new_file() || HasRole(ui, "SERVER OPERATOR"));
}

bool ConnectExistingTarget(an_unload_info& ui) {
  ui.reload_cs = connect_reload_db(ui, ui.uinfo.reload_connectparms);
  if (!ui.reload_cs) return false;
  if (ui.old_format || (!ui.uinfo.use_internal_unload && !ui.uinfo.use_internal_reload)) {
    return true;
  }
  const Value server = GetDBProperty(*ui.reload_cs, PROPERTY_ENGINE, "Name", OsCharsetLabel(ui));
  return OSCollation.trancmp(Text(server), ui.names.get_server_name()) == 0 ||
         Refuse(ui, msg::kUnloadServersDiffer);
}

// Events and the server's own tasks do not count.
bool OthersAreConnected(an_unload_info& ui) {
  if (Number(DatabaseProperty(ui, "ConnCount")) <= 1) return false;
  return !ProcedureExists(ui, "qd_conn_info") ||
         TableCheck(ui,
                    "select 1 from dbo.qd_conn_info()"
                    " where Number <> connection_property( 'Number' ) and Number < 1000000000"
                    " and isnull( connection_property( 'EventName', Number ), '' ) = ''");
}

// The end of the old log will be read without a server, so the key must open the files.
bool ProveKey(an_unload_info& ui, a_string_parms& sp) {
  const std::string encryption = DatabaseProperty(ui, "Encryption");
  const bool strong =
      EqualsIgnoreCase(encryption, "AES") || EqualsIgnoreCase(encryption, "AES_FIPS");
  if (!strong || !NeedLogOffsets(ui)) return true;
  if (!ui.encryption_key) return RefuseDatabase(ui, msg::kDbInitMissingKey);
  if (!UnloadStopDatabase(ui, ui.cs)) return false;

  const std::string& file = ui.names.source_file();
  a_headpage_info hdi;
  const OpenOptions options{.encryption_key = ui.encryption_key->c_str(),
                            .oldest = STORE_VER_12,
                            .errorrtn = ui.uinfo.errorrtn};
  if (OpenDB(file, hdi, options).is_error()) return false;
  CloseDB(hdi);

  if (!sp.has(kDatabaseFile)) sp.set(kDatabaseFile, file);
  if (!sp.has(kDatabaseKey)) sp.set(kDatabaseKey, *ui.encryption_key);
  return ReconnectSource(ui, sp) || Refuse(ui, msg::kDbInitUnableToStart, file);
}

void DefaultRemoteDir(an_unload_info& ui) {
  const Value log = ui.names.get_log_file(FC_OS);
  if (ui.uinfo.remote_dir != nullptr || !log) return;
  const std::string path = MakeDBFullPath(*log, ui.names.source_file());
  ui.uinfo.remote_dir =
      ut_strdup(RemoveTrailingSlash(OSCollation, RemoveFilename(OSCollation, path)).c_str());
  if (ui.uinfo.remote_dir == nullptr) throw std::bad_alloc();
}

bool CheckReplacement(an_unload_info& ui, a_string_parms& sp) {
  if (!EqualsIgnoreCase(Text(GetDBProperty(*ui.cs, PROPERTY_CONNECTION, "CommLink")), "local")) {
    return Refuse(ui, msg::kUnloadNotLocal);
  }
  if (OthersAreConnected(ui)) return Refuse(ui, msg::kUnloadOtherConnections);
  if (!ProveKey(ui, sp)) return false;
  DefaultRemoteDir(ui);
  return true;
}

bool RestartAsSingleNode(an_unload_info& ui, a_string_parms& sp) {
  const std::string server = ui.names.get_server_name();
  a_string_parms stop = sp;
  stop.set(kUnconditional, "YES");
  if (!DBStopEngine(*ui.cs, BuildConnectString(stop))) {
    return Refuse(ui, msg::kUnloadCannotStopServer, server);
  }
  FiniCursorState(ui.cs);

  std::string line = sp.get(kStartLine);
  const size_t program_end = line.starts_with('"') ? line.find('"', 1) : 0;
  sp.set(kStartLine, line.insert(line.find(' ', program_end) + 1, "-vqmpx_sn 1 "));
  return ReconnectSource(ui, sp);
}

}  // namespace

bool RefuseDatabase(an_unload_info& ui, uint32_t message) {
  return Refuse(ui, message, ui.names.get_db_name());
}

bool CheckPermission(an_unload_info& ui) {
  if (TableCheck(
          ui, "select 1 from SYS.SYSUSERPERMS where user_name = CURRENT USER and dbaauth = 'Y'") ||
      (TableExists(ui, "SYS", "SYSROLEGRANT") && HasUnloadRoles(ui))) {
    return true;
  }
  ReportPermissionError(*ui.cs);
  if (GetSQLState(*ui.cs) < 0) return false;
  return Refuse(ui, msg::kSqlError, OSLangString.GetString(msg::kUnloadPermissionDenied));
}

bool check_setup(an_unload_info& ui, a_string_parms& sp) {
  if (ui.uinfo.reload_connectparms != nullptr && !ConnectExistingTarget(ui)) return false;
  if (ui.uinfo.replace_db && !CheckReplacement(ui, sp)) return false;
  if (ui.schema_only() || ui.mod_startline.empty()) return true;

  const Value line = GetDBProperty(*ui.cs, PROPERTY_ENGINE, "CommandLine", OsCharsetLabel(ui));
  return CommandLineContains(Text(line), ui.mod_startline) ||
         Refuse(ui, msg::kUnloadServerRunning, ui.names.get_server_name());
}

bool CheckMainStore(an_unload_info& ui) {
  if (ui.schema_only()) return true;
  const std::string path = GetFullyQualifiedFileName(ui, GetMs_filename(ui));
  ui.ms_file_israwdevice = IsRawDevice(path);
  return ui.ms_file_israwdevice || !NameIsTaken(path) ||
         Refuse(ui, msg::kUnloadMainStoreExists, path);
}

bool check_mpx(an_unload_info& ui, a_string_parms& sp) {
  if (ui.schema_only()) return true;
  if (!TableCheck(ui,
                  "select 1 from SYS.SYSPROCEDURE"
                  " where proc_name = 'sp_vqmpxversioninfo' and creator = 3")) {
    return RefuseDatabase(ui, msg::kUnloadUnsupportedCatalog);
  }
  const Value type = SelectValue(*ui.cs, "select ServerType from dbo.sp_vqmpxversioninfo()");
  if (type == "Q") return Refuse(ui, msg::kUnloadQueryNode);
  ui.is_mpx = type == "W";
  return !ui.is_mpx || RestartAsSingleNode(ui, sp);
}

bool NeedLogOffsets(an_unload_info& ui) {
  if (ui.uinfo.preserve_ids && TableExists(ui, "SYS", "SYSREMOTETYPE") &&
      TableCheck(ui, "select 1 from SYS.DUMMY where CURRENT PUBLISHER is not null")) {
    return true;
  }
  if (TableExists(ui, "SYS", "SYSSYNC") &&
      TableCheck(ui, "select 1 from SYS.SYSSYNC where publication_id is not null")) {
    return true;
  }
  if (!ui.dv_lastcommit_there) return false;
  const a_redo_pos position = StringToRedoPos(DatabaseProperty(ui, "LTMTrunc"));
  return position != 0 && position != kNoRedoPos;
}

}  // namespace admintool::unload
