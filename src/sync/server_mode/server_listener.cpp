/*
 * Writes the events of the request being served as text to the client's socket, as rows through
 * the engine, or both. Serve must come first: while _req is null the handlers return without an
 * event. A handler runs startEntry, then addParm for each value, then endEntry; these share the
 * target, the write buffer and the socket lock, so one event must end before the next begins.
 * Events meant for a database that is not connected wait in _dbEvents, and a failed send ends
 * client output for the rest of the request.
 */
#include "sync/server_mode/server_listener.h"

#include <algorithm>
#include <string>

#include "messages/sync.h"
#include "sync/client/schedule/server_engine.h"
#include "sync/server_mode/server_codes.h"
#include "sync/server_mode/server_comm.h"
#include "sync/server_mode/server_queue.h"

namespace admintool::sync {
namespace {

constexpr uint32_t kNoEvent = 1;  // the mark of the server-mode code's own messages
constexpr size_t kWriteBufSize = 512;
constexpr uint32_t kThousandths = 1000;
constexpr std::string_view kLineEnd = "\r\n";

// Each CR LF pair becomes one LF, so the text cannot end its line early.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    line += text[at];
  }
  return line;
}

std::string Number(uint32_t value) { return std::to_string(value); }
std::string Signed(int64_t value) { return std::to_string(value); }

}  // namespace

void ApplyEventSelection(ListenerItem& listener, uint32_t verbosity) {
  // The shift binds tighter than the mask, so a verbosity of 5 (binary 101) sets bits 0 and 2:
  // errors, messages and log lines, but no warnings.
  const auto bit = [verbosity](int i) { return (verbosity >> i & 1) != 0; };
  listener.callHandleError = bit(0);
  listener.callHandleWarning = bit(1);
  listener.callHandleMsg = listener.callHandleLog = bit(2);
  listener.callSetProgress = bit(3);
  listener.callSetProgressMsg = bit(4);
  listener.callSetTitle = bit(5);
  listener.callStartEndEvent = bit(6);
  listener.callStatusEvents = bit(7);
}

ServerListener::ServerListener(ServerModeEngine* engine) : _syncMain(engine) {
  callStatusEvents = true;
}

void ServerListener::Serve(SyncQueueItem* request) {
  // The entry is not owned. The schedule takes this listener out of the hub before it lets the
  // queue delete the entry.
  _req = request;
  _syncStarted = false;
  _writeErr = false;
  _progressMax = 0;
  ApplyEventSelection(*this, request->_verbosity);
}

// ---- Building one event ----

void ServerListener::startEntry(std::string_view opcode, EventWriteType type) {
  _eventInProgress = true;
  _parmId = 0;
  _rowOpen = false;
  // A default event has one target: the database when the request names a connection, otherwise
  // the client.
  _writeType = type != EWT_DEFAULT ? type : _req->_connID != 0 ? EWT_DB : EWT_CLIENT;
  if ((_writeType & EWT_CLIENT) != 0 && !_writeErr && _req->_cliSocket) {
    if (_syncMain->ServerVerbose()) SyncServerComm::LogResp(_req->_connNum, _req->Handle(), opcode);
    // The lock is kept in a member until endEntry, so the lines of one event stay together. After
    // a failed send it is not taken, and addParm then skips the client.
    _socketLock = _req->_cliSocket->LockForWrite();
    _writeBuf.assign(opcode).append(_req->Handle());
  }
  if ((_writeType & EWT_DB) != 0) {
    // Read once per event, so that addParm and endEntry follow the same path as startEntry even if
    // the connection state changes in between.
    _connectedToDB = _syncMain->IsDatabaseConnected();
    if (_connectedToDB) {
      // Older events go in first, which keeps the rows in the order in which the events happened.
      recordWaitingEvents();
      const char* name = nullptr;
      CharToOpcode(opcode, &name);
      _rowOpen = _syncMain->AddSyncEvent(name, _req->_connID, &_eventRowId);
    } else {
      _dbEvents.push_back({std::string(opcode), _req->_connID, {}});
      _dbEvents.back()._parms.reserve(EventParmCount(opcode));
    }
  }
}

