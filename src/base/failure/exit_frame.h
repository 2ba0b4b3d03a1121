// Exit frames: the way out of a long operation that meets an error it cannot recover from.
//
// `suicide` unwinds the calling thread to its innermost `spawn`, running destructors on the way.
// It must therefore not be called from a destructor, a noexcept function or a callback of foreign
// code, and no `catch (...)` may stand between the two. Frames nest and belong to one thread.
#pragma once

#include "base/function_ref.h"

namespace admintool {

// Called with a status on an unrecoverable error, and expected not to return.
using FATAL_RTN = void (*)(int status);

// The status with which lack of memory leaves a frame.
inline constexpr int kOutOfMemoryStatus = 4;

// Runs the routine in a new frame. Gives 0 when it returns, else the status passed to `suicide`.
int spawn(FunctionRef<void()> routine);

template <typename Routine, typename Parameter>
int spawnp(Routine&& routine, Parameter&& parameter) {
  return spawn([&] { routine(parameter); });
}

// Leaves the innermost frame; a status of 0 arrives as 1. Without a frame an assertion fails.
[[noreturn]] void suicide(int status);

// Whether the calling thread is inside a frame.
bool spawned();

// For code whose callers cannot be told that memory ran out: leaves the innermost frame with
// kOutOfMemoryStatus, or aborts when there is none. The caller has already reported the failure.
[[noreturn]] void AbandonForLackOfMemory();

}  // namespace admintool
