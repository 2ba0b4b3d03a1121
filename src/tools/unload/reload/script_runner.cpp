#include "tools/unload/reload/script_runner.h"

#include <algorithm>

#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_slots.h"
#include "locale/messages/lang_string.h"
#include "messages/report.h"
#include "messages/unload.h"
#include "sql/masking.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/queries.h"
#include "tools/unload/reload/load_data.h"
#include "tools/unload/script/file_scan.h"

namespace admintool::unload {
namespace {

using namespace client_key;

// For a statement like CONNECT USING 'UID=name;PWD=password'.
bool SwitchUser(an_unload_info& ui, std::string_view statement, std::string_view connectparms) {
  std::string given;
  const ScopedWipe wipe(given);
  statement.remove_prefix(std::min(statement.find('\''), statement.size()));
  ParseKeyValueNextValue(statement, given, /*has_suboptions=*/false, /*is_start=*/false);

  a_string_parms user, sp;
  if (!ParseConnectString(ui, given, user) || !ParseConnectString(ui, connectparms, sp)) {
    return false;
  }
  sp.set(kUserID, user.get(kUserID));
  sp.set(kPassword, user.get(kPassword));
  sp.set(kCharset, "NONE");

  // The present connection would keep the next one out, and its work would never be committed.
  a_cursor_state& cs = *ui.reload_cs;
  DoCommit(cs);
  Require(cs, cs.connection.Disconnect());
  return ChangeConnection(cs, BuildConnectString(sp), /*ignore_flagger=*/true);
}

void WriteFailureReport(an_unload_info& ui, std::string_view statement) {
  const std::string error = ToOsCharset(ui, GetFormattedSQLError(*ui.reload_cs));
  RunReport& report = ui.report;
  report.Close();
  if (!report.CreateOutputFile()) return;
  report.WriteLine(OSLangString.GetString(msg::kReloadReportHead));
  report.WriteLine(OSLangString.Format(msg::kSqlError, error));
  report.WriteLine("");
  for (const uint32_t advice :
       {msg::kReloadReportAdvice1, msg::kReloadReportAdvice2, msg::kReloadReportAdvice3,
        msg::kReloadReportAdvice4, msg::kReloadReportAdvice5}) {
    report.WriteLine(OSLangString.GetString(advice));
  }
  report.WriteLine(MaskSecrets(statement));
  MessageByID(ui.uinfo.errorrtn, msg::kReloadStatementFailed);
  report.CloseAndMention();
}

bool RunStatement(an_unload_info& ui, const std::string& statement) {
  ExecImmediateNoSuicide(*ui.reload_cs, statement, /*display_error=*/false);
  if (!DisplayIfSQLError(*ui.reload_cs, /*clear=*/false)) return true;
  WriteFailureReport(ui, statement);
  return false;
}

bool RunScriptFile(an_unload_info& ui, const std::string& name, std::string_view connectparms) {
  FileScan scan(name, ui.uinfo.errorrtn);
  for (std::string statement; scan.GetCommand(statement);) {
    const bool done = statement.starts_with("CONNECT") ? SwitchUser(ui, statement, connectparms)
                                                       : RunStatement(ui, statement);
    if (!done) return false;
  }
  return !scan.Error();
}

}  // namespace

bool ReloadDB(an_unload_info& ui, std::string_view connectparms) {
  return std::ranges::all_of(kReloadOrder, [&](a_file_num fid) {
    if (fid == F_RELOAD) return LoadData(ui);
    const bool data_only = ui.uinfo.unload_type == UNLOAD_DATA;
    if (!data_only && !RunScriptFile(ui, ui.fia.fullname(fid), connectparms)) return false;
    DoCommit(*ui.reload_cs);
    return true;
  });
}

}  // namespace admintool::unload
