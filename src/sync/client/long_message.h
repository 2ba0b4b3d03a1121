// Long texts in the output of the synchronization client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace admintool::sync {

// Reports `text` as informational messages numbered `errid`, in lines of at most 255 characters
// that each start with `indent` spaces; with `hide` every character of the text shows as '*'.
void LogLongMessage(size_t indent, std::string_view text, bool hide, uint32_t errid);

}  // namespace admintool::sync
