#include "tools/unload/reload/reload.h"

#include "report/exported.h"
#include "tools/unload/reload/dbspaces.h"
#include "tools/unload/reload/replace.h"
#include "tools/unload/reload/script_runner.h"
#include "tools/unload/reload/target.h"
#include "tools/unload/reload/verify.h"
#include "tools/unload/script/reload_script.h"

namespace admintool::unload {

bool DoReload(an_unload_info& ui) {
  if (ui.uinfo.runscript && !SplitScript(ui)) return false;

  std::string connectparms = TextOrEmpty(ui.uinfo.reload_connectparms);
  const ScopedWipe wipe(connectparms);
  if (ui.creates_target() && !CreateTarget(ui, connectparms)) return false;
  PrepareTargetConnection(ui);
  CreateDBSpaces(ui);
  return ReloadDB(ui, connectparms) && VerifyReload(ui) && (!ui.uinfo.replace_db || ReplaceDB(ui));
}

}  // namespace admintool::unload
