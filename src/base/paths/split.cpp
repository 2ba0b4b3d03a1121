#include "base/paths/split.h"

#include "base/paths/path.h"
#include "base/text/bounded.h"

namespace admintool {
namespace {

bool CopyIfWanted(std::span<char> buffer, std::string_view part) {
  return buffer.empty() || ut_strcpy(buffer.data(), buffer.size(), part);
}

}  // namespace

PathParts ut_splitpath2(std::string_view path) {
  const CharStepper& chars = OsCharStepper();
  const std::string_view name = FindFilename(chars, path);
  const std::size_t dot = FindExtensionSeparator(chars, name).value_or(name.size());
  return {
      .dir = path.substr(0, path.size() - name.size()),
      .fname = name.substr(0, dot),
      .ext = name.substr(dot),
  };
}

bool ut_splitpath(std::string_view path, std::span<char> drive, std::span<char> dir,
                  std::span<char> fname, std::span<char> ext) {
  const PathParts parts = ut_splitpath2(path);
  bool fitted = CopyIfWanted(drive, parts.drive);
  fitted &= CopyIfWanted(dir, parts.dir);
  fitted &= CopyIfWanted(fname, parts.fname);
  fitted &= CopyIfWanted(ext, parts.ext);
  return fitted;
}

std::string ut_makepath(const PathParts& parts, char dir_sep) {
  std::string path;
  if (!parts.dir.empty()) {
    path = AppendPathSeparator(OsCharStepper(), parts.dir);
    path.back() = dir_sep;
  }
  path += parts.fname;
  if (!parts.ext.empty() && !parts.ext.starts_with('.')) path += '.';
  path += parts.ext;
  return path;
}

bool ut_makepath(std::span<char> path, const PathParts& parts, char dir_sep) {
  return ut_strcpy(path.data(), path.size(), ut_makepath(parts, dir_sep));
}

}  // namespace admintool
