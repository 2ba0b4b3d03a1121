// dsnadmin lists, shows, writes and deletes the user's ODBC data sources. See docs/dsnadmin.md.

#include <taskrt.h>

#include <new>

#include "base/files/file_utils.h"
#include "base/memory/allocate.h"
#include "dsnadmin/command_line.h"
#include "dsnadmin/commands.h"
#include "dsnadmin/console.h"
#include "dsnadmin/signals.h"
#include "locale/collation/collation.h"
#include "locale/install/search.h"
#include "locale/messages/cant_open.h"
#include "messages/dsnadmin.h"

namespace admintool::dsnadmin {
namespace {

bool StartUp() {
  ReserveStandardStreams();
  ut_onsig_install_signal_handlers(nullptr);
  unix_handle_signal_with_context(SIGPIPE, IgnoreSignal());
  if (const ls_init_return result = OSLangString.Init(); result != LS_INIT_OKAY) {
    SayText(UTLangStringBase::GetInitErrorStr(result));
    return false;
  }
  OSCollation.set_os_collation(CASE_INSENSITIVE);
  return true;
}

ExitStatus RunWithOutputFile(const Request& request) {
  if (!request.output_file.empty() && !OpenOutputFile(request.output_file)) {
    CantOpen(request.output_file, FileRole::kOutput, get_callback_error());
    return kExitFailed;
  }
  const ExitStatus status = ProcessCmd(request);
  CloseOutputFile();
  if (!OutputWasLost()) return status;
  SayError(msg::kDsnOutputLost);
  return status == kExitOkay ? kExitFailed : status;
}

ExitStatus Run(const Arguments& given) {
  if (!StartUp()) return kExitFailed;
  const std::optional<Arguments> arguments = PreProcessParms(given);
  if (!arguments) return kExitBadCommandLine;
  const std::optional<Request> request = ProcessParms(*arguments);
  if (!request) return UsageRequested(*arguments) ? kExitOkay : kExitBadCommandLine;
  return RunWithOutputFile(*request);
}

}  // namespace
}  // namespace admintool::dsnadmin

int main(int argc, char** argv) {
  admintool::_argv = argv;
  try {
    return admintool::dsnadmin::Run({argv, argv + argc});
  } catch (const std::bad_alloc&) {
    admintool::ut_fatal("Out of memory");
    return admintool::dsnadmin::kExitFailed;
  }
}
