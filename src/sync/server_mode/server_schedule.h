// The server-mode schedule: every synchronization is one request of a controlling client, taken
// from the request queue in arrival order and run once, at once, with the options of its profile
// and option text. The schedule owns the queue, the TCP service and the event listener that turns
// the synchronization's messages into events for the requesting client.
//
// A shutdown (a client's SD, or the worker's stop while it waits) ends the schedule: the wait
// returns 0 without an upload and IsSyncListEmpty turns true, so a stop adds no failure code to
// the run. ShutDown then ends every request still queued with 18210 and exit code 5, and from the
// moment the queue is found ended the service refuses new requests, so none is accepted unrun.
#pragma once

#include <cstdint>
#include <memory>

#include "base/text/key_value.h"
#include "sync/client/schedule/schedule.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/server_mode/server_comm.h"
#include "sync/server_mode/server_listener.h"
#include "sync/server_mode/server_queue.h"

namespace admintool::sync {

class ServerModeEngine;

// The ServerScheduleMaker of the entry.
std::unique_ptr<SyncBaseSchedule> MakeServerSchedule(ScheduleEngine& engine, ScheduleHooks& hooks,
                                                     ScheduleDefinitions& defs,
                                                     const DbsyncStartupCmd& cmd,
                                                     ServerModeEngine& server);

class SyncServerSchedule final : public SyncBaseSchedule {
 public:
  // All must outlive the schedule.
  SyncServerSchedule(ScheduleEngine& engine, ScheduleHooks& hooks, ScheduleDefinitions& defs,
                     const DbsyncStartupCmd& cmd, ServerModeEngine& server);
  ~SyncServerSchedule() override;

  // Opens the TCP service on the start-up record's port; 1 when it cannot be opened.
  uint16_t Init(DbsyncMain* syncMain, HookObject* hooks, bool& abort,
                DbsyncSyncCmd* syncOpts) override;
  bool IsSyncListEmpty() override { return _shutDown; }
  bool DoneAfterThisSync() override { return false; }
  bool Hovering() override { return false; }
  uint16_t NextPublication(bool& abort) override;
  uint16_t WaitForNextSync(ScheduledUpload*& upLd, bool reloadSchema, bool& abort,
                           uint16_t& last_rc, DbsyncSyncCmd*& syncCmd,
                           bool& force_log_rescan) override;
  void BeginningSync() override {}
  void RestartingSync() override;
  a_string_parms* GetExtendedOpts() override { return &_schedParms; }
  ScheduledUpload* GetFirstScheduledUpload() override { return nullptr; }
  ScheduledUpload* GetNextScheduledUpload() override { return nullptr; }
  void ShutDown() override;

  // The service, for those that need its port or state; null before Init or after a failed one.
  SyncServerComm* Service() { return _commObj.get(); }

 private:
  // Waits for the head entry; null when the schedule is to end.
  SyncQueueItem* TakeNextRequest();
  void ServeRequest(SyncQueueItem& item);
  void ReportRequest(const SyncQueueItem& item) const;
  // The option record: the profile with the option text laid over it, or the option text alone.
  uint16_t ParseRequestOptions(const SyncQueueItem& item);
  uint16_t ReadyDefinitions(bool reloadSchema);
  uint16_t BuildUpload();

  ServerModeEngine* _server;
  a_string_parms _schedParms;
  std::unique_ptr<SyncServerQueue> _syncQueue;
  DbsyncSyncCmd _curSyncCmd;
  std::unique_ptr<UploadItem> _curUpld;
  std::unique_ptr<SyncServerComm> _commObj;
  std::unique_ptr<ServerListener> _listener;
  bool _shutDown = false;
  bool _newReq = true;
  bool _listening = false;  // the listener is in the hub's chain
  ParseData _lastCmdData;
  ParseData _lastOverrideData;
};

}  // namespace admintool::sync
