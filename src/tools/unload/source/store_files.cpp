#include "tools/unload/source/store_files.h"

#include "base/files/file_utils.h"
#include "messages/unload.h"
#include "storage/file/file_names.h"
#include "tools/unload/connect/checks.h"
#include "tools/unload/queries.h"
#include "tools/unload/source/parameters.h"

namespace admintool::unload {
namespace {

bool CheckReloadPossible(an_unload_info& ui) {
  SetMainStoreParameters(ui, *ui.cs);
  if (ui.detailed()) SetVariable(*ui.cs, "@vq_verbose", "1");
  ExecImmediate(*ui.cs, "call vq_unload_check_schema_reload_possible()");
  const an_output_kind kind =
      OutputMsgs(ui, *ui.cs, "select * from vq_unload_output_msgs order by line");
  ui.report.CloseAndMention();
  return !HasErrors(kind);
}

bool ChooseMessageFile(an_unload_info& ui) {
  const Value recorded =
      SelectValue(*ui.cs,
                  "select file_name from SYS.SYSVQFILE where segment_type = 'Msg'"
                  " and server_name = '' order by file_id");
  if (!recorded) return RefuseDatabase(ui, msg::kUnloadNoMessageFile);
  ui.old_msg_file = AddDefaultExtension(ToOsCharset(ui, *recorded), "vqmsg");

  for (int number = 0; number <= INT16_MAX; ++number) {
    ui.new_msg_file = ui.old_msg_file + kNewFileSuffix;
    if (number != 0) ui.new_msg_file += '_' + std::to_string(number);
    if (!NameIsTaken(GetFullyQualifiedFileName(ui, ui.new_msg_file))) return true;
  }
  MessageByID(ui.uinfo.errorrtn, msg::kUnloadNoMessageFileName, ui.old_msg_file);
  return false;
}

bool GetRawFileList(an_unload_info& ui) {
  std::string raw_ids;
  for (const Row& file :
       SelectRows(*ui.cs,
                  "select file_id, file_name from SYS.SYSVQFILE where segment_type"
                  " in ( 'Main', 'Temp' ) and server_name = ''")) {
    const std::string path = MakeDBFullPath(ToOsCharset(ui, Text(file[1])), ui.names.source_file());
    if (!IsRawDevice(path)) continue;
    if (!raw_ids.empty()) raw_ids += ", ";
    raw_ids += std::to_string(Number(file[0]));
  }
  if (raw_ids.empty()) return true;
  ExecImmediateNoSuicide(
      *ui.cs,
      "UPDATE vq_unload_dbspace_mappings set is_raw = 1 where file_id in ( " + raw_ids + " )",
      /*display_error=*/true);
  return GetSQLState(*ui.cs) >= 0;
}

}  // namespace

bool PrepareColumnStore(an_unload_info& ui) {
  return CheckReloadPossible(ui) && ChooseMessageFile(ui) && GetRawFileList(ui);
}

}  // namespace admintool::unload
