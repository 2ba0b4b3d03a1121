// What server mode asks of the synchronization engine beyond what every schedule asks
// (schedule_services.h). The engine implements it; tests give a recording one.
//
// Threads: the operations marked "any thread" are called by the service's reader threads while
// the worker runs; the engine keeps the flags they set in words that any thread may read and
// write, and serialises the two database calls against its own use of the local database.
// Everything else is called on the worker thread.
#pragma once

#include <cstdint>

namespace admintool::sync {

class ServerModeEngine {
 public:
  // ---- Any thread ----

  // Whether the service logs what it receives and sends (the run's `server` verbosity).
  virtual bool ServerVerbose() const = 0;
  // Whether the worker failed to start and only answers clients until it is shut down.
  virtual bool IsDeadServer() const = 0;
  // Stops the worker at its next shutdown check.
  virtual void SetShutdown() = 0;
  // The run was stopped by a client's SD and ends with exit code 0.
  virtual void SetShutdownFromAPI() = 0;
  // Stops the synchronization that is running; cleared when the next request is taken.
  virtual void SetCancel(bool cancel) = 0;
  // Whether `uid` with `pwd` may control this client (reports nothing).
  virtual bool AuthenticateUser(const char* uid, const char* pwd) = 0;
  // From the next connect on, the local connections use these credentials.
  virtual bool ChangeConnectParms(const char* uid, const char* pwd) = 0;

  // ---- Worker thread ----

  // The progress display shows that the client waits for requests.
  virtual void SetUIWaitingForServerReq() = 0;
  // The output log of the coming upload starts here.
  virtual void SetOutputLogUploadStart() = 0;

  // The local database, for event rows. IsConnected says whether rows can be written now.
  virtual bool IsDatabaseConnected() = 0;
  virtual bool AddSyncEvent(const char* result_type, uint32_t conn_id, uint64_t* rowId) = 0;
  virtual bool AddSyncEventParm(uint64_t rowId, uint32_t parmId, const char* value) = 0;
  virtual bool CommitSyncEvents() = 0;

 protected:
  ~ServerModeEngine() = default;
};

}  // namespace admintool::sync
