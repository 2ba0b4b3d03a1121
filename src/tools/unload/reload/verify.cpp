#include "tools/unload/reload/verify.h"

#include "messages/unload.h"
#include "sql/quoting.h"
#include "storage/file/file_ops.h"
#include "tools/unload/queries.h"
#include "tools/unload/source/parameters.h"

namespace admintool::unload {
namespace {

constexpr const char* kVerifyFiles[] = {
    "old_VQ_MPX_INFO.dat",     "old_SYSVQTABLE.dat", "old_SYSTABLE.dat",  "old_SYSUSERPERM.dat",
    "old_SYSVQCOLUMN.dat",     "old_SYSVQINDEX.dat", "old_SYSINDEX.dat",  "old_SYSIXCOL.dat",
    "old_SYSCOLUMN.dat",       "old_SYSVQFILE.dat",  "old_SYSVQINFO.dat", "old_dbspaces.dat",
    "old_dbspace_mappings.dat"};

void CleanupVerifyFiles(const an_unload_info& ui) {
  for (const char* name : kVerifyFiles) EraseFile(ui.unload_dir + '/' + name, ui.uinfo.errorrtn);
}

// After the server's own words, `failure` says which step it was.
bool RunStep(a_cursor_state& cs, ZString statement, uint32_t failure) {
  ExecImmediateNoSuicide(cs, statement, /*display_error=*/true);
  if (GetSQLState(cs) >= 0) return true;
  MessageByID(cs.errorrtn, failure);
  return false;
}

bool StartVerification(const an_unload_info& ui) {
  a_cursor_state& target = *ui.reload_cs;
  if (!RunStep(target, "call qd_exec_script( 'vq_verify_reload.sql' )",
               msg::kReloadNoVerifyScript) ||
      !RunStep(target, "call vq_verify_reload_initialize()", msg::kReloadVerifyNotStarted)) {
    return false;
  }
  if (ui.is_mpx) SetVariable(target, "@vqunload_reloading_mpx", "1");
  return true;
}

bool CarryCatalogOver(an_unload_info& ui) {
  const std::string argument = "( " + QuoteLiteral(FromOsCharset(ui, ui.unload_dir)) + " )";
  const bool carried = RunStep(*ui.cs, "call vq_unload_dump_verify_tables" + argument,
                               msg::kReloadVerifyNotDumped) &&
                       RunStep(*ui.reload_cs, "call vq_verify_reload_load_verify_tables" + argument,
                               msg::kReloadVerifyNotLoaded);
  CleanupVerifyFiles(ui);
  return carried;
}

bool CarryStoreSettingsOver(an_unload_info& ui) {
  a_cursor_state &source = *ui.cs, &target = *ui.reload_cs;
  const Value striping = SelectValue(source, "SELECT @vq_striping_flag");
  const Value stripe_size = SelectValue(source, "SELECT @vq_stripe_size_kb");
  if (!striping || !stripe_size) {
    MessageByID(ui.uinfo.errorrtn, msg::kReloadNoStriping);
    return false;
  }
  SetVariable(target, "@vq_old_striping_flag", striping == "ON" ? "T" : "F");
  SetVariable(target, "@vq_old_stripe_size_kb", *stripe_size);

  const Value size = SelectValue(source, "SELECT @vq_system_main_size");
  if (Text(size).empty()) {
    MessageByID(ui.uinfo.errorrtn, msg::kReloadNoStoreSize);
    return false;
  }
  ui.uinfo.ms_size = static_cast<int32_t>(Number(size));
  SetVariable(target, "@vq_new_msg_file", FromOsCharset(ui, ui.new_msg_file));
  SetVariable(target, "@vq_old_msg_file", FromOsCharset(ui, ui.old_msg_file));
  SetMainStoreParameters(ui, target);
  return true;
}

}  // namespace

bool VerifyReload(an_unload_info& ui) {
  if (!StartVerification(ui) || !CarryCatalogOver(ui) || !CarryStoreSettingsOver(ui)) return false;
  ExecImmediate(*ui.reload_cs, "call vq_verify_reload_do_verification()");
  const an_output_kind kind =
      OutputMsgs(ui, *ui.reload_cs, "select * from vq_verify_reload_output_msgs order by line");
  ui.report.CloseAndMention();
  return !HasErrors(kind);
}

}  // namespace admintool::unload
