// A scripted synchronization server on the loopback interface, and a client connection to it
// through a real TCP/IP stack under the liveness stream.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "net/factory.h"
#include "support/started_library.h"
#include "sync/download/protocol_ids.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync::test {

// The bytes of one chunk.
inline std::string Chunk(uint16_t handle, uint8_t flags, uint32_t id_or_index,
                         std::string_view payload) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  const bool first = (flags & kChunkFirst) != 0;
  out.Write<uint16_t>(static_cast<uint16_t>((first ? 5 : 7) + payload.size()));
  out.Write(handle);
  out.Write(flags);
  if (first) {
    out.Write<uint16_t>(static_cast<uint16_t>(id_or_index));
  } else {
    out.Write(id_or_index);
  }
  out.WriteText(payload);
  return std::string(AsText(bytes));
}

// A response in one chunk.
inline std::string Response(uint16_t handle, TVResponseId id, std::string_view payload = {}) {
  return Chunk(handle, kChunkFirst | kChunkLast, id, payload);
}

template <typename T>
std::string Little(T value) {
  std::string bytes(sizeof value, '\0');
  StoreLittle(bytes.data(), value);
  return bytes;
}

// What a peer does: it sends `reply` once it has seen `noops_before_reply` NOOP commands, and
// then, with `end_after_reply`, ends its side of the connection. It can answer each NOOP with OK.
struct PeerScript {
  std::string reply;
  bool answer_noops = false;
  size_t noops_before_reply = 0;
  bool end_after_reply = false;
};

