// Whether a synchronization worker is running, so that the message-queue routines can return as
// soon as it ends instead of waiting out their time: the end of a run then shows at once.
//
// The state is the process's. The entry marks a worker as started before starting its thread and
// as ended once the thread's body has returned (or the thread never started). A waiter that comes
// after the end returns at once, so no end is missed; when entries overlap, a wait can at worst
// return early because another entry's worker ended.
#pragma once

#include <cstdint>

namespace admintool::sync {

void NoteWorkerStarted();
void NoteWorkerEnded();

// Waits `wait_ms` milliseconds, or less: until a worker ends, or not at all while none is running.
void WaitForWorkerEnd(uint32_t wait_ms);

}  // namespace admintool::sync
