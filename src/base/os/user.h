// The password database.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace admintool {

struct UserEntry {
  std::string name;
  std::string home_directory;
};

// Nothing when the user has no entry. Any thread may call it.
std::optional<UserEntry> unix_getpwuid(uid_t uid);

// The login name of the real user.
std::optional<std::string> ut_GetUserName();

}  // namespace admintool
