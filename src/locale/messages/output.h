// The one road from a message to a caller's callback:
//
//   MessageByID(errorrtn, msg::kCannotOpenFile, name, reason);
//   Message(msgrtn, "%1", finished_text);
//
// Any thread may send. Callbacks run one at a time, under a process-wide lock. Each function
// returns the callback's result; a null callback receives nothing and gives 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/types.h"
#include "locale/messages/argument.h"

namespace admintool {

class UTLangStringBase;

// Formats a text of any length (see format.h) and hands it to the callback. A null format is passed
// on as a null text, which ends a progress display. Without memory for the text, the callback
// receives the format itself and the result is 0.
short DoMessage(MSG_CALLBACK callback, const char* format, MessageArgs args);

template <typename... Args>
short Message(MSG_CALLBACK callback, const char* format, const Args&... args) {
  return DoMessage(callback, format, PackArgs(args...));
}

// The same for a text that has no number, whatever SetLastMessageId was told.
short MessageArgList(MSG_CALLBACK callback, const char* format, MessageArgs args);

// Sends a message of OSLangString in at most 255 bytes: long names and other inserted texts are
// shortened first (fitted_args.h). An unknown number gives an empty text.
short VMessageByID(MSG_CALLBACK callback, uint32_t id, MessageArgs args);

template <typename... Args>
short MessageByID(MSG_CALLBACK callback, uint32_t id, const Args&... args) {
  return VMessageByID(callback, id, PackArgs(args...));
}

// Sends a message of `strings` with its arguments uncut. An unknown number gives a null text.
short VMessageByID(const UTLangStringBase& strings, MSG_CALLBACK callback, uint32_t id,
                   MessageArgs args);

template <typename... Args>
short MessageByID(const UTLangStringBase& strings, MSG_CALLBACK callback, uint32_t id,
                  const Args&... args) {
  return VMessageByID(strings, callback, id, PackArgs(args...));
}

// The number of the message that this thread is sending, for its callback to read. It goes back to
// 0 when the message has been delivered.
uint32_t GetLastMessageId();
void SetLastMessageId(uint32_t id);

// Whether a callback may itself send messages. Where it may not, they are refused with result 0.
void SetAllowRecursiveMessages(bool allow);

// Releases the formatting buffer; the next message allocates another.
void FreeMessageMem();

}  // namespace admintool
