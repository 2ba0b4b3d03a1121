// Picks out the lines of an argument file that are meant for one tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool {

// The lines of `text` that "#if", "#elif" and "#else" leave to `toolname`, without comments, each
// followed by `separator`; cut to `max_length`. Nothing if a condition is malformed or the blocks
// do not pair.
std::optional<std::string> tool_scan(std::string_view text, std::string_view toolname,
                                     char separator, size_t max_length = std::string::npos);

}  // namespace admintool
