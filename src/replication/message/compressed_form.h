// The usual form of a message: its header, two check words and the deflated body.
#pragma once

#include <admintool/message_link.h>

#include <string>
#include <string_view>

#include "replication/message/format.h"

namespace admintool {

inline constexpr size_t kCompressedPrefixSize = kMessageHeaderSize + 2 * sizeof(uint32_t);

// Makes the stored message, less its header. False when the deflated body exceeds `limit`.
bool CompressBody(std::string_view body, int level, size_t limit, std::string& stored);

// Puts in a recipient's header, in place of any earlier one.
void StampHeader(std::string_view header, std::string& stored);

// Recovers header and body, which together may have `limit` bytes.
MSGRET ReadCompressedForm(std::string_view stored, size_t limit, std::string& message);

}  // namespace admintool
