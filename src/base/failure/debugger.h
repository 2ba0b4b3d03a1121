#pragma once

namespace admintool {

// Whether the process is being traced. When the system does not say, the answer is yes.
bool ut_debugger_present();

// Raises a breakpoint trap if a debugger is present, and says whether it did.
bool ut_enter_debugger(const char* text);

// Linux has no way for a process to summon a debugger or to name a thread for one.
inline bool ut_start_debugger(const char* /*name*/) { return false; }
inline void ut_set_debugger_thread_name(const char* /*format*/, ...) {}

}  // namespace admintool
