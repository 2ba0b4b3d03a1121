// Looking for a file along a list of directories such as PATH.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/zstring.h"

namespace admintool {

// `name` in each directory listed by the environment variable, in order. Double quotes in the list
// are dropped, and paths longer than `max_length` are left out.
std::vector<std::string> PathsAlongVariable(std::string_view name, ZString env_var,
                                            std::size_t max_length);

// `name` behind the working directory; unchanged when it begins with "/" or "." or when the
// working directory cannot be read.
std::string InWorkingDirectory(std::string_view name);

// InWorkingDirectory(name) when `name` exists, else the first of PathsAlongVariable that exists,
// else an empty text. A successful search leaves errno alone.
std::string _searchenv(const std::string& name, ZString env_var);

}  // namespace admintool
