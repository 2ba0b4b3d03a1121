// Starts a server process from a start line, which no shell ever sees.
#pragma once

#include <string>

#include "base/files/unique_fd.h"
#include "dbclient/common.h"

namespace dbclient {

// The name that the line gives its server with -n; empty if it gives none.
std::string ServerNameIn(const std::string& start_line);

// Returns a socket whose other end the new server has. An empty line starts the default server.
Result<admintool::UniqueFd> LaunchServer(const std::string& start_line);

}  // namespace dbclient
