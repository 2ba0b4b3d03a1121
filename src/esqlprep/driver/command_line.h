#pragma once

#include <optional>
#include <span>
#include <string>

#include "esqlprep/settings.h"

namespace admintool::esqlprep {

// `arguments` are those behind the program's name. Nothing if they are not valid.
std::optional<Settings> ParseCommandLine(std::span<const char* const> arguments);

// Both end with a line end.
std::string Banner();
std::string Usage();

}  // namespace admintool::esqlprep
