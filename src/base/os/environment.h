#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/text/zstring.h"

namespace admintool {

// The `size` with which directories and file names are taken from the environment.
inline constexpr std::size_t kEnvironmentPathSize = 150;

// The variable's value, cut to what a buffer of `size` bytes holds beside its terminator; nothing
// when the variable is not set.
std::optional<std::string> ut_getenv(ZString name, std::size_t size);

// The whole value, valid until the environment changes; null when the variable is not set.
const char* ut_getenv2(ZString name);

}  // namespace admintool
