// The older form of a message, for links that carry nothing but "!" to "~".
#pragma once

#include <admintool/message_link.h>

#include <string>
#include <string_view>

namespace admintool {

inline constexpr size_t kPrintableSumSize = 4;

// Appends the substitution of the bytes. Texts substituted one by one may be joined.
void AppendPrintable(std::string_view plain, std::string& printable);

// The check sum; that of joined texts is the sum of theirs.
uint16_t PrintableSum(std::string_view plain);

// Recovers header and body, whatever text stands in front. MSG_TOO_LONG when they reach `limit`.
MSGRET ReadPrintableForm(std::string_view stored, size_t limit, std::string& message);

}  // namespace admintool
