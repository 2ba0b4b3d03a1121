#include "dbclient/link.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

namespace dbclient {
namespace {

Status ConnectionLost() {
  return Fail(Code::kConnectionLost, "The connection to the database server was lost.");
}

// While it lives, the calling thread blocks every signal, so that a thread started meanwhile takes
// none of the program's signals, which stay with the threads that the program chose.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

Status Reply::status() const {
  if (code >= Code::kOk) return {};
  return SqlError{code, std::string(message)};
}

void CancelPoint::Arm(int socket) {
  const std::lock_guard lock(mutex_);
  socket_ = socket;
  sent_ = false;
}

bool CancelPoint::Disarm() {
  const std::lock_guard lock(mutex_);
  socket_ = -1;
  return sent_;
}

// Once is enough for a request, and more could fill a socket that the server is not reading.
bool CancelPoint::Cancel() {
  constexpr std::array kCancel = {static_cast<uint8_t>(Request::kCancel)};
  const std::lock_guard lock(mutex_);
  if (socket_ < 0) return false;
  sent_ = true;  // a part of it may have gone
  return dbwire::SendFrame(std::exchange(socket_, -1), kCancel);
}

Result<Reply> Link::Exchange(const Bytes& frame, CancelPoint* cancel,
                             const MessageHandler& on_message, Bytes reuse) {
  return Exchange(frame, cancel, on_message, std::move(reuse), -1);
}

// The thread has the channel to itself until it is joined. A message would come out of its turn,
// so the reply it came with is not one to use: the request is then taken as failed, and the
// link with it, as a message never comes with the requests that are sent aside.
void Link::StartAside(Bytes frame, Bytes reuse) {
  SettleAside();
  if (!socket_) return;
  try {
    aside_ = std::make_unique<Aside>();
    Aside& aside = *aside_;
    aside.socket = socket_.get();
    const SignalsHeld signals;
    aside.thread =
        std::thread([this, &aside, frame = std::move(frame), reuse = std::move(reuse)]() mutable {
          bool messaged = false;
          aside.reply = Converse(
              frame, nullptr, [&](std::string_view) { messaged = true; }, std::move(reuse), -1);
          if (messaged) aside.reply = ProtocolError();
        });
  } catch (const std::exception&) {  // no memory or no thread: nothing was sent
    aside_.reset();
  }
}

Link::Aside::~Aside() {
  if (!thread.joinable()) return;
  shutdown(socket, SHUT_RDWR);
  thread.join();
}

Result<Reply> Link::TakeAside() {
  if (aside_ == nullptr) return ConnectionLost();
  aside_->thread.join();
  Result<Reply> reply = std::move(aside_->reply);
  aside_.reset();
  if (!reply.ok()) socket_.reset();
  return reply;
}

void Link::SettleAside() {
  if (aside_ != nullptr) (void)TakeAside();
}

// On a single processor neither side could spin on the memory, and each turn would cost a wake-up
// on the socket as before, besides the copies.
void Link::OfferSharedArea() {
  SettleAside();
  if (getenv(dbwire::kFramesOnSocket) != nullptr || !dbwire::CanSpin()) return;
  admintool::UniqueFd descriptor;
  std::unique_ptr<dbwire::SharedArea> area = dbwire::SharedArea::Create(descriptor);
  if (area == nullptr) return;
  const Bytes offer = {static_cast<uint8_t>(Request::kShareArea)};
  Result<Reply> reply = Exchange(offer, nullptr, {}, {}, descriptor.get());
  if (reply.ok() && reply->code == Code::kOk && reply->body.Read<uint8_t>() == 1 &&
      reply->body.ok()) {
    channel_.Share(std::move(area), dbwire::Side::kClient);
  }
}

Result<Reply> Link::Exchange(const Bytes& frame, CancelPoint* cancel,
                             const MessageHandler& on_message, Bytes reuse, int descriptor) {
  if (!socket_) return ConnectionLost();
  if (busy_) return Fail(Code::kProtocol, "The connection is in the middle of another request.");
  SettleAside();
  if (!socket_) return ConnectionLost();
  if (frame.size() > dbwire::kMaxFrame) {
    return Fail(Code::kBadHostVariable, "The values are too long for one request.");
  }
  // However the exchange ends, a link that was left in its middle is of no more use.
  struct Conversation {
    Link& link;
    CancelPoint* cancel;
    bool complete = false;
    ~Conversation() {
      if (cancel != nullptr && cancel->Disarm()) link.channel_.CountSingle();
      if (!complete) link.socket_.reset();
      link.busy_ = false;
    }
  } conversation{*this, cancel};
  busy_ = true;
  Result<Reply> reply = Converse(frame, cancel, on_message, std::move(reuse), descriptor);
  conversation.complete = reply.ok();
  return reply;
}

Result<Reply> Link::Converse(const Bytes& frame, CancelPoint* cancel,
                             const MessageHandler& on_message, Bytes reuse, int descriptor) {
  const bool sent =
      descriptor >= 0 ? dbwire::SendFrame(socket_.get(), frame, descriptor) : channel_.Send(frame);
  if (!sent) return ConnectionLost();
  if (cancel != nullptr) cancel->Arm(socket_.get());

  Reply reply{.frame = std::move(reuse)};
  for (;;) {
    if (!channel_.Receive(reply.frame)) return ConnectionLost();
    reply.body = ByteReader(reply.frame);
    if (reply.body.Read<uint8_t>() != static_cast<uint8_t>(dbwire::Answer::kMessage)) break;
    if (on_message) on_message(dbwire::ReadText(reply.body));
  }
  reply.code = static_cast<Code>(reply.body.Read<int32_t>());
  reply.row_count = reply.body.Read<int64_t>();
  reply.message = dbwire::ReadText(reply.body);
  if (!reply.body.ok()) return ProtocolError();
  return reply;
}

// The thread aside does not close the socket, so it may be watched meanwhile.
bool Link::Quiet() const {
  if (!socket_ || busy_) return false;
  const bool aside = aside_ != nullptr;
  pollfd watched{.fd = socket_.get(),
                 .events = static_cast<short>(aside ? POLLRDHUP : POLLIN | POLLRDHUP)};
  return poll(&watched, 1, 0) == 0;
}

void Link::AwaitClose() {
  SettleAside();
  Bytes ignored;
  while (socket_ && channel_.socket_reader().Receive(ignored)) {
  }
  socket_.reset();
}

}  // namespace dbclient
