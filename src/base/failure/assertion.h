// Assertions guard the program's own invariants, in every build. They are never for bad input.
#pragma once

#include <cstdlib>

namespace admintool {

// Shows a text under a title. With `ask` it puts a yes/no question; `answer` gets the reply.
using AssertMessageFn = void (*)(const char* text, const char* title, bool ask, bool& answer);

// Reports a failed assertion and aborts. Returns only when an attached debugger took the trap.
[[gnu::format(printf, 1, 4)]] void UT_AssertStrFn(const char* format, const char* file, int line,
                                                  ...);

// Replaces the message function; null restores the built-in one, which writes to standard error
// and reads answers from standard input. Not synchronised: set it before starting threads.
void UT_AssertSetMessageFn(AssertMessageFn function);

// Calls the current message function.
void ut_assert_message(const char* text, const char* title, bool ask, bool& answer);

}  // namespace admintool

// Code after the assertion may rely on the condition: the process ends even under a debugger.
#define UT_ASSERT(condition)  \
  ((condition)                \
       ? static_cast<void>(0) \
       : (::admintool::UT_AssertStrFn("%s", __FILE_NAME__, __LINE__, #condition), std::abort()))
