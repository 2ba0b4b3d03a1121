// Error and warning lines, and the exit status that they lead to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/failure/exit_frame.h"
#include "esqlprep/diagnostics/error_codes.h"
#include "esqlprep/input/input_stack.h"
#include "locale/messages/argument.h"

namespace admintool::esqlprep {

enum ExitStatus {
  kExitOkay = 0,
  kExitFatal = 1,
  kExitCannotStart = 3,  // no language resource, input or output
  kExitInterrupted = 5,
  kExitErrors = 255,  // in the input or on the command line
};

// Write a text to standard output, and a line to standard error.
void printinfo(std::string_view text);
void printinfo_err(std::string_view line);

// Reports go to standard output, and name the file, the line and the token that was read last.
class Diagnostics {
 public:
  struct Place {
    int line;
    std::string_view token;
  };

  explicit Diagnostics(const InputStack& input) : input_(input) {}

  // Processing goes on, but the run fails.
  template <typename... Args>
  void error(an_error_string code, const Args&... args) {
    ReportError(code, PackArgs(args...));
  }

  template <typename... Args>
  void warning(an_error_string code, const Args&... args) const {
    ReportWarning(code, PackArgs(args...));
  }

  // Leaves the exit frame with kExitFatal.
  template <typename... Args>
  [[noreturn]] void fatalerror(an_error_string code, const Args&... args) {
    error(code, args...);
    suicide(kExitFatal);
  }

  // An error line that does not make the run fail.
  void printerr(int32_t number, std::string_view text) const;

  // Until it is reset, reports name this earlier place in the current file.
  void set_place(std::optional<Place> place) { place_ = place; }

  bool failed() const { return failed_; }

 private:
  void ReportError(an_error_string code, MessageArgs args);
  void ReportWarning(an_error_string code, MessageArgs args) const;
  void PrintLine(uint32_t line_message, int32_t number, std::string_view text) const;

  const InputStack& input_;
  std::optional<Place> place_;
  bool failed_ = false;
};

}  // namespace admintool::esqlprep
