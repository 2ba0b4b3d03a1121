// Handling and holding single signals. False means that the system refused.
#pragma once

#include <csignal>

namespace admintool::dsnadmin {

using SignalHandler = void (*)(int signal, siginfo_t* info, void* context);

// The handler that has a signal ignored.
SignalHandler IgnoreSignal();

// The signal is blocked while its handler runs, and interrupted system calls carry on. `previous`,
// if given, receives the former handler, or null if that was no function.
bool unix_handle_signal_with_context(int signal, SignalHandler handler,
                                     SignalHandler* previous = nullptr);

bool unix_hold_signal(int signal);
bool unix_release_signal(int signal);

// Waits, with `signal` released meanwhile, until a handler has run.
bool unix_sigpause(int signal);

}  // namespace admintool::dsnadmin
