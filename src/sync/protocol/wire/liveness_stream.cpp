/*
 * Keeps a connection alive while the worker is busy, by a thread that sends a NOOP whenever half
 * the liveness time-out has passed, or lets the underlying stream do its own check. _streamMutex
 * keeps NOOPs out of the worker's chunks, and _readMutex guards whether the thread may read
 * answers. The thread takes _streamMutex first and _readMutex second. OpenConnection starts the
 * thread, and closing or destroying the stream joins it.
 */
#include "sync/protocol/wire/liveness_stream.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "sync/protocol/protocol_reports.h"
#include "sync/protocol/wire/command.h"
#include "sync/protocol/wire/response_reader.h"

namespace admintool::sync {
namespace {

constexpr size_t kLivenessStackSize = 5120;
constexpr auto kLivenessStep = std::chrono::milliseconds(750);
constexpr auto kLongestYieldSleep = std::chrono::milliseconds(500);

using Clock = std::chrono::steady_clock;

// Holds a counting lock of the task library.
class Hold {
 public:
  explicit Hold(a_mutex& lock) : lock_(lock) { OS_MutexGet(&lock_); }
  ~Hold() { OS_MutexGive(&lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  a_mutex& lock_;
};

}  // namespace

LivenessSyncStream::LivenessSyncStream(ClientSyncStream* top, ProtocolOwner* owner)
    : ClientSyncStreamPassThrough(top), _mainObj(owner) {
  ut_safe_pthread_mutex_init(&_readMutex.mutex, nullptr);
  ut_safe_pthread_mutex_init(&_streamMutex.mutex, nullptr);
}

LivenessSyncStream::~LivenessSyncStream() {
  // The thread uses both mutexes, so it has to be joined before they are destroyed.
  stopLivenessThread();
  ut_safe_pthread_mutex_destroy(&_readMutex.mutex);
  ut_safe_pthread_mutex_destroy(&_streamMutex.mutex);
}

bool LivenessSyncStream::OpenConnection() {
  stopLivenessThread();
  if (!_stream->OpenConnection()) return false;
  _streamIsLive = true;
  {
    const std::lock_guard lock(_stopMutex);
    // Cleared before the thread starts; a flag left from an earlier stop would end it at its first
    // wait.
    _stopLiveness = false;
  }
  _streamDoesLiveness =
      _stream->GetProperty(CSS_INVALID_INTERNAL_STREAM_ID, CSSDoesLivenessProp) != 0;
  // A thread that cannot start is reported, but the connection still counts as open.
  if (!_thrdHandle.Start("liveness", kLivenessStackSize, [this] { livenessThread(); })) {
    reports::LivenessThreadNotStarted();
  }
  return true;
}

bool LivenessSyncStream::CloseConnection() {
  stopLivenessThread();
  return _stream->CloseConnection();
}

// The caller must not hold the stream lock, since Join would then wait for a thread that is itself
// waiting for that lock.
void LivenessSyncStream::stopLivenessThread() {
  if (!_thrdHandle.started()) return;
  {
    const std::lock_guard lock(_stopMutex);
    _stopLiveness = true;
  }
  _stopSignal.notify_all();
  _thrdHandle.Join();
}

bool LivenessSyncStream::StopRequested() {
  const std::lock_guard lock(_stopMutex);
  return _stopLiveness;
}

size_t LivenessSyncStream::Write(ByteView bytes) {
  _commState = CS_WRITING;
  // While this is set, YieldToLiveness returns at once, so the lock is not given up in the middle
  // of a write.
  const BusyScope busy(_doingWrite);
  return _stream->Write(bytes);
}

size_t LivenessSyncStream::WriteImmediate(ByteView bytes) {
  _commState = CS_WRITING;
  const BusyScope busy(_doingWrite);
  return _stream->WriteImmediate(bytes);
}

size_t LivenessSyncStream::Read(MutableByteView buffer) {
  _commState = CS_READING;
  return _stream->Read(buffer);
}

size_t LivenessSyncStream::ReadImmediate(MutableByteView buffer) {
  _commState = CS_READING;
  return _stream->ReadImmediate(buffer);
}

bool LivenessSyncStream::Flush(bool changing_direction) {
  const Hold lock(_streamMutex);
  _commState = CS_NONE;
  const BusyScope busy(_doingWrite);
  return _stream->Flush(changing_direction);
}

void LivenessSyncStream::BeginLivenessReads() {
  const Hold lock(_readMutex);
  _readResponses = true;
}

// The liveness thread holds _readMutex from sending its NOOP until the answer is read, so this
// waits for an exchange under way; afterwards the responses belong to the worker alone.
void LivenessSyncStream::EndLivenessReads() {
  const Hold lock(_readMutex);
  _readResponses = false;
}

void LivenessSyncStream::YieldToLiveness() {
  if (!_waitingToWriteNoop || _doingWrite) return;
  if (__atomic_load_n(&_streamMutex.owner, __ATOMIC_RELAXED) != OS_Me()) return;
  // The lock counts nested holds, and the other thread gets it only when all are released. A depth
  // of 2 means two unlocks here and two locks at the end.
  const unsigned held = _streamMutex.count;
  for (unsigned i = 0; i < held; ++i) UnlockStream();
  // The flag is cleared only once the liveness thread owns the lock, so the worker cannot take it
  // back too early; LockStream then blocks until the NOOP is done.
  for (auto sleep = std::chrono::milliseconds(1); _waitingToWriteNoop;
       sleep = std::min(sleep + std::chrono::milliseconds(1), kLongestYieldSleep)) {
    std::this_thread::sleep_for(sleep);
  }
  for (unsigned i = 0; i < held; ++i) LockStream();
}

// The worker may always go on waiting; the liveness thread gives up once a stop is requested, so
// that Join need not wait for the server.
bool LivenessSyncStream::ContinueWaiting() { return !OnLivenessThread() || !StopRequested(); }

void LivenessSyncStream::livenessThread() {
  const reports::QuietThread quiet;
  TVResponseReader reader(this, _mainObj);
  while (waitForTurn(Clock::now())) {
    if (_readOnly) return;
    _waitingToWriteNoop = true;
    const Hold lock(_streamMutex);
    _waitingToWriteNoop = false;
    // Tested again because the stream may have become read-only while this thread waited for the
    // lock.
    if (_readOnly) return;
    _streamIsLive = _streamDoesLiveness ? _stream->DoLiveness()
                                        : _streamIsLive && sendNoopAndReadAnswer(reader);
    if (!_streamIsLive) return;
  }
}

// Half the time-out is measured to the millisecond, and a short time-out shortens the step: with
// one of a second or two, a NOOP counted in whole seconds of 750 ms steps would be due only after
// the server's silence had already run the read out of time.
bool LivenessSyncStream::waitForTurn(Clock::time_point start) {
  for (;;) {
    // Read on every step, so a changed time-out takes effect during the wait. With 2 seconds the
    // step is 500 ms and the turn comes after about 1 second; from 3 seconds up the step is 750
    // ms.
    const std::chrono::milliseconds timeout(1000 * int64_t{_mainObj->GetLivenessTimeout()});
    const auto step = std::min<std::chrono::milliseconds>(kLivenessStep, timeout / 4);
    {
      std::unique_lock lock(_stopMutex);
      if (_stopSignal.wait_for(lock, step, [this] { return _stopLiveness; })) return false;
    }
    if (2 * (Clock::now() - start) >= timeout) return true;
  }
}

// Runs on the calling thread and reads the answer whatever _readResponses says, so call it only
// where no response to another command is still due: readNoopAnswer would take that for a failure.
bool LivenessSyncStream::ProbeLiveness() {
  if (_readOnly || !_streamIsLive) return false;
  const Hold lock(_streamMutex);
  const reports::QuietThread quiet;
  if (_streamDoesLiveness) return _streamIsLive = _stream->DoLiveness();
  TVResponseReader reader(this, _mainObj);
  TVProtocolCommand noop(this, _mainObj, _mainObj->GetRawOutputFile());
  noop.SetCmd(TVCMD_NOOP, /*special_handle=*/true);
  _streamIsLive =
      noop.Send() && Flush(/*changing_direction=*/true) && readNoopAnswer(reader, noop.GetHandle());
  return _streamIsLive;
}

bool LivenessSyncStream::sendNoopAndReadAnswer(TVResponseReader& reader) {
  const Hold lock(_readMutex);
  const bool reading = _readResponses;
  TVProtocolCommand noop(this, _mainObj, _mainObj->GetRawOutputFile());
  noop.SetCmd(TVCMD_NOOP, /*special_handle=*/true);
  if (!noop.Send() || !Flush(/*changing_direction=*/reading)) return false;
  // When reading is not allowed, a successful write and flush is enough, and the answer stays in
  // the stream.
  return !reading || readNoopAnswer(reader, noop.GetHandle());
}

// Answers to older NOOP commands, which the worker left unread, come first.
bool LivenessSyncStream::readNoopAnswer(TVResponseReader& reader, uint16_t handle) {
  for (;;) {
    TVResponseId id = TVRESP_NULL;
    uint16_t answered = 0;
    if (!reader.ReadResponse(/*skip_responses=*/false)) return false;
    reader.GetResponseId(&id);
    reader.GetCmdHdl(&answered);
    if (id != TVRESP_OK || !IsNoopHandle(answered)) return false;
    if (answered == handle) return true;
  }
}

}  // namespace admintool::sync
