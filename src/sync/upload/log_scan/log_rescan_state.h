// Where the log scan of the synchronization client stands with a rescan; the hooks report
// LRESCAN_IN_PROGRESS as "log scan retry".
#pragma once

#include <cstdint>

namespace admintool::sync {

enum LogRescanState : uint8_t {
  LRESCAN_NONE = 0,
  LRESCAN_REQUIRED = 1,
  LRESCAN_IN_PROGRESS = 2,
};

// The bytes of discarded log after which a hovering client scans the log again, by default.
inline constexpr uint32_t kDefaultRescanThreshold = 1048576;

}  // namespace admintool::sync