// Accepts one connection, plays its script and keeps what it receives until the client closes.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::string reply) : LoopbackPeer(PeerScript{std::move(reply)}) {}
  explicit LoopbackPeer(PeerScript script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  // Ends a connection that the client left open.
  ~LoopbackPeer() {
    shutdown(listener_, SHUT_RDWR);
    shutdown(connection_.load(), SHUT_RDWR);
    thread_.join();
    if (connection_ >= 0) close(connection_);
    close(listener_);
  }

  uint16_t port() const { return port_; }
  std::string options() const { return "host=127.0.0.1;port=" + std::to_string(port_); }

  // What arrived until the client closed the connection.
  std::string Received() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return closed_; });
    return received_;
  }

  // The NOOP commands seen so far, with the time each arrived.
  std::vector<std::chrono::steady_clock::time_point> NoopTimes() {
    const std::lock_guard lock(mutex_);
    return noops_;
  }

  // Waits until `count` NOOP commands have arrived; false when the client closed first or none
  // came for a minute.
  bool WaitForNoops(size_t count) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, std::chrono::minutes(1),
                   [&] { return closed_ || noops_.size() >= count; });
    return noops_.size() >= count;
  }

 private:
  void Serve() {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    connection_ = connection;
    if (connection >= 0) {
      const int on = 1;
      setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::thread sender([&] {
        {
          std::unique_lock lock(mutex_);
          done_.wait(lock,
                     [this] { return closed_ || noops_.size() >= script_.noops_before_reply; });
        }
        SendAll(connection, script_.reply);
        if (script_.end_after_reply) shutdown(connection, SHUT_WR);
      });
      Receive(connection);
      {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        done_.notify_all();
      }
      sender.join();
    }
    const std::lock_guard lock(mutex_);
    closed_ = true;
    done_.notify_all();
  }

  void SendAll(int connection, std::string_view bytes) {
    const std::lock_guard lock(send_mutex_);
    while (!bytes.empty()) {
      const ssize_t sent = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
  }

  void Receive(int connection) {
    char buffer[65536];
    size_t parsed = 0;
    for (ssize_t count; (count = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
      std::unique_lock lock(mutex_);
      received_.append(buffer, static_cast<size_t>(count));
      // Walks the chunks that have arrived whole.
      while (received_.size() - parsed >= 2) {
        const auto length = LoadLittle<uint16_t>(received_.data() + parsed);
        if (received_.size() - parsed < 2u + length) break;
        const auto handle = LoadLittle<uint16_t>(received_.data() + parsed + 2);
        const auto flags = static_cast<uint8_t>(received_[parsed + 4]);
        const bool noop = (flags & kChunkFirst) != 0 &&
                          LoadLittle<uint16_t>(received_.data() + parsed + 5) == TVCMD_NOOP;
        parsed += 2u + length;
        if (!noop) continue;
        noops_.push_back(std::chrono::steady_clock::now());
        done_.notify_all();
        if (!script_.answer_noops) continue;
        lock.unlock();
        SendAll(connection, Response(handle, TVRESP_OK));
        lock.lock();
      }
    }
  }

  PeerScript script_;
  int listener_ = -1;
  std::atomic<int> connection_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_, send_mutex_;
  std::condition_variable done_;
  bool closed_ = false;
  std::string received_;
  std::vector<std::chrono::steady_clock::time_point> noops_;
};

// Stands in for the synchronization: counts what the protocol layer asks of it.
class TestOwner final : public ProtocolOwner {
 public:
  const VerbosityInfo& GetVerbosity() const override { return verbosity; }
  void LogIOError() override { ++io_errors; }
  void SetOutputFailed() override { output_failed = true; }
  uint16_t GetLivenessTimeout() override { return timeout.load(); }
  int GetRawOutputFile() const override { return raw_file; }

  VerbosityInfo verbosity;
  std::atomic<int> io_errors = 0;
  std::atomic<bool> output_failed = false;
  std::atomic<uint16_t> timeout = 240;
  int raw_file = -1;
};

// Keeps the number of every error and warning, and the text of every trace line.
class Messages final : public ListenerItem {
 public:
  Messages() {
    callHandleError = callHandleWarning = callHandleLog = callHandleMsg = true;
    SyncOutput::AddListener(this);
  }
  ~Messages() override { SyncOutput::RemoveListener(this); }

  void HandleError(const char* text, uint32_t msgid, uint32_t) override {
    Keep(errors_, msgid, text);
  }
  void HandleWarning(const char* text, uint32_t msgid, uint32_t) override {
    Keep(warnings_, msgid, text);
  }
  void HandleMsg(const char* text, uint32_t msgid, uint32_t) override {
    Keep(messages_, msgid, text);
  }
  void HandleLog(const char* text, uint32_t msgid, uint32_t) override {
    const std::lock_guard lock(mutex_);
    logs_.emplace_back(text);
    log_numbers_.push_back(msgid);
  }

  std::vector<uint32_t> errors() {
    const std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<uint32_t> warnings() {
    const std::lock_guard lock(mutex_);
    return warnings_;
  }
  std::vector<uint32_t> messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> logs() {
    const std::lock_guard lock(mutex_);
    return logs_;
  }
  std::vector<uint32_t> log_numbers() {
    const std::lock_guard lock(mutex_);
    return log_numbers_;
  }
  // Every text of every kind, one a line.
  std::string text() {
    const std::lock_guard lock(mutex_);
    return text_;
  }
  void Clear() {
    const std::lock_guard lock(mutex_);
    errors_.clear();
    warnings_.clear();
    messages_.clear();
    logs_.clear();
    log_numbers_.clear();
    text_.clear();
  }

 private:
  void Keep(std::vector<uint32_t>& list, uint32_t msgid, const char* text) {
    const std::lock_guard lock(mutex_);
    list.push_back(msgid);
    text_ += text;
    text_ += '\n';
  }

  std::mutex mutex_;
  std::vector<uint32_t> errors_, warnings_, messages_, log_numbers_;
  std::vector<std::string> logs_;
  std::string text_;
};

// A hub with no host callbacks, for the life of a test.
class ProtocolTest : public admintool::test::LibraryTest {
 protected:
  ProtocolTest() {
    SyncOutput::AllocOutputObj(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               false);
  }
  ~ProtocolTest() override {
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  }

  TestOwner owner_;
};

// A TCP/IP stack to a peer, under a liveness stream.
class PeerConnection {
 public:
  PeerConnection(const LoopbackPeer& peer, ProtocolOwner& owner) {
    // What the connection's blocking callback does for the liveness stream.
    callbacks_.SetCallback(
        [](void* self) {
          auto& stream = *static_cast<PeerConnection*>(self)->stream_;
          stream.YieldToLiveness();
          return stream.ContinueWaiting();
        },
        this);
    factory_.RegisterBuiltInLayers();
    options_.Parse(peer.options());
    instance_ = factory_.CreateStream("tcpip", error, options_, callbacks_, nullptr);
    if (!instance_) throw std::runtime_error(error.CreateErrorString());
    stream_.emplace(&instance_->GetStream(), &owner);
    if (!stream_->OpenConnection()) throw std::runtime_error(error.CreateErrorString());
  }
  ~PeerConnection() { Close(); }

  LivenessSyncStream* stream() { return &*stream_; }
  void Close() {
    if (stream_) {
      stream_->CloseConnection();
      stream_.reset();
    }
  }

  CSSError error;

 private:
  CSSCallbacks callbacks_;
  OptionList options_;
  CSSFactory factory_;
  std::unique_ptr<ClientUserStreamInstance> instance_;
  std::optional<LivenessSyncStream> stream_;
};

}  // namespace admintool::sync::test
