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

}  // namespace admintool::sync
