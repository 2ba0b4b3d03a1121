// The library's passwords. Each comes from an environment variable, or else has its default.
#pragma once

#include <string>

namespace admintool {

// Of the utility database of a server that the library starts: VQ_UTILITY_PASSWORD.
std::string UtilityPassword();

// Of the DBA of a database that is created without one: VQ_DEFAULT_DBA_PASSWORD, which the server
// reads too.
std::string ReloadPassword();

}  // namespace admintool
