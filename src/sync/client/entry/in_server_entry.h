// The entry that the database server calls when it runs the synchronization client as an external
// function with four texts: the local connection string, the publication, an options text and the
// name of an output file (may be NULL). The result, value 0, is the final progress text.
//
// All messages of a call go to the output file, one per line; without a file they are dropped.
// Calls of several server threads share one output file and run one after the other.
#pragma once

#include <admintool/sync.h>

#include <cstdint>

namespace admintool::sync {

// The synchronization entry that the call hands its record to.
using SyncEntryRoutine = uint16_t (*)(a_sync_db* record);

// Runs one in-server call through `entry`.
void InServerSynchronize(const an_extfn_api* api, void* arg_handle, SyncEntryRoutine entry);

// The message-queue routine of an in-server call: waits `wait_ms`, or until the worker ends, and
// answers 1.
short InServerMsgQueueRtn(uint32_t wait_ms);

}  // namespace admintool::sync