void ServerListener::recordWaitingEvents() {
  for (const DBSyncEvent& event : _dbEvents) {
    const char* name = nullptr;
    CharToOpcode(event._opcode, &name);
    uint64_t rowId = 0;
    // An event whose row fails is dropped with its parameters, and a failed parameter drops the
    // ones after it. The list is cleared in either case, so nothing is tried twice.
    if (!_syncMain->AddSyncEvent(name, event._connID, &rowId)) continue;
    for (uint32_t i = 0; i < event._parms.size(); ++i)
      if (!_syncMain->AddSyncEventParm(rowId, i, event._parms[i].c_str())) break;
  }
  _dbEvents.clear();
}

void ServerListener::addParm(std::string_view text) {
  if ((_writeType & EWT_DB) != 0) {
    // The database gets the text unchanged; the CR LF replacement below applies to the client's
    // copy alone.
    const std::string value(text);
    if (!_connectedToDB)
      _dbEvents.back()._parms.push_back(value);
    else if (_rowOpen)
      _syncMain->AddSyncEventParm(_eventRowId, _parmId, value.c_str());
  }
  if (_socketLock.owns_lock() && !_writeErr) {
    const std::string line = OneLine(text);
    if (_syncMain->ServerVerbose()) SyncServerComm::LogRespParm(line);
    appendToClient(line);
    appendToClient(kLineEnd);
  }
  ++_parmId;
}

void ServerListener::appendToClient(std::string_view bytes) {
  while (!bytes.empty() && !_writeErr) {
    // Room is at least 1 here, because a full buffer is flushed at once. With 500 bytes waiting, a
    // 20-byte text adds 12, sends 512 and leaves 8 in the buffer.
    const size_t room = kWriteBufSize - _writeBuf.size();
    _writeBuf.append(bytes.substr(0, room));
    bytes.remove_prefix(std::min(room, bytes.size()));
    if (_writeBuf.size() == kWriteBufSize) flushClient();
  }
}

void ServerListener::flushClient() {
  if (_writeBuf.empty() || _writeErr) return;
  if (!_req->_cliSocket->SendAll(AsBytes(_writeBuf))) {
    _writeErr = true;
    // Kept for endEntry instead of being reported here, where the socket lock is still held. It
    // cannot be 0, as an empty buffer returned above.
    _failedWrite = _writeBuf.size();
    _req->_cliSocket->ShutdownBoth();  // its reader then ends the connection
  }
  _writeBuf.clear();
}

void ServerListener::endEntry(bool commitRows) {
  // The rows of a finished request are committed before its end reaches the client.
  if (commitRows && (_writeType & EWT_DB) != 0 && _connectedToDB) _syncMain->CommitSyncEvents();
  if (_socketLock.owns_lock()) {
    flushClient();
    _socketLock.unlock();
  }
  _eventInProgress = false;
  if (_failedWrite != 0) {
    const auto bytes = static_cast<uint32_t>(_failedWrite);
    // Cleared before the message goes out, so a nested event cannot report the same failure again.
    // The kNoEvent flag makes MessageEvent drop this message, so it starts no event of its own.
    _failedWrite = 0;
    SyncOutput::OutputMsgByIDWithFlags(DMT_ERROR, 1355, kNoEvent, msg::kSyncServerWriteFailed,
                                       bytes, _req->_connNum);
  }
}

// ---- Events ----

void ServerListener::MessageEvent(std::string_view code, const char* text, uint32_t msgid,
                                  uint32_t flags) {
  if ((flags & kNoEvent) != 0 || _req == nullptr) return;
  startEntry(code, EWT_DEFAULT);
  addParm(text == nullptr ? "" : text);
  addParm(Number(msgid));
  endEntry();
}

