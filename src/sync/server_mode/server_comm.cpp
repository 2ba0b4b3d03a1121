/*
 * Accepts connections on one thread and gives each its own reader thread, which decodes requests
 * and answers them in place through processCmd. Synchronizations are not run here: processSync
 * puts them in the request queue together with the socket. The threads share the shutdown state,
 * the list of connection records under _readerThreadMutex, and the queue under its own lock. A
 * reader takes its locks in the order request mutex, queue lock, socket write lock. Shutdown ends
 * the connections in two rounds, so that clients that sent SD are told last.
 */
#include "sync/server_mode/server_comm.h"

#include <sys/socket.h>

#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "locale/messages/lang_string.h"
#include "messages/sync.h"
#include "net/sockets/tcp_util.h"
#include "sync/client/schedule/server_engine.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_output.h"
#include "sync/server_mode/credentials.h"
#include "sync/server_mode/server_queue.h"

namespace admintool::sync {
namespace {

// The service's own messages carry this mark, so that the event listener does not echo them to
// the controlling clients.
constexpr uint32_t kNoEvent = 1;
constexpr uint32_t kLogLineId = 9999;
constexpr size_t kThreadStack = 65536;
constexpr int kListenBacklog = 5;
constexpr size_t kReceiveBufferSize = 2048;
constexpr uint32_t kMaxHelloVersion = 2;
constexpr size_t kMaxVerbosityBits = 8;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kConnectionIdProperty = "connection id";

template <typename... Args>
void Message(DbsyncMsgType type, uint32_t errid, uint32_t strId, const Args&... args) {
  SyncOutput::OutputMsgByIDWithFlags(type, errid, kNoEvent, strId, args...);
}

template <typename... Args>
void LogLine(const char* format, const Args&... args) {
  SyncOutput::OutputMsgWithFlags(DMT_LOG, kLogLineId, kNoEvent, format, args...);
}

std::string Text(std::string_view view) { return std::string(view); }

}  // namespace

// Only reports. Closing the connection is up to the caller, which does it by returning false to
// readerMain.
void ReportProtocolError(ProtocolError code) {
  Message(DMT_ERROR, 1345, msg::kSyncServerProtocolError, static_cast<uint32_t>(code));
}

SyncServerComm::SyncServerComm(SyncServerQueue* queue, ServerModeEngine* engine, uint32_t port,
                               bool globalConnect)
    : _reqQueue(queue),
      _engine(engine),
      _port(port == 0 ? kDefaultServerPort : port),
      _globalConnect(globalConnect) {}

// _init stays set after Shutdown, whose own flag turns a second call into a no-op. The two lines
// after it also clean up when Init stopped halfway.
SyncServerComm::~SyncServerComm() {
  if (_init) Shutdown();
  _serverSocket.close();
  if (_netStarted) TcpUtil::Fini();
}

// A failing step returns at once and leaves what was already acquired to the destructor. _init is
// set last, so it means that there is an accepter thread to stop and join.
int SyncServerComm::Init() {
  if (!TcpUtil::Init()) {
    Message(DMT_ERROR, 1330, msg::kSyncServerNetInit);
    return 1;
  }
  _netStarted = true;
  if (!_serverSocket.init(Socket::SOCK_TCP, false)) {
    Message(DMT_ERROR, 1331, msg::kSyncServerNoSocket);
    return 1;
  }
  // Lets a restarted service bind its port while connections of the previous run are still in
  // TIME_WAIT.
  const int reuse = 1;
  if (_serverSocket.setsockopt(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    Message(DMT_ERROR, 1332, msg::kSyncServerNoReuse);
    return 1;
  }
  IPAddress any = IPAddress::use_INADDR_ANY(false);
  any.setPortNumber(static_cast<uint16_t>(_port));
  // The cast above cuts the port to 16 bits, 70000 to 4464 for instance. Testing the full value
  // first keeps bind from being reached with such a port.
  if (_port > UINT16_MAX || _serverSocket.bind(any) != 0 ||
      _serverSocket.listen(kListenBacklog) != 0) {
    Message(DMT_ERROR, 1333, msg::kSyncServerNoBind, _port);
    return 1;
  }
  if (!_accepterThread.Start("dbsync_server_accepter", kThreadStack, [this] { accepterMain(); })) {
    Message(DMT_ERROR, 1342, msg::kSyncServerNoAccepter);
    return 1;
  }
  _init = true;
  return 0;
}

// ---- Accepting ----

void SyncServerComm::accepterMain() {
  Message(DMT_MSG, 1339, msg::kSyncServerAccepting);
  for (;;) {
    // Made before the accept, which fills its socket. Every path that leaves this pass without
    // linking the record frees it.
    auto conn = std::make_unique<ConnectionInfo>();
    conn->_cliSocket = SyncServerSocket::AllocSocket();
    IPAddress peer;
    const int accepted = _serverSocket.accept(peer, *conn->_cliSocket);
    // Finished readers are collected only when accept returns, so on a quiet service their records
    // stay until the next connection or the shutdown.
    waitForDeadReaders();
    // Tested before the result of accept, because Shutdown wakes this thread by shutting the
    // listener down, and that must not be reported as a failed accept. A shutdown that is merely
    // requested also ends the loop, at the next connection.
    if (_shutDown.load() != SDS_NO_SHUTDOWN) {
      conn->_cliSocket->CloseConnection();
      break;
    }
    if (accepted != 0) {
      Message(DMT_ERROR, 1335, msg::kSyncServerAcceptFailed);
      continue;
    }
    if (!_globalConnect && !TcpUtil::IsLocalIPAddress(peer)) {
      Message(DMT_MSG, 1336, msg::kSyncServerNotLocal);
      conn->_cliSocket->CloseConnection();
      continue;
    }
    conn->_thisPtr = this;
    // Only this thread counts, so no lock is needed. Numbers start at 1, and one is used up even
    // if the reader then fails to start.
    conn->_connectionNum = _connectionCnt++;
    Message(DMT_MSG, 1337, msg::kSyncServerAccepted, conn->_connectionNum);
    const std::lock_guard list(_readerThreadMutex);
    // Refers to the heap object and not to the pointer, so it stays valid for the reader thread
    // after the pointer moves into the list.
    ConnectionInfo& record = *conn;
    if (!record._thread.Start("dbsync_server_reader", kThreadStack,
                              [this, &record] { readerMain(record); })) {
      Message(DMT_ERROR, 1343, msg::kSyncServerNoReader, record._connectionNum);
      record._cliSocket->CloseConnection();
      continue;
    }
    _readerStateInfo.push_front(std::move(conn));
  }
  Message(DMT_MSG, 1340, msg::kSyncServerNotAccepting);
}

// Must be called without _readerThreadMutex: a reader takes that mutex as its first step, so
// joining one that has just started would never end. Callers therefore move the records to a list
// of their own under the mutex and release it first.
void SyncServerComm::JoinAndFree(std::list<std::unique_ptr<ConnectionInfo>>& records) {
  for (auto& record : records) record->_thread.Join();
  records.clear();
}

void SyncServerComm::waitForDeadReaders() {
  std::list<std::unique_ptr<ConnectionInfo>> dead;
  {
    const std::lock_guard list(_readerThreadMutex);
    for (auto at = _readerStateInfo.begin(); at != _readerStateInfo.end();) {
      // Taken before the splice, which moves the node into the other list; stepping on from it
      // afterwards would walk that list instead.
      auto next = std::next(at);
      if ((*at)->_threadIsDead.load()) dead.splice(dead.end(), _readerStateInfo, at);
      at = next;
    }
  }
  JoinAndFree(dead);
}

// ---- Reading ----

void SyncServerComm::readerMain(ConnectionInfo& conn) {
  { const std::lock_guard list(_readerThreadMutex); }  // the accepter links the record first
  Message(DMT_MSG, 1341, msg::kSyncServerReading, conn._connectionNum);

  std::array<uint8_t, kReceiveBufferSize> buffer{};
  // Counts the received bytes that are not decoded yet. A half-received request is kept in the
  // decoder, so little more than a trailing CR is carried over here.
  size_t fill = 0;
  RequestDecoder decoder;
  bool open = true;
  while (open) {
    const ssize_t received =
        conn._cliSocket->recv(std::span(buffer).subspan(fill, buffer.size() - fill));
    const std::lock_guard taking(conn._requestMutex);
    const ShutdownState state = _shutDown.load();
    // A requested shutdown stops no reader. Once it is in progress, only connections that sent SD
    // go on, and the last chance ends those too. Bytes just received are then dropped undecoded.
    if ((state == SDS_SHUTDOWN_INPROGRESS && !conn._waitingForShutdown.load()) ||
        state == SDS_SHUTDOWN_LAST_CHANCE)
      break;
    if (received < 0) {
      Message(DMT_ERROR, 1344, msg::kSyncServerRecvFailed, conn._connectionNum);
      break;
    }
    fill += static_cast<size_t>(received);

    size_t used = 0;
    while (open) {
      const std::string_view rest(reinterpret_cast<const char*>(buffer.data()) + used, fill - used);
      RequestDecoder::Status status;
      // The limit is chosen anew for each call, so requests that arrive in the same piece behind a
      // successful AC are already decoded without one.
      used += decoder.Decode(rest, conn._authenticated ? 0 : kMaxParmBeforeLogin, status);
      if (status == RequestDecoder::Status::kTooLong) {
        ReportProtocolError(ProtocolError::kParameterTooLong);
        open = false;
      } else if (status == RequestDecoder::Status::kComplete) {
        open = processCmd(conn, decoder.Request());
        // Cleared only after processCmd, which needs it to insist on HE as the first request.
        conn._firstCmd = false;
        decoder.Reset();
      } else {
        break;
      }
    }
    if (_engine->ServerVerbose() && received > 0)
      LogLine("<%1!d!>: %2!s!", conn._connectionNum, decoder.TakeShown());
    else
      decoder.TakeShown();
    // Moves the undecoded rest to the front; the ranges may overlap, hence memmove. With 10 bytes
    // filled and 9 used, the last byte goes to position 0 and fill becomes 1.
    std::memmove(buffer.data(), buffer.data() + used, fill - used);
    fill -= used;
    if (received == 0) break;
  }

  Message(DMT_MSG, 1338, msg::kSyncServerClosed, conn._connectionNum);
  conn._cliSocket->CloseConnection();
  // Comes last because it invites the accepter to join this thread, and because Shutdown takes it
  // to mean that the socket is closed and writes no ZZ.
  conn._threadIsDead.store(true);
}

// ---- Requests ----

void SyncServerComm::logRequest(const ConnectionInfo& conn, const OpData& request) const {
  LogLine("SERVER CMD <%1!d!-%2!s!> %3!s!", conn._connectionNum, Text(request.Handle()),
          SyncOpName(request._op));
  for (uint32_t i = 0; i < request._parms.size(); ++i) {
    std::string shown;
    // Tested first so that both parameters of AC are hidden whole. Option texts keep their
    // readable part and lose only what MaskOptionSecrets replaces.
    if (request._op == SYNCOP_AUTH)
      shown = "****";
    else if (IsSecretParm(request._op, i))
      shown = MaskOptionSecrets(request._parms[i]);
    else
      shown = request._parms[i];
    LogLine("    %1!d!: %2!s!", i, shown);
  }
}

// The first switch holds what is allowed before the login, and unknown codes, which are thus
// reported as such even then. Whatever falls through its default needs an authenticated
// connection. A new request belongs in the second switch unless it must work without a login.
bool SyncServerComm::processCmd(ConnectionInfo& conn, const OpData& request) {
  if (_engine->ServerVerbose()) logRequest(conn, request);
  const std::string_view handle = request.Handle();
  if (conn._firstCmd && request._op != SYNCOP_HELLO) {
    ReportProtocolError(ProtocolError::kFirstNotHello);
    return false;
  }
  switch (request._op) {
    case SYNCOP_BYE:
      return false;
    case SYNCOP_AUTH:
      return processLogin(conn, request);
    case SYNCOP_GETPID:
      return writeResp("ID", handle, "", conn);
    case SYNCOP_HELLO: {
      const Decimal version = ReadDecimal(request._parms[0]);
      bool open = true;
      // The client still gets its HR before the connection closes: "2x" is reported, answered with
      // "0" as version 2, and then ends the connection.
      if (!version.whole) {
        ReportProtocolError(ProtocolError::kTrailingCharacters);
        open = false;
      }
      conn._ver = version.value;
      if (conn._ver > kMaxHelloVersion) {
        writeResp("HR", handle, OSLangString.GetString(msg::kSyncServerBadVersion).c_str(), conn);
        return false;
      }
      if (_engine->IsDeadServer()) {
        // Answered before the shut-down is asked for, which closes the connection and would
        // otherwise cut the answer short.
        const bool answered = writeResp("HR", handle, "1", conn);
        ShutdownState expected = SDS_NO_SHUTDOWN;
        _shutDown.compare_exchange_strong(expected, SDS_SHUTDOWN_REQUESTED);
        _engine->SetShutdown();
        return answered && open;
      }
      return writeResp("HR", handle, "0", conn) && open;
    }
    case SYNCOP_INVALID:
    case SYNCOP_UNKNOWN:
    case SYNCOP_LAST:
      ReportProtocolError(ProtocolError::kUnknownRequest);
      return false;
    default:
      break;
  }

  if (!conn._authenticated) {
    ReportProtocolError(ProtocolError::kNotLoggedIn);
    return false;
  }
  switch (request._op) {
    case SYNCOP_PING:
      return writeResp("PR", handle, nullptr, conn);
    case SYNCOP_SET_VERBOSITY:
      return processVerbosity(conn, request);
    case SYNCOP_PROPERTY: {
      if (request._parms[0] != kConnectionIdProperty) {
        ReportProtocolError(ProtocolError::kUnknownProperty);
        return false;
      }
      const Decimal id = ReadDecimal(request._parms[1]);
      if (!id.whole) {
        ReportProtocolError(ProtocolError::kTrailingCharacters);
        return false;
      }
      conn._connID = id.value;
      return true;
    }
    case SYNCOP_SYNC:
    case SYNCOP_NO_PROFILE_SYNC:
      return processSync(conn, request);
    case SYNCOP_CANCEL_SYNC:
      return processCancel(conn, request);
    case SYNCOP_SHUTDOWN:
      return processShutdown(conn, request);
    default:
      return false;
  }
}

// Character i sets bit i, so "101" gives 1 + 4 = 5, and the new mask replaces the old one. Faulty
// input closes the connection only after the whole scan, so each wrong character among the first
// eight is reported. Success sends no answer.
bool SyncServerComm::processVerbosity(ConnectionInfo& conn, const OpData& request) {
  const std::string& bits = request._parms[0];
  bool open = true;
  conn._verbosity = 0;
  for (size_t i = 0; i < bits.size() && i < kMaxVerbosityBits; ++i) {
    if (bits[i] == '1') {
      conn._verbosity |= 1u << i;
    } else if (bits[i] != '0') {
      ReportProtocolError(ProtocolError::kVerbosityCharacter);
      open = false;
    }
  }
  if (bits.size() > kMaxVerbosityBits) {
    ReportProtocolError(ProtocolError::kVerbosityTooLong);
    open = false;
  }
  return open;
}

bool SyncServerComm::processLogin(ConnectionInfo& conn, const OpData& request) {
  const std::string_view handle = request.Handle();
  if (_engine->IsDeadServer()) {
    writeResp("AR", handle, "1", conn);
    return false;
  }
  if (request._parms[0].size() % 4 != 0) {
    ReportProtocolError(ProtocolError::kBadCredentialLength);
    return false;
  }
  const std::optional<Credentials> login = DecodeCredentials(request._parms[0]);
  // The order matters: an undecodable text or an empty user name is refused without asking the
  // engine. All three cases get the same answer, "1".
  if (!login || login->uid.empty() ||
      !_engine->AuthenticateUser(login->uid.c_str(), login->pwd.c_str())) {
    Message(DMT_MSG, 1363, msg::kSyncServerLoginRefused, conn._connectionNum);
    writeResp("AR", handle, "1", conn);
    return false;
  }
  const std::string& change = request._parms[1];
  // Looked at only after the user is authenticated. Any single character other than "1" leaves the
  // engine's connection parameters as they are.
  if (change.size() != 1) {
    ReportProtocolError(ProtocolError::kBadAuthFlag);
    return false;
  }
  if (change == "1" && !_engine->ChangeConnectParms(login->uid.c_str(), login->pwd.c_str())) {
    ReportProtocolError(ProtocolError::kConnectParmsNotChanged);
    return false;
  }
  Message(DMT_MSG, 1362, msg::kSyncServerLoggedIn, conn._connectionNum);
  conn._authenticated = true;
  return writeResp("AR", handle, "0", conn);
}

bool SyncServerComm::processSync(ConnectionInfo& conn, const OpData& request) {
  const bool withProfile = request._op == SYNCOP_SYNC;
  const std::string& profile = request._parms[0];
  // SU has no profile, so its options are parameter 0. For SU, `profile` names that same text and
  // is therefore used only together with withProfile.
  const std::string& options = withProfile ? request._parms[1] : request._parms[0];
  // Held until SA is written. The shutdown test and the append thus form one step against
  // RefuseRequests, which runs under the same lock: a request is either queued before it or
  // refused.
  const auto queue = _reqQueue->Lock();
  if (_shutDown.load() != SDS_NO_SHUTDOWN)
    return writeResp("SA", request.Handle(), "Server shutting down.", conn);
  if ((!withProfile || profile.empty()) && options.empty())
    return writeResp("SA", request.Handle(), "Sync request is empty.", conn);

  auto item = std::make_unique<SyncQueueItem>();
  item->_handle = request._handle;
  item->_cliSocket = conn._cliSocket;
  item->_connNum = conn._connectionNum;
  // Copied at this moment, so a later SV or SP on the connection affects only requests queued
  // after it.
  item->_verbosity = conn._verbosity;
  item->_connID = conn._connID;
  if (withProfile && !profile.empty()) item->_syncName = profile;
  if (!options.empty()) item->_extraOpts = options;
  _reqQueue->Append(std::move(item));
  return writeResp("SA", request.Handle(), "", conn);
}

// Answers "0" for a request removed before it started, "1" for one that is neither waiting nor
// running, "2" for a running one that is now cancelled, and "3" for a running one left alone
// because the flag is not "1". Requests are matched by connection number and handle, so a client
// reaches only its own.
bool SyncServerComm::processCancel(ConnectionInfo& conn, const OpData& request) {
  const std::string& target = request._parms[0];
  bool open = true;
  if (target.size() != 4) {
    ReportProtocolError(ProtocolError::kBadCancelHandle);
    open = false;
  }
  const auto queue = _reqQueue->Lock();
  if (_reqQueue->RemoveNotStarted(conn._connectionNum, target))
    return writeResp("CS", request.Handle(), "0", conn) && open;
  const SyncQueueItem* head = _reqQueue->Head();
  if (head == nullptr || !head->_inUse || !head->Is(conn._connectionNum, target))
    return writeResp("CS", request.Handle(), "1", conn) && open;
  if (request._parms[1].size() != 1) {
    ReportProtocolError(ProtocolError::kBadCancelFlag);
    open = false;
  }
  if (request._parms[1] != "1") return writeResp("CS", request.Handle(), "3", conn) && open;
  // Written before the cancel is set, so the client reads this answer ahead of anything the
  // cancelling brings about.
  open = writeResp("CS", request.Handle(), "2", conn) && open;
  _engine->SetCancel(true);
  return open;
}

bool SyncServerComm::processShutdown(ConnectionInfo& conn, const OpData& request) {
  const std::string& mode = request._parms[0];
  // ZA is written before the queue lock is given back, as SA is: the worker takes that lock before
  // it can end the queue and send ZZ, so however late this thread runs, ZA always comes first.
  const auto queue = _reqQueue->Lock();
  // Stored before the flag, since Shutdown reads the handle for ZZ once it sees the flag set. A
  // second SD on the connection replaces it.
  conn._shutdownHandle = request._handle;
  conn._waitingForShutdown.store(true);
  _engine->SetShutdownFromAPI();
  if (mode == "empty") {
    // The exchange succeeds only from SDS_NO_SHUTDOWN, so a shutdown already in progress is never
    // set back to requested.
    ShutdownState expected = SDS_NO_SHUTDOWN;
    _shutDown.compare_exchange_strong(expected, SDS_SHUTDOWN_REQUESTED);
    auto item = std::make_unique<SyncQueueItem>();
    item->_itemType = SQIT_SHUTDOWN;
    item->_handle = request._handle;
    item->_connNum = conn._connectionNum;
    _reqQueue->Append(std::move(item));
  } else if (mode == "cln") {
    ShutdownState expected = SDS_NO_SHUTDOWN;
    _shutDown.compare_exchange_strong(expected, SDS_SHUTDOWN_REQUESTED);
    _engine->SetShutdown();
  }
  return writeResp("ZA", request.Handle(), "", conn);
}

// ---- Answers ----

void SyncServerComm::LogResp(uint32_t conn_id, std::string_view hdl, std::string_view opcode) {
  LogLine("SERVER RESP <%1!d!-%2!s!>: %3!s!", conn_id, Text(hdl), Text(opcode));
}

void SyncServerComm::LogRespParm(std::string_view parm) { LogLine("    <0>: %1!s!", Text(parm)); }

bool SyncServerComm::writeResp(std::string_view opcode, std::string_view hdl, const char* p1,
                               ConnectionInfo& connInfo) {
  if (_engine->ServerVerbose()) {
    LogResp(connInfo._connectionNum, hdl, opcode);
    if (p1 != nullptr) LogRespParm(p1);
  }
  std::string head(opcode);
  head.append(hdl);
  std::string parm;
  // Null and empty differ: null sends no parameter at all, as for PR, while "" sends a bare CR LF,
  // as for an accepted SA. HR with handle 0001 and "0" goes out as HR00010 and CR LF.
  if (p1 != nullptr) parm.append(p1).append(kLineEnd);
  size_t failed = 0;
  {
    // One lock spans both sends, so that no event from the worker can land between the head and
    // its parameter.
    const auto write = connInfo._cliSocket->LockForWrite();
    if (!connInfo._cliSocket->SendAll(AsBytes(head)))
      failed = head.size();
    else if (!parm.empty() && !connInfo._cliSocket->SendAll(AsBytes(parm)))
      failed = parm.size();
  }
  if (failed == 0) return true;
  // Only now that the write lock is given back: a report may reach the event listener, which
  // takes the message lock before any socket's write lock.
  Message(DMT_ERROR, 1355, msg::kSyncServerWriteFailed, static_cast<uint32_t>(failed),
          connInfo._connectionNum);
  return false;
}

// ---- Shutdown ----

void SyncServerComm::RefuseRequests() {
  ShutdownState expected = SDS_NO_SHUTDOWN;
  _shutDown.compare_exchange_strong(expected, SDS_SHUTDOWN_REQUESTED);
}

// Must not be called with the queue lock held: a reader may be waiting for that lock in the middle
// of a request, and this function waits for the readers.
void SyncServerComm::Shutdown() {
  if (_shutDownDone) return;
  _shutDownDone = true;
  // Set before the listener is shut down, so that the accepter finds the new state when its accept
  // returns and leaves its loop.
  _shutDown.store(SDS_SHUTDOWN_INPROGRESS);
  _serverSocket.shutdown(Socket::SHUTDOWN_BOTH);

  std::list<std::unique_ptr<ConnectionInfo>> closing;
  {
    const std::lock_guard list(_readerThreadMutex);
    for (auto& conn : _readerStateInfo)
      if (!conn->_waitingForShutdown.load() && !conn->_threadIsDead.load())
        conn->_cliSocket->ShutdownBoth();
  }
  // Joined with the list mutex released, because the accepter needs it to collect finished readers
  // or to link a last connection.
  _accepterThread.Join();
  {
    const std::lock_guard list(_readerThreadMutex);
    for (auto at = _readerStateInfo.begin(); at != _readerStateInfo.end();) {
      auto next = std::next(at);
      if (!(*at)->_waitingForShutdown.load()) {
        // The accepter may have linked a connection after the pass above: its reader must not be
        // left waiting for a client that says nothing.
        (*at)->_cliSocket->ShutdownBoth();
        closing.splice(closing.end(), _readerStateInfo, at);
      }
      at = next;
    }
  }
  JoinAndFree(closing);

  // Stored before any request mutex is taken below. In the other order, a reader could get its
  // mutex after ZZ, still see the old state and answer another request.
  _shutDown.store(SDS_SHUTDOWN_LAST_CHANCE);
  {
    // Here the list mutex is held while request mutexes are taken, so a reader must never ask for
    // the list mutex while it processes requests.
    const std::lock_guard list(_readerThreadMutex);
    for (auto& conn : _readerStateInfo) {
      // A reader that holds this answers what it has read first; once it is ours, the reader
      // sees the last chance and stops before it takes another request.
      const std::lock_guard taking(conn->_requestMutex);
      if (!conn->_threadIsDead.load())
        writeResp("ZZ", std::string_view(conn->_shutdownHandle.data(), 4), nullptr, *conn);
      // Wakes a reader still blocked in its receive; without this the join below could wait for as
      // long as the client stays silent.
      conn->_cliSocket->ShutdownBoth();
    }
    closing.splice(closing.end(), _readerStateInfo);
  }
  JoinAndFree(closing);
  _serverSocket.close();
}

}  // namespace admintool::sync
