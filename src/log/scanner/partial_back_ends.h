// Back-ends that pass only some operations on to the application's.
#pragma once

#include <memory>

#include "log/scanner/log_interface.h"

namespace admintool {

// With a table or publication filter, the rows without the bounds of their transactions. Otherwise,
// for reciprocal output, the rows and those bounds. Null when the scan needs the whole back-end.
std::unique_ptr<a_log_interface> MakePartialBackEnd(const a_scan_log& sinfo);

}  // namespace admintool
