// Taking path texts apart and editing them; nothing here touches the file system.
//
// `chars` (usually a collation) says where characters begin, so that the trail byte of a multibyte
// character is never taken for a "/" or a ".". Positions and views refer to the caller's text. The
// editing functions leave their argument alone and return the new path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/char_stepper.h"

namespace admintool {

// The longest path that the tools handle, without its terminator.
inline constexpr std::size_t kMaxPathLength = 4096;

// Whose separators a path may hold. Any other value has none.
enum class PathPlatform {
  kNative = 0,  // "/"
  kUnix = 1,    // "/"
  kAny = 2,     // "/", ":" and "\"
};

std::optional<std::size_t> FindLastPathSeparator(const CharStepper& chars, std::string_view path,
                                                 PathPlatform platform = PathPlatform::kNative);
std::optional<std::size_t> FindNextPathSeparator(const CharStepper& chars, std::string_view path,
                                                 PathPlatform platform = PathPlatform::kNative);
std::optional<std::size_t> FindNextUNCSeparator(const CharStepper& chars, std::string_view path);

// What follows the last separator; the whole path when it has none.
std::string_view FindFilename(const CharStepper& chars, std::string_view path,
                              PathPlatform platform = PathPlatform::kNative);

// The last "." of the file name. That of a directory does not count.
std::optional<std::size_t> FindExtensionSeparator(const CharStepper& chars, std::string_view path);

// Whether a relative path never climbs above the directory it starts from.
bool IsRelativeToParent(const CharStepper& chars, std::string_view relpath);

// Whether the path begins with "/" and is more than that.
bool IsFullyQualifiedPathname(std::string_view path);

// The path with exactly the "/" it needs at its end. An empty path gives "/".
[[nodiscard]] std::string AppendPathSeparator(const CharStepper& chars, std::string_view path);

// AppendPathSeparator of `directory`, then `name`.
[[nodiscard]] std::string JoinPath(const CharStepper& chars, std::string_view directory,
                                   std::string_view name);

// The path up to and including its last "/"; empty when it has none.
[[nodiscard]] std::string RemoveFilename(const CharStepper& chars, std::string_view path);

[[nodiscard]] std::string GetFilename(const CharStepper& chars, std::string_view path);
[[nodiscard]] std::string GetFilenameNoExtension(const CharStepper& chars, std::string_view path);

// `extension` may come with or without its "."; std::nullopt only removes the old one.
[[nodiscard]] std::string ReplaceExtension(const CharStepper& chars, std::string_view path,
                                           std::optional<std::string_view> extension);

// As ReplaceExtension, but a path that has an extension keeps it.
[[nodiscard]] std::string AppendExtension(const CharStepper& chars, std::string_view path,
                                          std::optional<std::string_view> extension);

// Drops a final "/", unless it is the only one in the path.
[[nodiscard]] std::string RemoveTrailingSlash(const CharStepper& chars, std::string_view path);

// A backslash is an ordinary character on this platform, so nothing changes.
[[nodiscard]] inline std::string RemoveTrailingBackslash(const CharStepper& /*chars*/,
                                                         std::string_view path) {
  return std::string(path);
}

}  // namespace admintool
