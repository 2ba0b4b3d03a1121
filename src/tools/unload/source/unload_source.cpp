#include "tools/unload/source/unload_source.h"

#include <algorithm>

#include "base/os/environment.h"
#include "base/paths/split.h"
#include "messages/unload.h"
#include "report/exported.h"
#include "sql/quoting.h"
#include "tools/unload/connect/checks.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/queries.h"
#include "tools/unload/source/collation.h"
#include "tools/unload/source/extraction.h"
#include "tools/unload/source/parameters.h"
#include "tools/unload/source/store_files.h"
#include "tools/unload/source/table_data.h"

namespace admintool::unload {
namespace {

constexpr int64_t kScriptsMajorVersion = 16;
// The scripts before it had no version variables.
constexpr int64_t kUnversionedScripts = 15;

bool SystemColumnExists(an_unload_info& ui, std::string_view table, std::string_view column) {
  return TableCheck(ui,
                    "select 1 from SYS.SYSTABLE t join SYS.SYSCOLUMN c on c.table_id = t.table_id"
                    " where t.creator = 0 and t.table_name = " +
                        QuoteLiteral(table) + " and c.column_name = " + QuoteLiteral(column));
}

void GetDBVersion(an_unload_info& ui) {
  const bool current = ui.new_catalog = TableExists(ui, "SYS", "ISYSTAB");
  ui.remote_enabled = current || TableExists(ui, "SYS", "SYSREMOTETYPE");
  ui.article_queries = current || SystemColumnExists(ui, "SYSARTICLE", "query");
  ui.dv_lastcommit_there = current || TableExists(ui, "dv_systabgroup", "dv_lastcommit") ||
                           TableExists(ui, "dbo", "dv_lastcommit");
  ui.table_page_cnt = current || SystemColumnExists(ui, "SYSTABLE", "table_page_count");
  if (current) return;

  ui.publications_exist = ui.remote_enabled && TableCheck(ui, "select 1 from SYS.SYSPUBLICATION");
  ui.DBO_username = SelectValue(*ui.cs,
                                "select user_name from SYS.SYSUSERPERM u join SYS.SYSTABLE t"
                                " on t.creator = u.user_id where t.table_name = 'RowGenerator'")
                        .value_or(" ");
}

// For a server that was running already, and so need not be the one that comes with this library.
bool ServerCanUnload(an_unload_info& ui) {
  struct Release {
    int32_t major, minor, first_update;
  };
  constexpr Release kReleases[] = {{12, 6, 11}, {12, 7, 5}};
  const an_engine_version version = GetEngineVersionInfo(*ui.cs);
  return std::ranges::any_of(kReleases, [&](const Release& release) {
    return version.major_version == release.major && version.minor_version == release.minor &&
           version.esd_version >= release.first_update;
  });
}

bool CheckGeneration(an_unload_info& ui) {
  if (ui.uinfo.extract && !ui.remote_enabled) {
    MessageByID(ui.uinfo.errorrtn, msg::kNoPublisher);
    return false;
  }
  if (ut_getenv2("vqunload_no_version_check") != nullptr) return !ui.new_catalog;
  if (ui.new_catalog || (ui.schema_only() && !ServerCanUnload(ui))) {
    return RefuseDatabase(ui, msg::kUnloadWrongGeneration);
  }
  return true;
}

bool CheckCatalog(an_unload_info& ui) {
  const bool has_user_types = TableExists(ui, "SYS", "SYSUSERTYPE");
  if (has_user_types && !ProcedureExists(ui, "qd_exec_script")) {
    ExecImmediate(*ui.cs,
                  "create temporary procedure qd_exec_script( in filename char(128) )"
                  " internal name 'qd_exec_script'");
  }
  const bool usable =
      has_user_types && TableExists(ui, "SYS", "SYSHISTORY") &&
      TableCheck(ui,
                 "SELECT 1 FROM SYS.SYSHISTORY WHERE operation IN ( 'UPGRADE', 'INIT' )"
                 " AND left( version, 3 ) = '12.' ");
  return usable || RefuseDatabase(ui, msg::kUnloadUnsupportedCatalog);
}

// A reload needs one too, for the files of its verification and for a log that is kept.
std::string ChooseUnloadDir(const an_unload_info& ui) {
  const std::string_view remote_dir = TextOrEmpty(ui.uinfo.remote_dir);
  const std::string_view temp_dir = TextOrEmpty(ui.uinfo.temp_dir);
  if (ui.uinfo.use_internal_unload && !remote_dir.empty()) return std::string(remote_dir);
  if (!temp_dir.empty()) return std::string(temp_dir);
  if (!ui.reloading()) return ".";
  if (!remote_dir.empty()) return std::string(remote_dir);
  return std::string(ut_splitpath2(ui.names.source_file()).dir) + '.';
}

void PrepareConnection(an_unload_info& ui) {
  if (!ui.into_new_file() && ExtractUnloadCollation(ui) && !ui.faked_db_charset.empty()) {
    ExecImmediate(*ui.cs, "create variable @db_charset long varchar");
    SetVariable(*ui.cs, "@db_charset", ui.faked_db_charset);
  }
  if (TableCheck(ui,
                 "select 1 from SYS.SYSOPTIONS"
                 " where user_name = 'PUBLIC' and \"option\" = 'non_keywords'")) {
    ExecImmediate(*ui.cs, "set temporary option non_keywords=''");
  }
}

std::string InstallationDirectory() {
  return std::string(TextOrEmpty(ut_getenv2("VQDIR16"))) + '/';
}

bool ReportInvalidVQScripts(const an_unload_info& ui, int64_t major, int64_t minor, int64_t patch) {
  MessageByID(ui.uinfo.errorrtn, msg::kUnloadScriptsVersion, major, minor, patch);
  MessageByID(ui.uinfo.errorrtn, msg::kUnloadScriptsLocation, InstallationDirectory());
  return false;
}

bool CheckScriptsVersion(an_unload_info& ui) {
  if (!TableCheck(ui, "select 1 from SYS.DUMMY where varexists('@vq_script_version_major') = 1")) {
    return ReportInvalidVQScripts(ui, kUnversionedScripts, 0, 0);
  }
  const auto part = [&](const char* name) {
    return Number(SelectValue(*ui.cs, StringFormat("select @vq_script_version_%s", name)));
  };
  const int64_t major = part("major"), minor = part("minor"), patch = part("patch");
  return (major == kScriptsMajorVersion && minor == 0 && patch == 0) ||
         ReportInvalidVQScripts(ui, major, minor, patch);
}

bool StartServerScripts(an_unload_info& ui) {
  ExecImmediateNoSuicide(*ui.cs, "call qd_exec_script( 'unloadold.sql' )", /*display_error=*/true);
  const an_sql_code code = GetSQLState(*ui.cs);
  if (code == SQLC_ITEM_NOT_FOUND) {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadScriptsMissing, InstallationDirectory());
  }
  if (code < 0) return false;
  if (ui.is_mpx && ui.uinfo.ms_filename == nullptr) {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadMultiplexNeedsStore);
    return false;
  }
  ExecImmediate(*ui.cs, "call qd_unload_initialize()");
  return CheckScriptsVersion(ui);
}

