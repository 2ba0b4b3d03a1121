// Turns the messages, progress and milestones of a requested synchronization into event lines on
// the requesting client's connection and, when the request names a database connection, into
// rows of dbo.synchronize_results and dbo.synchronize_parameters. The message hub calls it on the
// worker thread, under the hub's message lock; for one event it holds the socket's write lock.
//
// Event parameters travel as lines, so each CR LF inside a text is sent as a single LF: no
// message can end a parameter early or forge an event.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/mutex.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

class ServerModeEngine;
struct SyncQueueItem;

enum EventWriteType : uint32_t { EWT_DEFAULT = 0, EWT_CLIENT = 1, EWT_DB = 2, EWT_BOTH = 3 };

// The call flags that the event selection bits of a client's SV choose.
void ApplyEventSelection(ListenerItem& listener, uint32_t verbosity);

class ServerListener final : public ListenerItem {
 public:
  explicit ServerListener(ServerModeEngine* engine);

  // The listener serves this request from now on (its SS not yet sent).
  void Serve(SyncQueueItem* request);

  void HandleError(const char* text, uint32_t msgid, uint32_t flags) override;
  void HandleWarning(const char* text, uint32_t msgid, uint32_t flags) override;
  void HandleMsg(const char* text, uint32_t msgid, uint32_t flags) override;
  void HandleLog(const char* text, uint32_t msgid, uint32_t flags) override;
  void SetTitle(const char* text) override;
  void SetProgressMsg(const char* text) override;
  void SetProgress(uint32_t index, uint32_t max) override;
  void SyncStart() override;
  void SyncEnd(int exit_code) override;
  void TVConnect(const char* address, const char* type) override;
  void UploadCommitted() override;
  void DownloadCommitted(uint32_t upserts, uint32_t deletes) override;
  void DownloadStart() override;
  void UploadStart() override;
  void UploadSent(uint32_t inserts, uint32_t updates, uint32_t deletes) override;

 private:
  // An event kept until the local database is connected.
  struct DBSyncEvent {
    std::string _opcode;
    std::vector<std::string> _parms;
  };

  void MessageEvent(std::string_view code, const char* text, uint32_t msgid, uint32_t flags);
  void startEntry(std::string_view opcode, EventWriteType type);
  void addParm(std::string_view text);
  void endEntry(bool commitRows = false);
  void recordWaitingEvents();
  void appendToClient(std::string_view bytes);
  void flushClient();
  EventWriteType StartEndType() const;

  ServerModeEngine* _syncMain;
  SyncQueueItem* _req = nullptr;
  bool _syncStarted = false;
  bool _writeErr = false;
  uint32_t _progressMax = 0;
  bool _eventInProgress = false;
  bool _connectedToDB = false;
  std::unique_lock<RecursiveMutex> _socketLock;
  EventWriteType _writeType = EWT_DEFAULT;
  std::string _writeBuf;
  uint32_t _parmId = 0;
  uint64_t _eventRowId = 0;
  bool _rowOpen = false;    // the current event's row was written
  size_t _failedWrite = 0;  // bytes of a failed send, reported once the lock is given back
  std::vector<DBSyncEvent> _dbEvents;
};

}  // namespace admintool::sync
