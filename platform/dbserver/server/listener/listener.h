#pragma once

#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files/unique_fd.h"
#include "dbserver/server/process/server.h"

namespace dbserver {

// Gives each client's socket a thread. Only the thread that made it calls it.
class SocketListener {
 public:
  SocketListener(Server& server, admintool::UniqueFd socket)
      : server_(server), socket_(std::move(socket)) {}
  // Sends away the clients that are left, and waits for their threads.
  ~SocketListener();

  int socket() const { return socket_.get(); }
  void Accept();
  // `first_hello` is that of the client that started the server, which has been read already.
  void Serve(admintool::UniqueFd socket, std::optional<dbwire::Hello> first_hello = std::nullopt);

 private:
  struct Client {
    admintool::UniqueFd socket;  // invalid once the thread has finished
    std::thread thread;
  };

  void Run(Client& client, int socket, std::optional<dbwire::Hello> hello);
  void JoinFinished();

  Server& server_;
  admintool::UniqueFd socket_;
  std::mutex mutex_;  // guards the clients' sockets
  std::list<Client> clients_;
};

}  // namespace dbserver
