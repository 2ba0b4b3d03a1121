#include "base/version/file_version.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/version/record.h"

namespace admintool {

bool GetORVUnixVer(ZString file, std::int32_t& major, std::int32_t& minor, std::int32_t& patch,
                   std::int32_t& build) {
  tc info;
  if (__Get_dbversion_info(file, info, /*follow_link=*/true) != FOUND_DBVERSION) return false;

  constexpr std::array kLabels = {"VERSION_MAJOR", "VERSION_MINOR", "VERSION_PATCH",
                                  "BUILD_NUMBER"};
  std::array<std::int32_t, kLabels.size()> numbers{};
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    const char* value = __Find_arg(&info, kLabels[i]);
    if (value == nullptr) return false;
    numbers[i] = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
  }
  major = numbers[0];
  minor = numbers[1];
  patch = numbers[2];
  build = numbers[3];
  return true;
}

void QDFileVersion::set(std::int32_t major, std::int32_t minor, std::int32_t patch,
                        std::int32_t build) {
  _major = major;
  _minor = minor;
  _patch = patch;
  _build = build;
}

bool QDFileVersion::set(ZString text) {
  QDFileVersion read;
  const int count = std::sscanf(text.c_str(), "%i.%i.%i.%i", &read._major, &read._minor,
                                &read._patch, &read._build);
  if (count != 4) return false;
  *this = read;
  return true;
}

bool QDFileVersion::set_from_file(ZString filename) {
  return GetORVUnixVer(filename, _major, _minor, _patch, _build);
}

std::string QDFileVersion::as_string() const {
  constexpr std::size_t kMaxLength = 31;
  const std::string text = std::to_string(_major) + '.' + std::to_string(_minor) + '.' +
                           std::to_string(_patch) + '.' + std::to_string(_build);
  return text.substr(0, kMaxLength);
}

}  // namespace admintool
