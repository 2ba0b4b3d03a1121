// The exit codes of the synchronization client that the option handling gives.
#pragma once

namespace admintool::sync {

inline constexpr int kSyncOk = 0;
inline constexpr int kSyncFailed = 1;  // also: contradictory options
inline constexpr int kSyncFileError = 3;
inline constexpr int kSyncNoMemory = 4;

}  // namespace admintool::sync
