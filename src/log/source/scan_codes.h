// The ways in which a phase of a log scan ends.
#pragma once

#include "base/failure/exit_frame.h"

namespace admintool {

inline constexpr short kScanOk = 0;
inline constexpr short kScanFailed = 1;
inline constexpr short kScanCorrupt = 2;
inline constexpr short kScanOutputFailed = 3;
inline constexpr short kScanNoMemory = kOutOfMemoryStatus;
inline constexpr short kScanScriptVersionChanged = 246;
// The synchronization back-end ends the upload before a table's new definition.
inline constexpr short kScanTableRedefined = 245;
inline constexpr short kScanBadPosition = 247;   // no such start, or a stop inside a record
inline constexpr short kScanSegmentEnded = 249;  // the synchronization back-end has enough
inline constexpr short kScanRecovered = 250;     // forced recovery found enough good records
inline constexpr short kScanNextLog = 251;
inline constexpr short kScanDestinationReached = 252;
inline constexpr short kScanDone = 253;  // the end of a single log file, or a match
inline constexpr short kScanEndOfLog = -100;
inline constexpr short kScanStopped = -101;       // by the yield callback
inline constexpr short kScanLogTruncated = -102;  // or backed up; the scan must be opened again
inline constexpr short kScanLogRenamed = -103;    // likewise

// Ends the running phase with the code. The scanner calls back-ends only inside an exit frame, so
// there this does not return; outside any frame it does nothing and gives 0.
inline int _log_suicide(int code) {
  if (spawned()) suicide(code);
  return 0;
}

}  // namespace admintool
