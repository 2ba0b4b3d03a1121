#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dbserver/engine/client_session.h"
#include "dbserver/server/connections/charsets.h"
#include "dbserver/server/process/server.h"
#include "dbwire/frame_channel.h"

namespace dbserver {

// One client's login to one database. It belongs to the thread that serves the client's socket.
class Connection {
 public:
  // Finds the database, or with `may_start` starts it, and checks user and password. Others do not
  // see the connection before Admit.
  // The channel outlives the connection.
  static Result<std::unique_ptr<Connection>> LogIn(Server& server, dbwire::FrameChannel& channel,
                                                   const dbwire::Hello& hello, bool may_start);
  // Rolls back. If this was the last use of the database, its files are closed on return.
  ~Connection();

  // Fails for a session that the server runs for itself.
  static Result<Connection*> Of(Session& session);

  Status Admit(bool auto_stop) { return server_.Admit(attachment_, info_, is_dba_, auto_stop); }

  Server& server() const { return server_; }
  Database& database() const { return *attachment_.database; }
  const ConnectionInfo& info() const { return info_; }
  uint32_t process() const { return process_; }  // the client's
  uint8_t client_id() const { return client_id_; }
  bool was_dba_at_login() const { return is_dba_; }
  Transaction& transaction() { return *transaction_; }
  ClientSession& session() { return *session_; }
  ConnectionCharsets& charsets() { return charsets_; }
  // The client's requests and their answers, for the thread that serves them.
  dbwire::FrameChannel& channel() { return channel_; }

  // SQL text, names and messages between the client's character set and the database's.
  std::string FromClient(std::string_view text);
  std::string ToClient(std::string_view text);

  // A file name that SQL text gives, as the operating system's bytes. The second form makes it
  // absolute: a relative name begins at the directory in which the client connected.
  std::string FileName(std::string_view text) const;
  std::string FilePath(std::string_view text) const;
  // The other way.
  std::string FileNameAsText(std::string_view name) const;

 private:
  Connection(Server& server, Server::Attachment attachment, dbwire::FrameChannel& channel);

  Status OpenSession(const dbwire::Hello& hello);
  Status ChangePassword(std::string_view password);
  void SendMessage(std::string_view text);

  Server& server_;
  const Server::Attachment attachment_;
  dbwire::FrameChannel& channel_;
  const uint32_t process_;
  ConnectionInfo info_;
  uint8_t client_id_ = 0;
  bool is_dba_ = false;
  std::string working_directory_;
  ConnectionCharsets charsets_;
  ConnectionCharsets::Charset os_charset_ = nullptr;
  std::optional<Transaction> transaction_;
  std::unique_ptr<ClientSession> session_;
};

}  // namespace dbserver
