// The exported entries of the synchronization client. They sit above every folder of the client,
// so that they can hand the engine the server-mode schedule of the layer above it.
#include <admintool/sync.h>

#include "sync/client/engine/dbsync_main.h"
#include "sync/client/entry/in_server_entry.h"
#include "sync/client/entry/sync_entry.h"
#include "sync/server_mode/server_schedule.h"

namespace {

void RunWorker(admintool::sync::a_main_parms& parms) {
  parms.server_schedule = admintool::sync::MakeServerSchedule;
  admintool::sync::DBSyncMainStub(&parms);
}

}  // namespace

extern "C" {

unsigned short DBSynchronizeLog(a_sync_db* record) {
  try {
    return admintool::sync::RunSyncEntry(record, RunWorker);
  } catch (...) {
    return 1;
  }
}

// The older name, which hosts still link.
unsigned short DBSyncronizeLog(a_sync_db* record) { return DBSynchronizeLog(record); }

void InternalDBSynchronizeLog(const an_extfn_api* api, void* arg_handle) {
  try {
    admintool::sync::InServerSynchronize(api, arg_handle, DBSynchronizeLog);
  } catch (...) {
    // Nothing may reach the server; its call simply has no result.
  }
}

uint32_t extfn_use_new_api(void) { return ADMINTOOL_EXTFN_API_VERSION; }

}  // extern "C"
