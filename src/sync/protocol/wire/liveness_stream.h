// The top of every stream stack of the synchronization client. It owns the stream lock under
// which commands and responses move chunk by chunk, and a liveness thread that shows the server
// the connection is alive while the worker is busy elsewhere: at every half of the liveness
// time-out it sends a NOOP command (or lets a stack that keeps itself alive do so), and, while
// liveness reads are on, reads the answer.
//
// The wrapped stack is not owned. The liveness thread ends quietly when the stream is made
// read-only, when closing asks it to, or when a NOOP fails; the worker then meets a broken
// connection on its own next read or write and reports it there. Lock order: the stream lock
// before the read lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <taskrt.h>

#include "base/thread/thread.h"
#include "net/layers/base.h"
#include "net/stream.h"
#include "sync/protocol/protocol_owner.h"

namespace admintool::sync {

class TVResponseReader;

// Passes every operation on to the stream below.
class ClientSyncStreamPassThrough : public ClientSyncStream {
 public:
  explicit ClientSyncStreamPassThrough(ClientSyncStream* stream) : _stream(stream) {}

  bool Destroy() override { return _stream->Destroy(); }
  bool Init(OptionList& options) override { return _stream->Init(options); }
  bool Fini() override { return _stream->Fini(); }
  bool OpenConnection() override { return _stream->OpenConnection(); }
  bool CloseConnection() override { return _stream->CloseConnection(); }
  size_t Write(ByteView bytes) override { return _stream->Write(bytes); }
  size_t WriteImmediate(ByteView bytes) override { return _stream->WriteImmediate(bytes); }
  size_t Read(MutableByteView buffer) override { return _stream->Read(buffer); }
  size_t ReadImmediate(MutableByteView buffer) override { return _stream->ReadImmediate(buffer); }
  bool Flush(bool changing_direction) override { return _stream->Flush(changing_direction); }
  bool SetOption(css_internal_stream_id id, CSSOption option, void* value, size_t size) override {
    return _stream->SetOption(id, option, value, size);
  }
  uint64_t GetProperty(css_internal_stream_id id, CSSProperty property) override {
    return _stream->GetProperty(id, property);
  }
  bool DoLiveness() override { return _stream->DoLiveness(); }

 protected:
  ~ClientSyncStreamPassThrough() = default;

  ClientSyncStream* const _stream;
};

class LivenessSyncStream : public ClientSyncStreamPassThrough {
 public:
  enum CommState { CS_NONE = 0, CS_READING = 1, CS_WRITING = 2 };

  LivenessSyncStream(ClientSyncStream* top, ProtocolOwner* owner);
  // Stops the liveness thread if it still runs; leaves the wrapped stack alone.
  virtual ~LivenessSyncStream();
  LivenessSyncStream(const LivenessSyncStream&) = delete;
  LivenessSyncStream& operator=(const LivenessSyncStream&) = delete;

  // Opens the stack and starts the liveness thread; without a thread the connection still works.
  bool OpenConnection() override;
  // Stops the liveness thread at once, and then closes the stack.
  bool CloseConnection() override;
  size_t Write(ByteView bytes) override;
  size_t WriteImmediate(ByteView bytes) override;
  size_t Read(MutableByteView buffer) override;
  size_t ReadImmediate(MutableByteView buffer) override;
  bool Flush(bool changing_direction) override;

  // The stream lock, which the thread that holds it may take again.
  void LockStream() { OS_MutexGet(&_streamMutex); }
  void UnlockStream() { OS_MutexGive(&_streamMutex); }

  // No more commands may be written: set just before the last command of a conversation.
  void SetReadOnly() { _readOnly = true; }
  bool IsReadOnly() const { return _readOnly; }
  bool WaitingToWrite() const { return _waitingToWriteNoop; }
  bool DoingWrite() const { return _doingWrite; }
  bool IsLive() const { return _streamIsLive; }
  CommState GetCommState() const { return _commState; }

  // While liveness reads are on, the liveness thread reads the answers to its NOOP commands;
  // otherwise they are left to the worker's reader, which passes over them.
  void BeginLivenessReads();
  void EndLivenessReads();

  // For the worker, with liveness reads off, before it uses a kept connection again: whether the
  // server still answers a NOOP. Reports nothing; a connection that fails it is only to be closed.
  bool ProbeLiveness();

  // For the worker waiting inside the stack with the stream lock held: when the liveness thread
  // waits for the lock to send a NOOP and no write is under way, gives the lock up until the
  // liveness thread has taken it, and then takes it back.
  void YieldToLiveness();
  // For the blocking callback of the stack: false on the liveness thread once closing has asked it
  // to end, so that a wait for a NOOP answer does not hold the closing up.
  bool ContinueWaiting();
  bool OnLivenessThread() const { return _thrdHandle.handle() == OS_Me(); }

 private:
  void livenessThread();
  // Sleeps until half the time-out has passed since `start`; false when asked to stop first.
  bool waitForTurn(std::chrono::steady_clock::time_point start);
  bool sendNoopAndReadAnswer(TVResponseReader& reader);
  bool readNoopAnswer(TVResponseReader& reader, uint16_t handle);
  void stopLivenessThread();
  bool StopRequested();

  std::atomic<CommState> _commState = CS_NONE;
  ProtocolOwner* _mainObj;
  a_mutex _readMutex{};
  a_mutex _streamMutex{};
  std::atomic<bool> _readResponses = false;
  std::atomic<bool> _streamIsLive = true;
  Thread _thrdHandle;
  std::atomic<bool> _waitingToWriteNoop = false;
  std::atomic<bool> _readOnly = false;
  std::atomic<bool> _doingWrite = false;
  bool _streamDoesLiveness = false;

  // Closing wakes the liveness thread from its sleep through this.
  std::mutex _stopMutex;
  std::condition_variable _stopSignal;
  bool _stopLiveness = false;
};

}  // namespace admintool::sync
