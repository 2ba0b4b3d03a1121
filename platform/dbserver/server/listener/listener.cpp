#include "dbserver/server/listener/listener.h"

#include <sys/socket.h>

#include <new>
#include <system_error>

#include "dbserver/server/listener/client.h"

namespace dbserver {
namespace {

// Without descriptors to spare, the waiting client would wake the listener at once, for ever.
constexpr std::chrono::milliseconds kPauseAfterFailure{20};

}  // namespace

SocketListener::~SocketListener() {
  socket_.reset();
  {
    const std::lock_guard lock(mutex_);
    for (const Client& client : clients_) {
      if (client.socket) shutdown(client.socket.get(), SHUT_RD);
    }
  }
  for (Client& client : clients_) client.thread.join();
}

void SocketListener::Accept() {
  JoinFinished();
  admintool::UniqueFd socket(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!socket) return std::this_thread::sleep_for(kPauseAfterFailure);
  try {
    Serve(std::move(socket));
  } catch (const std::system_error&) {
    clients_.pop_back();  // no thread could be had; the client finds its socket closed
  }
}

void SocketListener::Serve(admintool::UniqueFd socket, std::optional<dbwire::Hello> first_hello) {
  const int number = socket.get();
  Client& client = clients_.emplace_back(Client{std::move(socket)});
  client.thread =
      std::thread(&SocketListener::Run, this, std::ref(client), number, std::move(first_hello));
}

void SocketListener::Run(Client& client, int socket, std::optional<dbwire::Hello> hello) {
  const bool is_first = hello.has_value();
  try {
    if (!is_first) hello = ReceiveHello(socket);
    if (hello) ServeClient(server_, socket, *hello, is_first);
  } catch (const std::bad_alloc&) {
    // The connection has been rolled back on the way here, and the others go on.
    if (is_first) server_.FirstClientServed();
  }
  // The client waits for its socket to close. If the server is stopping, its exit does that.
  const bool stopped = server_.stopped();
  const std::lock_guard lock(mutex_);
  if (stopped) (void)client.socket.release();
  client.socket.reset();
}

void SocketListener::JoinFinished() {
  const std::lock_guard lock(mutex_);
  clients_.remove_if([](Client& client) {
    if (!client.socket) client.thread.join();
    return !client.socket;
  });
}

}  // namespace dbserver
