// Absolute forms of a path. On failure errno tells why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/paths/path.h"
#include "base/text/zstring.h"

namespace admintool {

std::optional<std::string> WorkingDirectory();

// The absolute path with "." and ".." folded as text: links are not followed and nothing need
// exist. A final "/" stays. Fails only when the working directory is needed and cannot be read.
std::optional<std::string> SanitizePath(std::string_view path);

// As SanitizePath, but a final "/" goes, and a result that would not fit `size` bytes with its
// terminator fails with ERANGE. An empty path gives the working directory.
std::optional<std::string> _fullpath(std::string_view path, std::size_t size = kMaxPathLength);

// The real path of an existing file, with all links followed.
std::optional<std::string> CanonicalizePath(ZString path);

}  // namespace admintool
