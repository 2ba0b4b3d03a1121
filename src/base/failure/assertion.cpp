#include "base/failure/assertion.h"

#include <cstdarg>
#include <initializer_list>
#include <string_view>

#include "base/failure/debugger.h"
#include "base/files/posix_io.h"
#include "base/text/ascii.h"
#include "base/text/bounded.h"

namespace admintool {
namespace {

constexpr size_t kReportSize = 256;

// Neither allocates nor uses stdio: either may be what is broken.
void WriteError(std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces)
    _posix_write(STDERR_FILENO, piece.data(), piece.size());
}

char ReadReply() {
  constexpr std::string_view kSkipped = " \n\r\t";
  char reply = 0;
  do {
    if (_posix_read(STDIN_FILENO, &reply, 1) != 1) return 'N';
  } while (kSkipped.find(reply) != std::string_view::npos);
  return AsciiToUpper(reply);
}

// One of Yes, No, Break and Quiet.
char Ask(const char* text, const char* title) {
  constexpr std::string_view kReplies = "YNBQ";
  while (true) {
    WriteError({"*** ", title, " ***\n", text, " [Y|N|B] "});
    const char reply = ReadReply();
    if (kReplies.find(reply) != std::string_view::npos) {
      WriteError({{&reply, 1}, "\n"});
      return reply;
    }
    WriteError({"Huh? Please try again; answer one of Y or N ...\n"});
  }
}

void ShowOnTerminal(const char* text, const char* title, bool ask, bool& answer) {
  static bool silenced = false;
  if (silenced) {
    answer = false;
  } else if (ask) {
    const char reply = Ask(text, title);
    silenced = reply == 'Q';
    answer = reply == 'Y';
  } else {
    WriteError({"*** ", title, " ***\n", text, "\n\n"});
    answer = true;
  }
}

AssertMessageFn message_function = ShowOnTerminal;

}  // namespace

void UT_AssertStrFn(const char* format, const char* file, int line, ...) {
  char text[kReportSize];
  qdc_buf_t report(text, sizeof text);
  if (format != nullptr && *format != '\0') {
    va_list arguments;
    va_start(arguments, line);
    report.bvprintf(format, arguments);
    va_end(arguments);
    report.bappend('\n');
  }
  report.bprintf("File '%s' at line #%d\nAborting execution...", file, line);

  if (ut_enter_debugger(text)) return;
  bool answer = false;
  ut_assert_message(text, "Assertion Failure", false, answer);
  std::abort();
}

void UT_AssertSetMessageFn(AssertMessageFn function) {
  message_function = function != nullptr ? function : ShowOnTerminal;
}

void ut_assert_message(const char* text, const char* title, bool ask, bool& answer) {
  message_function(text, title, ask, answer);
}

}  // namespace admintool
