// The debugging trace: a line for each record, and a dump of its first bytes.
#pragma once

#include "log/scanner/scan_state.h"

namespace admintool {

void TraceHeading(const a_readlog_info& scan);

// Of the record that has just been read.
void TraceRecord(const a_readlog_info& scan, const ReplayedRecord& record);

}  // namespace admintool
