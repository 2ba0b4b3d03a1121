// Forced recovery: carrying on behind a damaged stretch of log.
#pragma once

namespace admintool {

struct a_readlog_info;

// After the record at `op_pos` has failed, searches byte by byte for a position from which enough
// records read cleanly, and reports the damage. Gives kScanRecovered with the stream at that
// position, or at the end of the log's data if there is none; any other code ends the scan.
short ForceRecovery(a_readlog_info& scan);

}  // namespace admintool
