#pragma once

#include "tools/unload/unload_info.h"

namespace admintool::unload {

// Has the server check that the column store can be carried over, tells it which of the store's
// files are raw devices, and chooses `ui.new_msg_file`. A failure is reported.
bool PrepareColumnStore(an_unload_info& ui);

}  // namespace admintool::unload
