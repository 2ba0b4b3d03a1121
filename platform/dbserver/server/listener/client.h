// All that happens on one client's socket.
#pragma once

#include <optional>

#include "dbserver/server/process/server.h"
#include "dbwire/protocol.h"

namespace dbserver {

// Nothing if the peer is not a client of this version; it has then been told so.
std::optional<dbwire::Hello> ReceiveHello(int socket);

// Does what the hello asks, and if that is to connect, serves requests until the connection ends.
// `is_first` marks the client that started the server.
void ServeClient(Server& server, int socket, const dbwire::Hello& hello, bool is_first);

}  // namespace dbserver
