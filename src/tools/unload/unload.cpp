// ZARezava: connect, check, unload, then write the script or reload, and in any case tidy up.
#include <admintool/unload.h>

#include "base/files/file_utils.h"
#include "base/files/posix_io.h"
#include "base/memory/allocate.h"
#include "config/data_sources/data_source.h"
#include "messages/unload.h"
#include "report/exported.h"
#include "storage/file/file_ops.h"
#include "tools/unload/connect/checks.h"
#include "tools/unload/connect/connections.h"
#include "tools/unload/reload/reload.h"
#include "tools/unload/script/reload_script.h"
#include "tools/unload/source/unload_source.h"
#include "tools/unload/unload_info.h"

namespace admintool::unload {
namespace {

void TakeEncryptionKey(an_unload_info& ui) {
  const HeapPtr<char> key(std::exchange(ui.uinfo.encryption_key, nullptr));
  if (!key) return;
  ui.encryption_key = key.get();
  explicit_bzero(key.get(), ui.encryption_key->size());
}

bool SettingsMakeSense(const an_unload_info& ui) {
  const auto type = static_cast<unsigned char>(ui.uinfo.unload_type);
  if (type > UNLOAD_SCHEMA_BY_NAME) {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadBadType, unsigned{type});
    return false;
  }
  // With one of these, a data file could not be read back.
  const auto escape = static_cast<unsigned char>(ui.escape_char());
  if (escape < ' ' || escape == '\'' || escape == 'x') {
    MessageByID(ui.uinfo.errorrtn, msg::kUnloadBadEscape);
    return false;
  }
  return true;
}

ToolResult MakeDirectory(const an_unload_db& uinfo) {
  constexpr mode_t kDirectoryMode = 0777;
  if (uinfo.unload_type > UNLOAD_SCHEMA) return ToolResult::kOk;
  if (uinfo.temp_dir == nullptr) {
    if (uinfo.unload_type == UNLOAD_SCHEMA || uinfo.replace_db) return ToolResult::kOk;
    MessageByID(uinfo.errorrtn, msg::kUnloadNoDirectory);
    return ToolResult::kBadOptions;
  }
  const bool belongs_to_server = uinfo.use_internal_unload && !uinfo.replace_db;
  if (belongs_to_server) return ToolResult::kOk;

  const DirState state = DirStatus(uinfo.temp_dir);
  if (state == DirState::kOtherFile) {
    NotADirectory(uinfo.temp_dir, uinfo.errorrtn);
    return ToolResult::kFileError;
  }
  if (state == DirState::kMissing && _posix_mkdir(uinfo.temp_dir, kDirectoryMode) != 0) {
    CantMakeDirectory(uinfo.temp_dir, uinfo.errorrtn);
    return ToolResult::kFileError;
  }
  return ToolResult::kOk;
}

ToolResult UnloadMain(an_unload_info& ui) {
  const an_unload_db& uinfo = ui.uinfo;
  if (uinfo.reload_connectparms == nullptr && uinfo.reload_db_filename == nullptr) {
    if (const ToolResult made = MakeDirectory(uinfo); made != ToolResult::kOk) return made;
  }
  const bool writes_script = !ui.reloading() || uinfo.genscript;
  if ((writes_script || uinfo.runscript) && uinfo.reload_filename == nullptr) {
    MessageByID(uinfo.errorrtn, msg::kUnloadNoScript);
    return ToolResult::kBadOptions;
  }

  if (const ToolResult unloaded = StaticDoUnload(ui); unloaded != ToolResult::kOk) return unloaded;
  UnloadSchemaText(ui);
  const bool done = ui.fia.CloseFiles() && (writes_script ? MergeFiles(ui) : DoReload(ui));
  return done ? ToolResult::kOk : ToolResult::kFailed;
}

bool OpenSource(an_unload_info& ui) {
  a_string_parms sp;
  if (!PrepareSourceParameters(ui, sp)) return false;
  if (ui.uinfo.verbose != UNLOAD_QUIET && !ui.uinfo.display_create) {
    MessageByID(ui.uinfo.msgrtn, msg::kUnloadConnecting);
  }
  if (!ConnectSource(ui, sp)) return false;
  ui.names.init(ui);
  return CheckPermission(ui) && check_setup(ui, sp) && CheckMainStore(ui) && check_mpx(ui, sp);
}

void SendClosingMessage(const an_unload_info& ui) {
  const an_unload_db& uinfo = ui.uinfo;
  if (ui.schema_only()) {
    MessageByID(uinfo.msgrtn, msg::kUnloadSchemaWritten, ui.names.source_file());
  } else if (uinfo.genscript) {
    MessageByID(uinfo.msgrtn, msg::kUnloadScriptWritten, ui.names.source_file());
  } else if (ui.schema_reload() || uinfo.runscript) {
    ui.cleanup_files.ReportBackups(uinfo.msgrtn);
    MessageByID(uinfo.msgrtn, msg::kUnloadReloaded, ui.names.source_file());
  }
}

int Run(an_unload_info& ui) {
  TakeEncryptionKey(ui);
  if (!SettingsMakeSense(ui)) return ADMINTOOL_BAD_OPTIONS;
  if (!OpenSource(ui)) return ADMINTOOL_FAILED;

  const int result =
      RunGuarded(ui.uinfo.errorrtn, [&] { return static_cast<int>(UnloadMain(ui)); });
  if (ui.interrupted()) {
    MessageByID(ui.uinfo.msgrtn, msg::kUnloadStopped);
    return ADMINTOOL_STOPPED;
  }
  if (result == ADMINTOOL_OK) SendClosingMessage(ui);
  return result;
}

// The older server makes this file in the current directory.
void CleanupNoTempFile(const an_unload_info& ui) {
  if (ui.old_eng_name.empty()) return;
  EraseDBFile(ui.old_eng_name + "_temporary.vqtmp", ui.uinfo.errorrtn, kEraseAttempts);
}

int internal_ZARezava(an_unload_db& uinfo) {
  an_unload_info ui(uinfo);
  const int result = RunGuarded(uinfo.errorrtn, [&] { return Run(ui); });

  // The servers let go of the files first.
  FiniCursorState(ui.cs);
  FiniCursorState(ui.reload_cs);
  ui.cleanup_files.CleanupReloadFiles(result == ADMINTOOL_OK);
  CleanupNoTempFile(ui);
  ProfileFini();
  return result;
}

}  // namespace
}  // namespace admintool::unload

int ZARezava(an_unload_db* uinfo) {
  return admintool::RunExported(uinfo, admintool::unload::internal_ZARezava);
}
