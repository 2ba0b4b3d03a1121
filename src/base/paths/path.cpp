#include "base/paths/path.h"

namespace admintool {
namespace {

std::string_view Separators(PathPlatform platform) {
  switch (platform) {
    case PathPlatform::kNative:
    case PathPlatform::kUnix:
      return "/";
    case PathPlatform::kAny:
      return "/:\\";
  }
  return {};
}

// The first single-byte character out of `wanted` at or after `from`, where a character begins.
std::optional<std::size_t> FindFirst(const CharStepper& chars, std::string_view text,
                                     std::string_view wanted, std::size_t from = 0) {
  for (std::size_t at = from; at < text.size();) {
    const std::size_t length = chars.CharLength(text.substr(at));
    if (length == 1 && wanted.find(text[at]) != std::string_view::npos) return at;
    at += length;
  }
  return std::nullopt;
}

// Multibyte text can only be read forwards.
std::optional<std::size_t> FindLast(const CharStepper& chars, std::string_view text,
                                    std::string_view wanted, std::size_t from = 0) {
  std::optional<std::size_t> last;
  while (const auto next = FindFirst(chars, text, wanted, last ? *last + 1 : from)) last = next;
  return last;
}

std::size_t FilenameStart(const CharStepper& chars, std::string_view path,
                          PathPlatform platform = PathPlatform::kNative) {
  const auto separator = FindLastPathSeparator(chars, path, platform);
  return separator ? *separator + 1 : 0;
}

bool EndsWithSeparator(const CharStepper& chars, std::string_view path) {
  return !path.empty() && FilenameStart(chars, path) == path.size();
}

}  // namespace

std::optional<std::size_t> FindLastPathSeparator(const CharStepper& chars, std::string_view path,
                                                 PathPlatform platform) {
  return FindLast(chars, path, Separators(platform));
}

std::optional<std::size_t> FindNextPathSeparator(const CharStepper& chars, std::string_view path,
                                                 PathPlatform platform) {
  return FindFirst(chars, path, Separators(platform));
}

std::optional<std::size_t> FindNextUNCSeparator(const CharStepper& chars, std::string_view path) {
  return FindFirst(chars, path, "/");
}

std::string_view FindFilename(const CharStepper& chars, std::string_view path,
                              PathPlatform platform) {
  return path.substr(FilenameStart(chars, path, platform));
}

std::optional<std::size_t> FindExtensionSeparator(const CharStepper& chars, std::string_view path) {
  return FindLast(chars, path, ".", FilenameStart(chars, path));
}

bool IsRelativeToParent(const CharStepper& chars, std::string_view relpath) {
  std::size_t depth = 0;
  for (std::size_t start = 0; start < relpath.size();) {
    const std::size_t end = FindFirst(chars, relpath, "/", start).value_or(relpath.size());
    const std::string_view component = relpath.substr(start, end - start);
    if (component == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

bool IsFullyQualifiedPathname(std::string_view path) {
  return path.size() > 1 && path.front() == '/';
}

std::string AppendPathSeparator(const CharStepper& chars, std::string_view path) {
  std::string result(path);
  if (!EndsWithSeparator(chars, path)) result += '/';
  return result;
}

std::string JoinPath(const CharStepper& chars, std::string_view directory, std::string_view name) {
  std::string path = AppendPathSeparator(chars, directory);
  path += name;
  return path;
}

std::string RemoveFilename(const CharStepper& chars, std::string_view path) {
  return std::string(path.substr(0, FilenameStart(chars, path)));
}

std::string GetFilename(const CharStepper& chars, std::string_view path) {
  return std::string(FindFilename(chars, path));
}

std::string GetFilenameNoExtension(const CharStepper& chars, std::string_view path) {
  return ReplaceExtension(chars, FindFilename(chars, path), std::nullopt);
}

std::string ReplaceExtension(const CharStepper& chars, std::string_view path,
                             std::optional<std::string_view> extension) {
  std::string result(path.substr(0, FindExtensionSeparator(chars, path).value_or(path.size())));
  if (extension) {
    if (!extension->starts_with('.')) result += '.';
    result += *extension;
  }
  return result;
}

std::string AppendExtension(const CharStepper& chars, std::string_view path,
                            std::optional<std::string_view> extension) {
  if (FindExtensionSeparator(chars, path)) return std::string(path);
  return ReplaceExtension(chars, path, extension);
}

std::string RemoveTrailingSlash(const CharStepper& chars, std::string_view path) {
  if (EndsWithSeparator(chars, path) && FindNextPathSeparator(chars, path) != path.size() - 1) {
    path.remove_suffix(1);
  }
  return std::string(path);
}

}  // namespace admintool
