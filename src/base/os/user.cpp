#include "base/os/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace admintool {

std::optional<UserEntry> unix_getpwuid(uid_t uid) {
  constexpr std::size_t kFirstAreaSize = 300;
  constexpr std::size_t kLargestAreaSize = 1 << 20;

  for (std::vector<char> area(kFirstAreaSize); area.size() <= kLargestAreaSize;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, area.data(), area.size(), &found);
    if (found != nullptr) return UserEntry{entry.pw_name, entry.pw_dir};
    if (error == ERANGE) {
      area.resize(2 * area.size());
    } else if (error != EINTR) {
      break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ut_GetUserName() {
  if (const auto user = unix_getpwuid(::getuid())) return user->name;
  return std::nullopt;
}

}  // namespace admintool
