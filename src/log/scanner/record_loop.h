// The loop that reads the log one record at a time and hands each to its handler.
#pragma once

#include <string>

#include "log/scanner/scan_state.h"
#include "report/exported.h"

namespace admintool {

// Where a phase stops. Tested after the record, it takes in the record that starts there.
struct Destination {
  enum Test { kBeforeRecord, kAfterRecord };

  a_redo_pos position;
  Test test;
};

// Replays records, through log files and past damage if the scan allows, until the destination or
// some other end. The result is never kScanOk.
short ScanTo(a_readlog_info& scan, Destination destination);

// One trial of forced recovery, from where the stream stands. It gives kScanRecovered after enough
// good records, kScanDone at the end of the file and kScanCorrupt at a bad record.
short RunTrial(a_readlog_info& scan);

// Run a body in an exit frame, and give its result (0 for steps) or the code it left with.
inline short RunPhase(const a_readlog_info& scan, FunctionRef<int()> body) {
  return static_cast<short>(RunGuarded(scan.sinfo.errorrtn, body));
}

inline short RunSteps(const a_readlog_info& scan, FunctionRef<void()> steps) {
  return RunPhase(scan, [&] {
    steps();
    return kScanOk;
  });
}

// A position for a message, where no position has a text of its own.
std::string PositionText(const a_readlog_info& scan, a_redo_pos position);

}  // namespace admintool