void ServerListener::HandleError(const char* text, uint32_t msgid, uint32_t flags) {
  MessageEvent("ER", text, msgid, flags);
}
void ServerListener::HandleWarning(const char* text, uint32_t msgid, uint32_t flags) {
  MessageEvent("WA", text, msgid, flags);
}
void ServerListener::HandleMsg(const char* text, uint32_t msgid, uint32_t flags) {
  MessageEvent("MG", text, msgid, flags);
}
void ServerListener::HandleLog(const char* text, uint32_t msgid, uint32_t flags) {
  MessageEvent("MG", text, msgid, flags);
}

void ServerListener::SetTitle(const char* text) {
  if (_req == nullptr) return;
  startEntry("TI", EWT_DEFAULT);
  addParm(text == nullptr ? "" : text);
  endEntry();
}

void ServerListener::SetProgressMsg(const char* text) {
  if (_req == nullptr) return;
  startEntry("PT", EWT_DEFAULT);
  addParm(text == nullptr ? "" : text);
  endEntry();
}

void ServerListener::SetProgress(uint32_t index, uint32_t max) {
  if (_req == nullptr) return;
  if (max != 0) _progressMax = max;
  // Before any maximum there is no scale to measure against: the progress is 0.
  const uint64_t thousandths =
      _progressMax == 0 ? 0 : uint64_t{std::min(index, _progressMax)} * kThousandths / _progressMax;
  startEntry("PI", EWT_DEFAULT);
  addParm(std::to_string(thousandths));
  endEntry();
}

EventWriteType ServerListener::StartEndType() const {
  // Start and end reach the client even when the request's other events go to the database alone.
  return _req->_connID != 0 ? EWT_BOTH : EWT_CLIENT;
}

void ServerListener::SyncStart() {
  // A restarted synchronization starts again under the same request; the flag, cleared by Serve,
  // keeps it to one SS.
  if (_req == nullptr || _syncStarted) return;
  _syncStarted = true;
  startEntry("SS", StartEndType());
  endEntry();
}

void ServerListener::SyncEnd(int exit_code) {
  if (_req == nullptr || !_syncStarted) return;
  startEntry("SD", StartEndType());
  addParm(Signed(exit_code));
  endEntry(/*commitRows=*/true);
}

void ServerListener::TVConnect(const char* address, const char* type) {
  if (_req == nullptr) return;
  startEntry("MC", EWT_DEFAULT);
  // The type goes out before the address, the reverse of the argument order.
  addParm(type == nullptr ? "" : type);
  addParm(address == nullptr ? "" : address);
  endEntry();
}

void ServerListener::UploadCommitted() {
  if (_req == nullptr) return;
  startEntry("UC", EWT_DEFAULT);
  endEntry();
}

void ServerListener::DownloadCommitted(uint32_t upserts, uint32_t deletes) {
  if (_req == nullptr) return;
  startEntry("DC", EWT_DEFAULT);
  // Counts are written as signed 32-bit numbers, so 4294967295 goes out as -1.
  addParm(Signed(static_cast<int32_t>(upserts)));
  addParm(Signed(static_cast<int32_t>(deletes)));
  endEntry();
}

void ServerListener::DownloadStart() {
  if (_req == nullptr) return;
  startEntry("DS", EWT_DEFAULT);
  endEntry();
}

void ServerListener::UploadStart() {
  if (_req == nullptr) return;
  startEntry("UT", EWT_DEFAULT);
  endEntry();
}

void ServerListener::UploadSent(uint32_t inserts, uint32_t updates, uint32_t deletes) {
  if (_req == nullptr) return;
  startEntry("US", EWT_DEFAULT);
  addParm(Signed(static_cast<int32_t>(inserts)));
  addParm(Signed(static_cast<int32_t>(updates)));
  addParm(Signed(static_cast<int32_t>(deletes)));
  endEntry();
}

}  // namespace admintool::sync
