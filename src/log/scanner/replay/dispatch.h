// The table of the log's operations.
#pragma once

#include "log/scanner/scan_state.h"

namespace admintool {

// Replays the record whose header has just been read.
void RedoOperation(a_readlog_info& scan, RedoOp op);

// For the trace and for reports of damage.
const char* OperationName(RedoOp op);

}  // namespace admintool