bool PrepareSource(an_unload_info& ui) {
  GetDBVersion(ui);
  if (!CheckGeneration(ui) || !CheckCatalog(ui)) return false;
  ui.unload_dir = ChooseUnloadDir(ui);
  PrepareConnection(ui);
  if (!StartServerScripts(ui) || (!ui.schema_only() && !PrepareColumnStore(ui))) return false;

  if (!TableCheck(ui, "select 1 from SYS.SYSUSERPERM where user_name = 'DBA'")) {
    ui.DBA_username = Text(SelectValue(*ui.cs, "select user_name()"));
  }
  // A collation label that is too long for the record does not keep the rest from being valid.
  GetDBInfo(*ui.cs, ui.uinfo.sysinfo);
  if (!ui.uinfo.sysinfo.valid_data) return false;
  if (ui.uinfo.extract && ui.uinfo.isolation_set) {
    SetCursorIsolationLevel(*ui.cs, ui.uinfo.isolation_level);
  }
  return true;
}

bool BuildDefinitions(an_unload_info& ui) {
  if (ui.uinfo.extract && !FindSubscriber(ui)) return false;
  SetUnloadParameters(ui);
  DefineTableList(ui);
  if (ui.uinfo.extract) {
    CallBeginHook(ui);
    if (!CheckPublisherAddress(ui)) return false;
  }
  ExecImmediate(*ui.cs, "call qd_unload_build_definitions( " +
                            QuoteLiteral(FromOsCharset(ui, ui.unload_dir) + '/') + " )");
  return true;
}

void DisplayObjectsNotUnloaded(an_unload_info& ui) {
  constexpr char kTables[] =
      "SELECT user_name, table_name FROM qd_unload_table_used_java uj"
      " JOIN SYS.SYSTABLE t ON (t.table_id = uj.table_id)"
      " JOIN SYS.SYSUSERPERM u ON (u.user_id = t.creator) ";
  constexpr char kProcedures[] =
      "SELECT user_name, proc_name FROM qd_unload_proc_used_java uj"
      " JOIN SYS.SYSPROCEDURE p ON (p.proc_id = uj.proc_id)"
      " JOIN SYS.SYSUSERPERM u ON (u.user_id = p.creator) ";
  for (const Row& row : SelectRows(*ui.cs, kTables)) {
    UIMessageByID(ui, ui.uinfo.msgrtn, msg::kUnloadJavaTable, Text(row[0]), Text(row[1]));
  }
  for (const Row& row : SelectRows(*ui.cs, kProcedures)) {
    UIMessageByID(ui, ui.uinfo.msgrtn, msg::kUnloadJavaProcedure, Text(row[1]));
  }
}

}  // namespace

ToolResult StaticDoUnload(an_unload_info& ui) {
  if (!PrepareSource(ui)) return ToolResult::kFailed;
  if (!ui.fia.OpenFiles()) return ToolResult::kFileError;
  if (!BuildDefinitions(ui)) return ToolResult::kFailed;
  if (const ToolResult data = UnloadTableData(ui); data != ToolResult::kOk) return data;
  DisplayObjectsNotUnloaded(ui);
  if (ui.uinfo.extract && ui.uinfo.start_subscriptions) StartSubscriptions(ui);
  return ToolResult::kOk;
}

}  // namespace admintool::unload
