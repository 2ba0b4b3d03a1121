#pragma once

#include <cstdint>

namespace admintool {

// Whether the process runs with POSIX threads.
bool IsThreaded();

// A driver's threads need no preparation on this platform.
inline void ODBCThreadMain() {}

// Sleeps, carrying on after signals.
void delay(std::uint32_t milliseconds);

}  // namespace admintool
