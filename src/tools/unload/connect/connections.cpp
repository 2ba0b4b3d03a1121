#include "tools/unload/connect/connections.h"

#include <unistd.h>

#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/parse_error.h"
#include "config/data_sources/client_parms.h"
#include "locale/messages/lang_string.h"
#include "messages/unload.h"
#include "report/exported.h"
#include "tools/unload/connect/start_line.h"
#include "tools/unload/queries.h"
#include "tools/unload/source/collation.h"

namespace admintool::unload {
namespace {

using namespace client_key;

constexpr size_t kUtilityPasswordLength = 19;
constexpr int32_t kFirstCurrentVersion = 15;

std::string GetUniqueEngName(const char* name) { return StringFormat("%s_%d", name, getpid()); }

// Both connections must use one character set, since texts pass from one to the other unchanged.
void ShareCharset(an_unload_info& ui, a_string_parms& sp, const a_string_parms& reload) {
  ui.reload_charset = reload.has(kCharset);
  if (!sp.has(kCharset)) sp.set(kCharset, reload.get(kCharset));
  ui.unload_charset = sp.has(kCharset);
}

void ChooseServerName(an_unload_info& ui, a_string_parms& sp) {
  if (ui.uinfo.startline_name && ui.uinfo.startline_old != nullptr) {
    sp.set(kServerName, ui.uinfo.startline_old);
  }
  if (ui.schema_only()) return sp.set(kAutoStart, "OFF");
  ui.old_eng_name = sp.get(kServerName);
  sp.set(kServerName, GetUniqueEngName("vqunload_support_engine"));
}

// After a failure, which is not reported, `ui.cs` is an unconnected handle that holds the error, or
// null if the client library could not start.
an_sql_code connect_unload_db(an_unload_info& ui, const a_string_parms& sp) {
  std::string connectstring = BuildConnectString(sp);
  const ScopedWipe wipe(connectstring);
  an_sql_code code = SQLC_OK;
  ui.cs = InitCursorState(ui.uinfo, connectstring, {.report_error = false, .fail = &code});
  if (!ui.cs) return SQLC_NOT_CONNECTED;
  if (code != SQLC_OK) return code;

  if (!ui.unload_charset) {
    if (!ChangeCharset(*ui.cs, "NONE")) SQLFatalError(*ui.cs, ui.uinfo.errorrtn, true);
    SafeGetUnloadCharset(ui);
  }
  if (!ui.schema_only()) DisableConnections(*ui.cs);
  return SQLC_OK;
}

an_sql_code connect_unload_db_adjusted(an_unload_info& ui, a_string_parms sp) {
  sp.set(kStartLine, sp.get(kStartLine) + " -vqro 1");
  return connect_unload_db(ui, sp);
}

void report_database_start_failure(an_unload_info& ui, uint32_t first, uint32_t second,
                                   const std::string& file, std::string_view commandline) {
  FiniErrorCursorState(ui.cs, /*report_error=*/false);
  MessageByID(ui.uinfo.errorrtn, first, file, file, commandline);
  ui.report.CreateOutputFile();
  ui.report.WriteLine(OSLangString.Format(second, file, commandline));
  ui.report.CloseAndMention();
}

bool start_old_engine(an_unload_info& ui, a_string_parms& sp) {
  FiniErrorCursorState(ui.cs, /*report_error=*/false);
  ui.old_format = true;
  if (sp.has(kCommLinks)) {
    MessageByID(ui.uinfo.msgrtn, msg::kUnloadParameterIgnored, "LINKS");
    sp.clear(kCommLinks);
  }
  CreateOlderStartline(ui, sp);
  if (ui.old_eng_name.empty()) ui.old_eng_name = sp.get(kServerName);
  sp.set(kServerName, ui.old_eng_name);

  const an_sql_code code = connect_unload_db(ui, sp);
  if (code == SQLC_CANNOT_START_DATABASE) {
    report_database_start_failure(ui, msg::kUnloadOlderServerFailed,
                                  msg::kUnloadOlderServerFailedReport, sp.get(kDatabaseFile),
                                  StartLineForDisplay(sp.get(kStartLine)));
  } else if (code != SQLC_OK) {
    FiniErrorCursorState(ui.cs, /*report_error=*/true);
  }
  return code == SQLC_OK;
}

bool StartReloadServer(an_unload_info& ui) {
  a_string_parms sp(kCount);
  sp.set(kServerName, GetUniqueEngName("vqunload_engine"));
  sp.set(kDatabaseName, "utility_db");
  sp.set(kUserID, "DBA");
  sp.set(kPassword, ui.vq_randpass);
  sp.set(kAppInfo, kReloadAppInfo);
  create_startline(ui, sp);
  ui.reload_cs = connect_reload_db(ui, BuildConnectString(sp));
  return ui.reload_cs != nullptr;
}

void RefuseCurrentDatabase(an_unload_info& ui) {
  ui.names.init(ui);
  const an_engine_version version = GetEngineVersionInfo(*ui.cs);
  if (version.major_version > 0 && version.major_version < kFirstCurrentVersion) {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadServerRunning, ui.names.get_server_name());
  } else {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadNothingToMigrate, version.major_version,
                version.minor_version);
  }
}

