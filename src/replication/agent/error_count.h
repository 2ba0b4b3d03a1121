// The counting callbacks that the agent puts in front of the caller's error and warning callbacks,
// so that the out-of-band sender learns whether a pass reported anything. Process-wide, as the
// callbacks are plain functions; any thread may report.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace admintool {

// Installs the caller's callbacks behind the wrappers and clears the count.
void SetCountedCallbacks(MSG_CALLBACK error_rtn, MSG_CALLBACK warning_rtn);

short error_wrapper(const char* text);
short warning_wrapper(const char* text);
// The texts reported since the last call.
uint32_t reset_error_count();

}  // namespace admintool
