// The exit codes of the synchronization client.
#pragma once

#include <cstdint>

#include "messages/sync.h"

namespace admintool::sync {

inline constexpr int kSyncOk = 0;
inline constexpr int kSyncFailed = 1;  // also: contradictory options
inline constexpr int kSyncFileError = 3;
inline constexpr int kSyncNoMemory = 4;
inline constexpr int kSyncStopped = 5;  // the host asked to stop

// The text that the end of a run shows for its exit code.
inline uint32_t FinalProgressText(int code) {
  if (code == kSyncOk) return msg::kSyncCompleted;
  return code == kSyncStopped ? msg::kSyncStopped : msg::kSyncFailed;
}

}  // namespace admintool::sync
