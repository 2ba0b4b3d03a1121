// esqlprep turns C or C++ with embedded SQL into C that calls libdbclient. See docs/esqlprep.md.

#include <unistd.h>

#include <csignal>
#include <new>
#include <string>

#include "base/files/file_utils.h"
#include "base/memory/allocate.h"
#include "esqlprep/diagnostics/diagnostics.h"
#include "esqlprep/driver/command_line.h"
#include "esqlprep/driver/preprocess.h"
#include "locale/install/search.h"
#include "locale/messages/lang_string.h"
#include "messages/esqlprep.h"

namespace admintool::esqlprep {
namespace {

// Made beforehand, as a signal handler cannot format a message.
std::string interrupt_line;

// Uses only write and _exit, which a signal handler may call. _exit runs no destructors, so text
// that is still in an output buffer is not written.
void user_terminate(int /*signal*/) {
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, interrupt_line.data(), interrupt_line.size());
  _exit(kExitInterrupted);
}

bool LoadMessages() {
  const ls_init_return result = OSLangString.Init();
  if (result == LS_INIT_OKAY) return true;
  std::string reason;
  // Init has failed by now, so this text may come out empty; GetInitErrorStr then supplies the
  // reason.
  if (result == LS_INIT_BAD_VERSION) reason = OSLangString.Format(msg::kPrepResourceVersion);
  printinfo_err(reason.empty() ? UTLangStringBase::GetInitErrorStr(result) : reason);
  return false;
}

int Run(std::span<const char* const> arguments) {
  ReserveStandardStreams();
  if (!LoadMessages()) return kExitCannotStart;
  // Needs the messages to be loaded, and must be complete before the handler is installed, which
  // may read the string at any moment from then on.
  interrupt_line = OSLangString.Format(msg::kPrepInterrupted) + '\n';
  std::signal(SIGINT, user_terminate);

  const std::optional<Settings> settings = ParseCommandLine(arguments);
  if (!settings) {
    printinfo(Usage());
    return kExitErrors;
  }
  if (!settings->quiet) printinfo(Banner());
  return Preprocess(*settings);
}

}  // namespace
}  // namespace admintool::esqlprep

int main(int argc, char** argv) {
  admintool::_argv = argv;
  try {
    // Leaves out the program's name: with an argc of 3 the range holds argv[1] and argv[2]. With
    // an argc of 0 nothing is skipped and the range is empty.
    return admintool::esqlprep::Run({argv + (argc > 0), argv + argc});
  } catch (const std::bad_alloc&) {
    admintool::ut_fatal("Out of memory");
    return admintool::esqlprep::kExitFatal;
  }
}