bool ConnectForRebuild(an_unload_info& ui, a_string_parms& sp) {
  create_startline(ui, sp);
  const an_sql_code code = connect_unload_db_adjusted(ui, sp);
  if (code == SQLC_OLDER_DATABASE) return start_old_engine(ui, sp) && StartReloadServer(ui);

  if (code == SQLC_OK) {
    RefuseCurrentDatabase(ui);
  } else if (code == SQLC_FILE_IN_USE) {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadDatabaseInUse, sp.get(kDatabaseFile));
  } else if (code == SQLC_BAD_SERVER_SWITCH) {
    const std::string line = StartLineForDisplay(sp.get(kStartLine));
    report_database_start_failure(ui, msg::kUnloadBadStartLine, msg::kUnloadBadStartLineReport,
                                  sp.get(kDatabaseFile), line.substr(line.find(' ') + 1));
  } else {
    FiniErrorCursorState(ui.cs, /*report_error=*/true);
  }
  return false;
}

// Takes the text up to `end` off the front of `text`, and `end` with it.
std::string_view TakeUntil(std::string_view& text, std::string_view end) {
  const std::string_view front = text.substr(0, text.find(end));
  text.remove_prefix(std::min(text.size(), front.size() + end.size()));
  return front;
}

}  // namespace

bool ParseConnectString(const an_unload_info& ui, std::string_view text, a_string_parms& sp) {
  const a_parse_ret parsed = ParseDBClientStringParms(text, sp);
  if (parsed == PARSE_OK) return true;
  Message(ui.uinfo.errorrtn, "%1", GetParseErrorInfo(parsed, sp, OSLangString));
  return false;
}

bool PrepareSourceParameters(an_unload_info& ui, a_string_parms& sp) {
  const an_unload_db& uinfo = ui.uinfo;
  a_string_parms reload;
  if (uinfo.reload_connectparms && !ParseConnectString(ui, uinfo.reload_connectparms, reload)) {
    return false;
  }
  if (!ParseConnectString(ui, TextOrEmpty(uinfo.connectparms), sp)) return false;
  ShareCharset(ui, sp, reload);
  if (sp.has(kAppInfo)) MessageByID(uinfo.msgrtn, msg::kUnloadParameterIgnored, "APP");
  sp.set(kAppInfo, "Unload Support Connection");
  ChooseServerName(ui, sp);

  ui.vq_randpass = GenRandomPassword(kUtilityPasswordLength).value_or("");
  if (ui.vq_randpass.empty()) {
    MessageByID(uinfo.errorrtn, msg::kUnloadNoRandomness);
    return false;
  }
  if (ui.schema_only()) return true;

  if (!sp.has(kDatabaseFile)) {
    MessageByID(uinfo.errorrtn, msg::kUnloadNoDatabaseFile);
    return false;
  }
  if (sp.has(kDatabaseKey)) ui.encryption_key = sp.get(kDatabaseKey);
  ui.orig_startline = sp.get(kStartLine);
  return true;
}

bool ConnectSource(an_unload_info& ui, a_string_parms& sp) {
  if (ui.into_new_file()) return ConnectForRebuild(ui, sp);

  if (!ui.schema_only()) create_startline(ui, sp);
  const an_sql_code code =
      ui.schema_only() ? connect_unload_db(ui, sp) : connect_unload_db_adjusted(ui, sp);
  if (code == SQLC_OLDER_DATABASE) return start_old_engine(ui, sp);
  if (code != SQLC_OK) FiniErrorCursorState(ui.cs, /*report_error=*/true);
  return code == SQLC_OK;
}

bool ReconnectSource(an_unload_info& ui, a_string_parms& sp) {
  const an_sql_code code =
      ui.old_format ? connect_unload_db(ui, sp) : connect_unload_db_adjusted(ui, sp);
  if (code != SQLC_OK) FiniErrorCursorState(ui.cs, /*report_error=*/true);
  return code == SQLC_OK;
}

CursorStatePtr connect_reload_db(an_unload_info& ui, std::string_view connectstring) {
  CursorStatePtr cs = InitCursorState(ui.uinfo, connectstring, {.ignore_flagger = true});
  if (cs && !ui.reload_charset && !ui.cs->charset.empty() && !ChangeCharset(*cs, ui.cs->charset)) {
    FiniErrorCursorState(cs, /*report_error=*/true);
  }
  return cs;
}

void DisableConnections(a_cursor_state& cs) {
  ExecImmediate(cs, "call qd_server_option('ConnsDisabled','on')");
}

bool UnloadStopDatabase(an_unload_info& ui, CursorStatePtr& cs) {
  a_string_parms sp;
  if (!ParseConnectString(ui, GetDBConnectString(*cs), sp)) return false;
  sp.set(kUnconditional, "YES");
  sp.set(kServerName, Text(GetDBProperty(*cs, PROPERTY_ENGINE, "Name", OsCharsetLabel(ui))));
  sp.set(kDatabaseName, Text(GetDBProperty(*cs, PROPERTY_DATABASE, "Name", OsCharsetLabel(ui))));
  DBStopDatabase(*cs, BuildConnectString(sp));
  const bool stopped = !DisplayIfSQLError(*cs, /*clear=*/true);
  FiniCursorState(cs);
  return stopped;
}

an_engine_version ParseEngineVersion(std::string_view text) {
  const auto number = [](std::string_view digits) {
    return static_cast<int32_t>(Number(std::string(digits)));
  };
  std::string_view update = text;
  TakeUntil(update, "/ESD ");
  update = TakeUntil(update, "/");

  TakeUntil(text, "/");
  std::string_view release = TakeUntil(text, "/");
  an_engine_version version;
  version.major_version = number(TakeUntil(release, "."));
  version.minor_version = number(TakeUntil(release, "."));
  version.esd_version = update == "LATEST" ? INT32_MAX : number(update);
  return version;
}

an_engine_version GetEngineVersionInfo(a_cursor_state& cs) {
  return ParseEngineVersion(Text(SelectValue(cs, "select @@version")));
}

}  // namespace admintool::unload
