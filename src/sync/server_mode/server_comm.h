// The server-mode service: a TCP listener on which controlling clients say hello, log in with a
// user of the local database and ask for synchronizations, cancel them, choose the events they
// want, ping, or shut the service down. docs/sync-server-mode.md describes the requests.
//
// Threads: one accepter, one reader per connection, and the worker, which calls Init and
// Shutdown and writes events through the queue's sockets. The readers append to the request
// queue; the worker takes from it. Nothing a client sends stops the service except SD (and HE to
// a dead server); a broken connection affects only itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>

#include "base/thread/mutex.h"
#include "base/thread/thread.h"
#include "net/sockets/socket.h"
#include "sync/server_mode/request_decoder.h"
#include "sync/server_mode/server_codes.h"
#include "sync/server_mode/server_socket.h"

namespace admintool::sync {

class ServerModeEngine;
class SyncServerQueue;
class SyncServerComm;

inline constexpr uint32_t kDefaultServerPort = 4433;

enum ShutdownState : uint32_t {
  SDS_NO_SHUTDOWN = 0,
  SDS_SHUTDOWN_REQUESTED = 1,
  SDS_SHUTDOWN_INPROGRESS = 2,
  SDS_SHUTDOWN_LAST_CHANCE = 3,
};

// One accepted connection. Its reader thread owns everything but the flags that the worker reads
// at shutdown; the service frees the record once the thread has been joined.
struct ConnectionInfo {
  Thread _thread;
  ServerSocketRef _cliSocket;
  bool _authenticated = false;
  uint32_t _connectionNum = 0;
  bool _firstCmd = true;
  SyncServerComm* _thisPtr = nullptr;
  uint32_t _ver = 0;
  uint32_t _verbosity = 0;
  uint32_t _connID = 0;
  std::array<char, 5> _shutdownHandle{};
  std::atomic<bool> _waitingForShutdown = false;
  std::atomic<bool> _threadIsDead = false;
  // Held by the reader from the moment a receive returns until it has answered every request
  // decoded from it. The shutdown takes it before ZZ, so that no request that was read is
  // answered after ZZ: it is answered before, or the reader stops without taking it.
  Mutex _requestMutex;
};

class SyncServerComm {
 public:
  // Port 0 means kDefaultServerPort. The queue and the engine must outlive the service.
  SyncServerComm(SyncServerQueue* queue, ServerModeEngine* engine, uint32_t port,
                 bool globalConnect);
  // Shuts the service down if that has not happened.
  ~SyncServerComm();
  SyncServerComm(const SyncServerComm&) = delete;
  SyncServerComm& operator=(const SyncServerComm&) = delete;

  // Listens and starts the accepter. 0, or 1 after reporting.
  int Init();
  // Closes the listener and every connection, writing ZZ to those that sent SD. Worker thread.
  void Shutdown();
  // Refuses every synchronization asked for from now on, as after SD. Called with the queue
  // lock held, under which requests are accepted: whoever ends the queue under the same lock
  // sees every request accepted before.
  void RefuseRequests();

  ShutdownState State() const { return _shutDown.load(); }
  uint32_t Port() const { return _port; }

  // One answer: the code, the handle and, when `p1` is given, one parameter. False after
  // reporting a failed write. The socket's write lock is taken inside.
  bool writeResp(std::string_view opcode, std::string_view hdl, const char* p1,
                 ConnectionInfo& connInfo);
  // The answer log lines, with server verbosity.
  static void LogResp(uint32_t conn_id, std::string_view hdl, std::string_view opcode);
  static void LogRespParm(std::string_view parm);

 private:
  void accepterMain();
  void readerMain(ConnectionInfo& conn);
  // Frees the records of finished readers.
  void waitForDeadReaders();
  // Processes one whole request; false when the connection is to be closed.
  bool processCmd(ConnectionInfo& conn, const OpData& request);
  bool processLogin(ConnectionInfo& conn, const OpData& request);
  bool processSync(ConnectionInfo& conn, const OpData& request);
  bool processCancel(ConnectionInfo& conn, const OpData& request);
  bool processShutdown(ConnectionInfo& conn, const OpData& request);
  bool processVerbosity(ConnectionInfo& conn, const OpData& request);
  void logRequest(const ConnectionInfo& conn, const OpData& request) const;
  // Joins the threads of the records taken from the list and frees them.
  static void JoinAndFree(std::list<std::unique_ptr<ConnectionInfo>>& records);

  SyncServerQueue* _reqQueue;
  ServerModeEngine* _engine;
  Socket _serverSocket;
  uint32_t _port;
  bool _globalConnect;
  bool _netStarted = false;
  bool _init = false;
  bool _shutDownDone = false;
  std::atomic<ShutdownState> _shutDown = SDS_NO_SHUTDOWN;
  uint32_t _connectionCnt = 1;
  Mutex _readerThreadMutex;
  std::list<std::unique_ptr<ConnectionInfo>> _readerStateInfo;  // newest first
  Thread _accepterThread;
};

// Reports protocol error `code` (17871/1345).
void ReportProtocolError(ProtocolError code);

}  // namespace admintool::sync
