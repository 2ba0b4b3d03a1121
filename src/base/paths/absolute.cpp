#include "base/paths/absolute.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace admintool {
namespace {

std::optional<std::string> FromRoot(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  auto joined = WorkingDirectory();
  if (joined) joined->append("/").append(path);
  return joined;
}

// Folds "." and ".." and drops every "/" that is not needed.
std::string Fold(std::string_view absolute_path) {
  std::string folded;
  for (std::size_t start = 0; start < absolute_path.size();) {
    const std::size_t end = std::min(absolute_path.find('/', start), absolute_path.size());
    const std::string_view component = absolute_path.substr(start, end - start);
    if (component == "..") {
      if (!folded.empty()) folded.erase(folded.rfind('/'));
    } else if (!component.empty() && component != ".") {
      folded.append("/").append(component);
    }
    start = end + 1;
  }
  return folded.empty() ? "/" : folded;
}

}  // namespace

std::optional<std::string> WorkingDirectory() {
  std::array<char, kMaxPathLength + 1> directory;
  if (::getcwd(directory.data(), directory.size()) == nullptr) return std::nullopt;
  return directory.data();
}

std::optional<std::string> SanitizePath(std::string_view path) {
  const auto joined = FromRoot(path);
  if (!joined) return std::nullopt;
  std::string folded = Fold(*joined);
  if (path.ends_with('/') && !folded.ends_with('/')) folded += '/';
  return folded;
}

std::optional<std::string> _fullpath(std::string_view path, std::size_t size) {
  const auto joined = FromRoot(path);
  if (!joined) return std::nullopt;
  std::string folded = Fold(*joined);
  if (joined->size() >= kMaxPathLength || folded.size() >= size) {
    errno = ERANGE;
    return std::nullopt;
  }
  return folded;
}

std::optional<std::string> CanonicalizePath(ZString path) {
  std::array<char, PATH_MAX> resolved;
  if (::realpath(path.c_str(), resolved.data()) == nullptr) return std::nullopt;
  return resolved.data();
}

}  // namespace admintool
