#include "base/paths/search.h"

#include <cerrno>

#include "base/files/file_utils.h"
#include "base/os/environment.h"
#include "base/paths/absolute.h"
#include "base/paths/path.h"
#include "base/text/split.h"

namespace admintool {

std::vector<std::string> PathsAlongVariable(std::string_view name, ZString env_var,
                                            std::size_t max_length) {
  const char* value = ut_getenv2(env_var);
  std::string list = value != nullptr ? value : "";
  std::erase(list, '"');

  std::vector<std::string> paths;
  for (const std::string_view directory : SplitItems(list, ':')) {
    std::string path = JoinPath(SingleByteStepper(), directory, name);
    if (path.size() <= max_length) paths.push_back(std::move(path));
  }
  return paths;
}

std::string InWorkingDirectory(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('.')) return std::string(name);
  const auto directory = WorkingDirectory();
  return directory ? JoinPath(SingleByteStepper(), *directory, name) : std::string(name);
}

std::string _searchenv(const std::string& name, ZString env_var) {
  constexpr std::size_t kLongestResult = kMaxPathLength - 1;
  const int errno_on_entry = errno;
  const auto found = [&](std::string path) {
    errno = errno_on_entry;
    return path;
  };

  if (PathExists(name)) {
    std::string path = InWorkingDirectory(name);
    // Cutting a longer path would name some other file; the name alone is as good.
    return found(path.size() <= kLongestResult ? path : name);
  }
  for (std::string& path : PathsAlongVariable(name, env_var, kLongestResult)) {
    if (PathExists(path)) return found(std::move(path));
  }
  return {};
}

}  // namespace admintool
