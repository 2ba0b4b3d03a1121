// Carries out a request.
#pragma once

#include <string>

#include "dsnadmin/request.h"

namespace admintool::dsnadmin {

// The user's data-source file or, if there is none, where it would be.
std::string FindDataSourceFile(bool search);

ExitStatus ProcessCmd(const Request& request);

}  // namespace admintool::dsnadmin
