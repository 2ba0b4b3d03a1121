// From the arguments to a request. Whatever is wrong with them is reported here.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "config/arguments/argument_files.h"
#include "dsnadmin/request.h"

namespace admintool::dsnadmin {

// Expands the "@" arguments. In all three functions the first argument is the program's name.
std::optional<Arguments> PreProcessParms(std::span<const std::string> arguments);

// Nothing if there is no operation to carry out. Quiet mode takes effect where -q stands.
std::optional<Request> ProcessParms(std::span<const std::string> arguments);

// Whether arguments that ProcessParms refused were a request for help.
bool UsageRequested(std::span<const std::string> arguments);

}  // namespace admintool::dsnadmin
