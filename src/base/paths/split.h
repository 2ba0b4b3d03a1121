// A path as drive, directory, file name and extension, in the operating system's character set.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace admintool {

// Put end to end, the parts are the path. A missing part is empty.
struct PathParts {
  std::string_view drive;  // always empty on this platform
  std::string_view dir;    // up to and including the last "/"
  std::string_view fname;  // empty for ".profile", which is all extension
  std::string_view ext;    // from the last "." of the remainder on

  bool operator==(const PathParts&) const = default;
};

// The parts are views of `path`.
PathParts ut_splitpath2(std::string_view path);

// Copies each part into its buffer, cut and terminated; an empty span skips the part. True when
// every part asked for fitted.
bool ut_splitpath(std::string_view path, std::span<char> drive, std::span<char> dir,
                  std::span<char> fname, std::span<char> ext);

// Joins the parts, supplying a "." that the extension lacks. A directory that is not empty ends in
// `dir_sep` ("/" by default), which takes the place of its own final "/".
[[nodiscard]] std::string ut_makepath(const PathParts& parts, char dir_sep = '/');

// The same into a buffer, cut and terminated. True when everything fitted.
bool ut_makepath(std::span<char> path, const PathParts& parts, char dir_sep = '/');

}  // namespace admintool
