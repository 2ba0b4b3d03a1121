#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/files/unique_fd.h"
#include "dbclient/common.h"
#include "dbwire/frame_channel.h"

namespace dbclient {

// The result of one request.
struct Reply {
  Bytes frame;
  Code code = Code::kOk;  // an error, a warning or success
  std::string_view message;
  int64_t row_count = 0;
  ByteReader body{{}};  // what the request gives beyond that; empty after an error

  // The error, if the code is one.
  Status status() const;
};

// Lets another thread cancel whichever request is under way.
class CancelPoint {
 public:
  void Arm(int socket);
  // Whether a cancel was sent since Arm.
  bool Disarm();
  bool Cancel();

 private:
  std::mutex mutex_;
  int socket_ = -1;
  bool sent_ = false;
};

// One socket to a server.
class Link {
 public:
  using MessageHandler = std::function<void(std::string_view)>;

  explicit Link(admintool::UniqueFd socket) : socket_(std::move(socket)), channel_(socket_.get()) {}

  // Sends a frame and awaits its result. This fails only if the link does, which is for good; the
  // server's own errors are in the reply. The reply is received into `reuse`, whose memory a large
  // answer like the last need not fill afresh.
  Result<Reply> Exchange(const Bytes& frame, CancelPoint* cancel = nullptr,
                         const MessageHandler& on_message = {}, Bytes reuse = {});

  // Once connected: offers the server memory to take turns through, which it may refuse; either
  // way the link goes on as before. A link lost meanwhile fails the next exchange, as it would
  // have.
  void OfferSharedArea();

  // Sends a request on a thread of its own, whose reply only TakeAside gives. The caller asks for
  // nothing else meanwhile: every other exchange first waits for that reply and drops it. For a
  // request without side effects whose answer the caller may not want, such as pages read ahead;
  // when no thread can be had, it is not sent.
  void StartAside(Bytes frame, Bytes reuse);
  bool has_aside() const { return aside_ != nullptr; }
  // Waits for the reply to the request sent aside; fails as Exchange would have.
  Result<Reply> TakeAside();

  // Waits for the server to close its end. A server that is stopping does so by exiting.
  void AwaitClose();
  bool busy() const { return busy_; }
  // Whether the server has neither closed its end nor sent anything unasked. It does not wait.
  // While a request is aside, whose reply is asked for, only a closed end counts.
  bool Quiet() const;

 private:
  // A link that goes while its request is aside closes first, so that the thread need not wait
  // for the server.
  struct Aside {
    int socket = -1;
    std::thread thread;
    Result<Reply> reply = Fail(Code::kConnectionLost, "");
    ~Aside();
  };

  void SettleAside();
  Result<Reply> Exchange(const Bytes& frame, CancelPoint* cancel, const MessageHandler& on_message,
                         Bytes reuse, int descriptor);
  Result<Reply> Converse(const Bytes& frame, CancelPoint* cancel, const MessageHandler& on_message,
                         Bytes reuse, int descriptor);

  admintool::UniqueFd socket_;
  dbwire::FrameChannel channel_;  // of `socket_`, while it is open
  bool busy_ = false;
  std::unique_ptr<Aside> aside_;  // last, so that its thread has ended before the rest goes
};

}  // namespace dbclient
