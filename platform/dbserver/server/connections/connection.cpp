#include "dbserver/server/connections/connection.h"

#include <poll.h>
#include <sys/socket.h>

#include "dbserver/engine/session.h"
#include "dbserver/logging/audit.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/values/text_rules.h"
#include "dbwire/frame.h"

namespace dbserver {
namespace {

struct ConnectionSlot {
  Connection* connection = nullptr;
};

uint32_t PeerProcess(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// While its request runs, all that can come from a client is a cancel or the end of the socket;
// a cancel may already have come along with the request.
bool HasInterrupted(const dbwire::FrameChannel& channel) {
  if (channel.socket_reader().HasBuffered()) return true;
  pollfd watched{.fd = channel.socket(), .events = POLLIN};
  return poll(&watched, 1, 0) > 0;
}

}  // namespace

Connection::Connection(Server& server, Server::Attachment attachment, dbwire::FrameChannel& channel)
    : server_(server),
      attachment_(attachment),
      channel_(channel),
      process_(PeerProcess(channel.socket())),
      info_{attachment.number},
      charsets_(attachment.database->engine().text().charset()) {}

Connection::~Connection() {
  session_.reset();
  transaction_.reset();
  server_.Detach(attachment_);
}

Result<std::unique_ptr<Connection>> Connection::LogIn(Server& server, dbwire::FrameChannel& channel,
                                                      const dbwire::Hello& hello, bool may_start) {
  const Server::Attachment attachment = TRY(server.Attach(hello, may_start, channel.socket()));
  std::unique_ptr<Connection> connection(new Connection(server, attachment, channel));
  Transaction& transaction =
      connection->transaction_.emplace(connection->database().data(), connection->info_.number);
  transaction.party().probe = [&channel] { return HasInterrupted(channel); };

  transaction.BeginRequest({connection->process_, hello.thread});
  const Status status = connection->OpenSession(hello);
  transaction.EndRequest();
  if (!status.ok()) return Fail(status.code(), connection->ToClient(status.error().message));
  return connection;
}

Status Connection::OpenSession(const dbwire::Hello& hello) {
  TRY(charsets_.Set(false, hello.charset));
  os_charset_ = TRY(GetCharset(hello.os_charset));
  working_directory_ = hello.working_directory;
  client_id_ = hello.client_id;

  Login login{FromClient(hello.user), FromClient(hello.password),
              [this](std::string_view text) { SendMessage(text); }};
  auto opened = ClientSession::Open(database().engine(), *transaction_, std::move(login));
  if (!opened.ok()) {
    (void)AuditFailedLogin(database().store());  // it fails whether or not that can be recorded
    return opened.status();
  }
  session_ = opened.Take();
  Session& session = session_->session();
  session.State<ConnectionSlot>().connection = this;
  TRY(AuditLogin(session));
  is_dba_ = TRY(session.catalog().IsDba(session.user().id));
  info_.user = session.user().name;
  info_.application = FromClient(hello.application);
  info_.name = hello.connection_name.empty() ? Concat("connection_", info_.number)
                                             : FromClient(hello.connection_name);
  return hello.new_password.empty() ? Status() : ChangePassword(FromClient(hello.new_password));
}

Status Connection::ChangePassword(std::string_view password) {
  const LeadBytes& lead_bytes = database().engine().text().lead_bytes();
  const std::string sql = Concat("alter user ", QuoteName(info_.user, lead_bytes),
                                 " identified by ", QuoteString(password, lead_bytes));
  return session_->Execute(TRY(session_->Prepare(sql)), {}).status();
}

Result<Connection*> Connection::Of(Session& session) {
  if (Connection* connection = session.State<ConnectionSlot>().connection) return connection;
  return Fail(Code::kNotConnected, "This can only be done for a client's connection.");
}

// A client that has gone is noticed by the request's next look for an interrupt.
void Connection::SendMessage(std::string_view text) {
  dbwire::Bytes frame;
  dbwire::ByteWriter out(frame);
  out.Write(static_cast<uint8_t>(dbwire::Answer::kMessage));
  dbwire::WriteText(out, ToClient(text.substr(0, UINT16_MAX)));
  const admintool::ByteView bytes = frame;
  (void)channel_.SendOnSocket(std::span(&bytes, 1));
}

std::string Connection::FromClient(std::string_view text) {
  return std::string(charsets_.FromClient(false, false)(text));
}

std::string Connection::ToClient(std::string_view text) {
  return std::string(charsets_.ToClient(false, false)(text));
}

std::string Connection::FileName(std::string_view text) const {
  return Recode(text, os_charset_, database().engine().text().charset());
}

std::string Connection::FilePath(std::string_view text) const {
  std::string name = FileName(text);
  return name.starts_with('/') ? name : Concat(working_directory_, '/', name);
}

std::string Connection::FileNameAsText(std::string_view name) const {
  return Recode(name, database().engine().text().charset(), os_charset_);
}

}  // namespace dbserver
