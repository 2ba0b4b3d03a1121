// The program's channels to its user. Errors go to standard error and the rest to standard output,
// unless in quiet mode; all but status lines is also appended to the output file. For one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"

namespace admintool::dsnadmin {

MSG_CALLBACK get_callback_msg();
MSG_CALLBACK get_callback_usage();
MSG_CALLBACK get_callback_error();
// Each text overwrites the last, and a null one clears it. Only a terminal shows them.
MSG_CALLBACK get_callback_status();
// Asks until it understands the answer, and returns 1 for yes. Quiet mode and the end of the input
// mean no.
MSG_CALLBACK get_callback_confirm();

void SetQuietMode(bool quiet);

// Closes the output file that was open. On failure errno tells why.
bool OpenOutputFile(const std::string& name);
void CloseOutputFile();

// Writes bytes as they are, without a line end.
void OutputByteStrm(std::string_view bytes);

// Whether anything failed to reach standard output or the output file.
bool OutputWasLost();

enum Response { RESPONSE_NO = 0, RESPONSE_YES = 1, RESPONSE_QUIT = 2, RESPONSE_INVALID = 3 };

// Compare an answer, without the white space around it, with the words of the user's language.
Response GetCharModeYesNoResponse(std::string_view answer);
Response GetCharModeQuitResponse(std::string_view answer);

// Short forms for sending a finished text, a message, an error and a question.

inline void SayText(std::string_view text) { Message(get_callback_msg(), "%1", text); }

template <typename... Args>
void Say(uint32_t id, const Args&... args) {
  MessageByID(OSLangString, get_callback_msg(), id, args...);
}

template <typename... Args>
void SayError(uint32_t id, const Args&... args) {
  MessageByID(OSLangString, get_callback_error(), id, args...);
}

template <typename... Args>
bool Ask(uint32_t id, const Args&... args) {
  return MessageByID(OSLangString, get_callback_confirm(), id, args...) != 0;
}

}  // namespace admintool::dsnadmin
