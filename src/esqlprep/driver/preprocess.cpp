/*
 * Runs one translation and turns its outcome into the exit status. The input is opened first,
 * because creating the output needs the identity of the open input to avoid truncating it. Until
 * both are open, failures go straight to standard error; from then on they pass through
 * Diagnostics, inside an exit frame that a fatal error can leave early.
 */
#include "esqlprep/driver/preprocess.h"

#include <new>

#include "esqlprep/codegen/statement.h"
#include "esqlprep/parser/parser.h"
#include "locale/messages/lang_string.h"
#include "messages/esqlprep.h"

namespace admintool::esqlprep {
namespace {

UniqueFd CreateOutput(const std::string& name, const InputStack& input) {
  constexpr mode_t kReadWriteForAll = 0666;
  // The empty descriptor makes the caller report this like an output that cannot be created.
  if (input.IsOpen(name)) return {};  // creating it would destroy the input
  return UniqueFd(_posix_open(name, O_WRONLY | O_CREAT | O_TRUNC, kReadWriteForAll));
}

// The output may be a device, which is not ours to delete.
void DeleteOutput(const std::string& name) {
  a_posix_statbuf status{};
  if (_posix_stat(name, &status) == 0 && S_ISREG(status.pst_mode)) _posix_unlink(name);
}

void Translate(const Settings& settings, const SourceCharset& charset, InputStack& input,
               Diagnostics& diagnostics, UniqueFd file) {
  Output output(settings, charset, input, diagnostics, std::move(file));
  Arena arena;
  Generator generator{settings, charset, diagnostics, output, arena};
  // The head must precede whatever the parser makes the generator write, and the two closing steps
  // need the whole input to have been parsed.
  output.WriteHead();
  Parser(generator, input).paceparse();
  pp_finish_decls(generator);
  output.append_code();
}

}  // namespace

int Preprocess(const Settings& settings) {
  InputStack input;
  if (!input.OpenMain(settings.InFileName)) {
    printinfo_err(OSLangString.Format(msg::kPrepCannotOpenInput, settings.InFileName));
    return kExitCannotStart;
  }

  const SourceCharset charset(settings.collation);
  if (!settings.quiet) {
    printinfo(OSLangString.Format(msg::kPrepCollationUsed, charset.collation_label()));
  }

  UniqueFd file = CreateOutput(settings.OutFileName, input);
  if (!file) {
    printinfo_err(OSLangString.Format(msg::kPrepCannotOpenOutput, settings.OutFileName));
    return kExitCannotStart;
  }

  Diagnostics diagnostics(input);
  const int cut_short = spawn([&] {
    // Caught inside the frame, because fatalerror has to leave through it.
    try {
      Translate(settings, charset, input, diagnostics, std::move(file));
    } catch (const std::bad_alloc&) {
      // Drops an earlier place that may still be set, so that the report names the token read
      // last.
      diagnostics.set_place(std::nullopt);
      diagnostics.fatalerror(INTERROR_OUT_OF_MEMORY);
    }
  });
  // Comes before the deletion below, so a run that was cut short keeps its partial output.
  if (cut_short != 0) return cut_short;
  if (!diagnostics.failed()) return kExitOkay;
  DeleteOutput(settings.OutFileName);
  return kExitErrors;
}

}  // namespace admintool::esqlprep
