// Passwords are kept only as salted hashes, in the form "pbkdf2-sha256$rounds$salt$hash".
#pragma once

#include <string>
#include <string_view>

#include "dbserver/types/status.h"

namespace dbserver {

Result<std::string> HashPassword(std::string_view password);

bool IsPasswordHash(std::string_view hash);

// False for what is no hash, after just as much work: the time taken does not tell who exists.
bool PasswordMatches(std::string_view password, std::string_view hash);

}  // namespace dbserver
