// The entry of the synchronization client: it checks the host's record, copies it into the run's
// options, prints the banner and the command line, starts the worker thread and pumps the host's
// message queue until the worker has ended.
//
// Synchronization calls of one process run one at a time: the message hub and the error reporter
// are the process's, and a second call waits until the first has returned.
#pragma once

#include <admintool/sync.h>

#include <cstdint>

#include "sync/client/worker/main_parms.h"

namespace admintool::sync {

inline constexpr const char* kSyncVersionText = "16.0.0.428";
inline constexpr const char* kWorkerThreadName = "dbsync_main";
inline constexpr size_t kWorkerStackSize = 65536;

// The body of the worker thread. It must set `parms.ret` and, as its last act,
// `parms.main_done_bool`.
using SyncWorker = void (*)(a_main_parms& parms);

// Runs one call of the entry with `worker` as the thread body and gives its exit code.
uint16_t RunSyncEntry(a_sync_db* record, SyncWorker worker);

// Prints the command line of `record` with its secrets masked (the entry does this in verbose
// mode).
void EchoCommandLine(const a_sync_db& record);

// One turn of the message pump after the host's routine answered `answer`: gives false once the
// pump must end. `counter` carries the ticks between calls.
bool PumpTick(short answer, int& counter, a_main_parms& parms, bool worker_started);

}  // namespace admintool::sync
