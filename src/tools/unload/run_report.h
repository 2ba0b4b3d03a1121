#pragma once

#include <string_view>

#include "base/files/unique_fd.h"
#include "base/types.h"

namespace admintool {
struct a_cursor_state;
}

namespace admintool::unload {

struct an_unload_info;

// "vqunload_output.txt" in the current directory, for what is too long for a message. It is made
// only when there is something to say.
class RunReport {
 public:
  explicit RunReport(MSG_CALLBACK errorrtn) : errorrtn_(errorrtn) {}

  // Opens the file anew, unless it is open. A failure is reported.
  bool CreateOutputFile();
  bool is_open() const { return static_cast<bool>(file_); }

  // Does nothing while the file is not open.
  void WriteLine(std::string_view text);

  void Close();
  // Closes the file if it is open, and then tells the user to read it.
  void CloseAndMention();

 private:
  void ReportWriteFailure() const;

  MSG_CALLBACK errorrtn_;
  UniqueFd file_;
};

// The bits of the two kinds of message add up.
enum an_output_kind {
  OUTPUT_NO_MSGS = 0,
  OUTPUT_WARNINGS_ONLY = 1,
  OUTPUT_ERRORS_ONLY = 2,
  OUTPUT_WARNINGS_AND_ERRORS = 3,
};

inline bool HasErrors(an_output_kind kind) { return (kind & OUTPUT_ERRORS_ONLY) != 0; }

// Copies one of the server's message tables into the report, which stays open, and shows the lines
// that are marked for the user.
an_output_kind OutputMsgs(an_unload_info& ui, a_cursor_state& cs, const char* query);

}  // namespace admintool::unload
