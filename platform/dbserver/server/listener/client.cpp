#include "dbserver/server/listener/client.h"

#include <poll.h>

#include <cstdlib>

#include "dbserver/server/connections/connection.h"
#include "dbserver/server/requests/requests.h"
#include "dbwire/frame_channel.h"
#include "locale/charset/info/charset_info.h"

namespace dbserver {
namespace {

using dbwire::Hello;
using dbwire::Purpose;
using dbwire::Request;

// Checks the hello's user and password against the database that it means.
Status Authorize(Server& server, dbwire::FrameChannel& channel, Hello login, Permission permission,
                 std::string_view action) {
  if (permission == Permission::kAll) return {};
  if (permission == Permission::kUtilityDatabase) {
    login.database_file.clear();
    login.database_name = dbwire::kUtilityDatabase;
  }
  login.new_password.clear();
  if (permission != Permission::kNone &&
      TRY(Connection::LogIn(server, channel, login, false))->was_dba_at_login()) {
    return {};
  }
  return Fail(Code::kPermissionDenied, "Permission denied: you may not ", action, '.');
}

// A database that is not running cannot vouch for anyone, so the server's first one must.
Status AuthorizeStart(Server& server, dbwire::FrameChannel& channel, Hello login, bool is_first) {
  if (is_first || login.database_file.empty() || server.IsRunning(login)) return {};
  login.database_file.clear();
  login.database_name.clear();
  return Authorize(server, channel, login, server.switches().start_database, "start a database");
}

Status Administer(Server& server, dbwire::FrameChannel& channel, const Hello& hello,
                  bool is_first) {
  const Switches& switches = server.switches();
  if (hello.purpose == Purpose::kStartDatabase) {
    TRY(AuthorizeStart(server, channel, hello, is_first));
    return server.StartDatabase(hello);
  }
  if (hello.purpose == Purpose::kStopDatabase) {
    TRY(Authorize(server, channel, hello, switches.stop_database, "stop the database"));
    return server.StopDatabase(hello);
  }
  TRY(Authorize(server, channel, hello, switches.stop_server, "stop the server"));
  return server.Stop(hello.unconditional);
}

Result<std::unique_ptr<Connection>> Connect(Server& server, dbwire::FrameChannel& channel,
                                            const Hello& hello, bool is_first) {
  if (hello.auto_start) TRY(AuthorizeStart(server, channel, hello, is_first));
  auto connection = TRY(Connection::LogIn(server, channel, hello, hello.auto_start));
  TRY(connection->Admit(hello.auto_stop));
  return connection;
}

// Whether this server takes requests through memory that the client shares. Tests clear it to
// serve every client through its socket alone, as a server that cannot map the memory does.
bool MayShare() {
  static const bool may = getenv(dbwire::kFramesOnSocket) == nullptr;
  return may;
}

// The client offers memory to share, along with the request; the answer says whether it is taken,
// and the area is used from the next request on.
bool ShareArea(dbwire::FrameChannel& channel, ResultFrame& result) {
  const admintool::UniqueFd descriptor = channel.socket_reader().TakeDescriptor();
  std::unique_ptr<dbwire::SharedArea> area;
  if (descriptor && !channel.shared() && MayShare())
    area = dbwire::SharedArea::Map(descriptor.get());
  result.body().Write<uint8_t>(area != nullptr);
  if (!result.Send(channel)) return false;
  if (area != nullptr) channel.Share(std::move(area), dbwire::Side::kServer);
  return true;
}

// A connection that the server drops, or cuts as it stops, has its socket shut down, and whatever
// is sent after that is lost, the error of the request that this interrupted among them. An answer
// in the memory must be lost the same.
bool IsCut(const dbwire::FrameChannel& channel) {
  pollfd watched{.fd = channel.socket(), .events = POLLIN};
  return channel.shared() && poll(&watched, 1, 0) > 0 && (watched.revents & POLLHUP) != 0;
}

// True if the client asked to disconnect, and awaits the answer.
bool ServeRequests(Connection& connection, ResultFrame& result) {
  Requests requests(connection, result);
  dbwire::FrameChannel& channel = connection.channel();
  for (dbwire::Bytes frame; channel.Receive(frame) && !frame.empty();) {
    const auto request = static_cast<Request>(frame.front());
    if (request == Request::kCancel) continue;  // its request is over
    result.Clear();
    if (request == Request::kDisconnect) return true;
    if (request == Request::kShareArea && frame.size() == 1) {
      if (!ShareArea(channel, result)) break;
      continue;
    }

    const Status status = requests.Serve(frame);
    if (!status.ok() && IsCut(channel)) break;
    const bool sent = status.ok() ? result.Send(channel)
                                  : result.SendError(channel, status.code(),
                                                     connection.ToClient(status.error().message));
    if (!sent || status.code() == Code::kProtocol) break;
    if (status.ok()) requests.WorkAhead();
  }
  return false;
}

}  // namespace

std::optional<Hello> ReceiveHello(int socket) {
  dbwire::Bytes frame;
  if (!dbwire::ReceiveFrame(socket, frame, dbwire::kMaxHelloFrame) || frame.empty())
    return std::nullopt;
  ByteReader in(frame);
  Hello hello = dbwire::ReadHello(in);
  explicit_bzero(frame.data(), frame.size());
  if (in.ok()) return hello;
  ResultFrame().SendError(socket, Code::kProtocol, "The client and the server do not match.");
  return std::nullopt;
}

void ServeClient(Server& server, int socket, const Hello& hello, bool is_first) {
  dbwire::FrameChannel channel(socket);
  std::unique_ptr<Connection> connection;
  const Status status = [&]() -> Status {
    if (hello.purpose != Purpose::kConnect) return Administer(server, channel, hello, is_first);
    connection = TRY(Connect(server, channel, hello, is_first));
    return {};
  }();
  if (is_first) server.FirstClientServed();

  ResultFrame result;
  if (!status.ok()) {
    result.SendError(channel, status.code(), status.error().message);
    return;
  }
  if (connection) {
    dbwire::WriteText(result.body(), connection->charsets().Of(false)->orv_label());
    dbwire::WriteText(result.body(), connection->ToClient(connection->info().name));
  }
  if (!result.Send(channel) || !connection || !ServeRequests(*connection, result)) return;
  connection.reset();
  result.Send(channel);
}

}  // namespace dbserver
