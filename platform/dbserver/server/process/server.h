#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbserver/server/process/database.h"
#include "dbserver/server/process/switches.h"
#include "dbwire/meeting_place.h"
#include "dbwire/protocol.h"

namespace dbserver {

struct ConnectionInfo {
  uint32_t number = 0;
  std::string name;
  std::string user;  // empty until the login has succeeded
  std::string application;
};

// Which databases run, who is connected to them, and when they and the server stop. Any thread may
// call it.
class Server {
 public:
  // `on_stopped` is called once, when all databases are closed and no client can find the server.
  // A server that a client started does not stop by itself before FirstClientServed.
  Server(const Registry& registry, Switches switches, const dbwire::MeetingPlace& place,
         bool started_by_client, std::function<void()> on_stopped);

  const Registry& registry() const { return registry_; }
  const Switches& switches() const { return switches_; }

  Status StartListedDatabases();
  void FirstClientServed();

  // Counts a connection to the database that the hello means, which runs until Detach at least.
  // With `may_start`, it is started if need be. `socket` is shut down to drop the connection.
  struct Attachment {
    Database* database;
    uint32_t number;
  };
  Result<Attachment> Attach(const dbwire::Hello& hello, bool may_start, int socket);
  // After the login. Fails if the database takes no more connections. `auto_stop` counts only for
  // the database's first connection.
  Status Admit(const Attachment& attachment, const ConnectionInfo& info, bool is_dba,
               bool auto_stop);
  // Closes the database, and stops the server, if they have been running only for this.
  void Detach(const Attachment& attachment);

  bool IsRunning(const dbwire::Hello& hello);
  // Whether the client that started the server has yet to be served.
  bool AwaitsFirstClient() const;
  Status StartDatabase(const dbwire::Hello& hello);
  // These return when the files are closed.
  Status StopDatabase(const dbwire::Hello& hello);
  Status Stop(bool unconditional);
  bool stopped() const;

  std::vector<ConnectionInfo> Connections(const Database& database);
  void DisableConnections(const Database& database, bool disabled);
  // Returns when the connection has gone, with its locks, or when `requester` is interrupted.
  Status DropConnection(const Database& database, uint32_t number, Transaction& requester);

 private:
  enum class Lifetime : uint8_t {
    kUntilIdle,     // its last connection stops it
    kUntilUsed,     // as the former, once there has been a connection
    kWithServer,    // it neither stops nor keeps the server running
    kUntilStopped,  // AutoStop=NO
  };
  struct Member {
    ConnectionInfo info;
    int socket;
  };
  struct Running {
    std::unique_ptr<Database> database;
    Lifetime lifetime;
    std::vector<Member> members;
    bool was_used = false;
    bool stopping = false;
    bool connections_disabled = false;
  };
  using Guard = std::unique_lock<std::mutex>;

  Running* Find(const dbwire::Hello& hello);
  Running& EntryOf(const Database& database);
  bool IsNameTaken(const std::string& name);
  Result<Running*> FindOrStart(Guard& guard, const dbwire::Hello& hello, bool may_start,
                               Lifetime lifetime);
  Result<Running*> Start(DatabaseSwitches switches, Lifetime lifetime);
  void BeginStopping(Running& running);
  void Settle();

  const Registry& registry_;
  const Switches switches_;
  const dbwire::MeetingPlace& place_;
  const bool stops_when_idle_;
  const std::function<void()> on_stopped_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Running> running_;
  uint32_t last_number_ = 0;
  bool awaits_first_client_;
  bool stopping_ = false;
  bool stopped_ = false;
};

}  // namespace dbserver
