// The log scanner: reads a transaction log record by record, rebuilds each connection's
// transactions and has a back-end deliver them whole, in the order in which they ended.
//
// An application calls DBScanLogInit, DBScanLogSetStart, DBScanLogPoll as often as it likes, and
// DBScanLogFini, all on one thread. Results are the codes of scan_codes.h; after a failure the scan
// must still be finished.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "log/source/scan_codes.h"
#include "log/source/scan_log.h"

namespace admintool {

class VAdmin;
class VStore;
struct a_readlog_info;

// A scan that is dropped without DBScanLogFini frees what it holds but tells its back-end nothing.
struct ScanDeleter {
  void operator()(a_readlog_info* scan) const;
};
using ScanHandle = std::unique_ptr<a_readlog_info, ScanDeleter>;

// Opens the log and starts the back-end. The scan keeps its own copy of the description. Null on
// failure; `rc` is always set.
ScanHandle DBScanLogInit(a_scan_log& sinfo, short& rc);

// Finds the log that holds `start`, and in it the checkpoint from which the transactions open at
// `start` can be rebuilt. No position becomes 0, which is the beginning.
short DBScanLogSetStart(a_readlog_info& scan, a_redo_pos& start);

// Moves to `start`, discarding what ends before it, and then delivers up to `stop`. A start of 0 is
// where the scan stands. A `msgid` above 0 is shown with the start position.
short DBScanLogPoll(a_readlog_info& scan, uint32_t msgid, a_redo_pos start = 0,
                    a_redo_pos stop = kNoRedoPos);

// These have the back-end flush and rebind its tables. They give `rc`, or a failure of their own.
short DBScanLogSetStop(a_readlog_info& scan, short rc);
short DBScanLogReset(a_readlog_info* scan, short rc);

// Ends the open transactions and the scan. Gives 0 for every `rc` that is a normal end.
short DBScanLogFini(ScanHandle scan, short rc, bool cur_pos_valid);

// Non-zero when the server refused. A scan of files records nothing.
unsigned DBScanLogSetTrunc(a_readlog_info& scan, TruncationKind type, a_redo_pos trunc);

// The position up to which log transfer has sent. Setting it also tells the server, and gives
// non-zero when that refused.
a_redo_pos DBScanLogGetSentPos(const a_readlog_info& scan);
unsigned DBScanLogSetSentPos(a_readlog_info& scan, a_redo_pos pos);

// Reads "start,stop", where either may be empty, and reports the range through the callback. A
// missing start is 0 and a missing stop is no position.
void DBSetScanRange(MSG_CALLBACK msgrtn, std::string_view text, a_redo_pos& start,
                    a_redo_pos& stop);

ScanSettings& DBScanLogSettings(a_readlog_info& scan);

// Has the scan create its stores with the application's administrator, which must outlive it.
// Called right after DBScanLogInit.
void DBScanLogUseAdmin(a_readlog_info& scan, VAdmin& vadmin);

// The store of the connection of the last record, or null.
VStore* DBScanLogActiveStore(a_readlog_info& scan);

}  // namespace admintool
