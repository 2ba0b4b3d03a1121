/*
 * Keeps the running databases and the members attached to each, and decides when a database closes
 * and when the server ends. A client passes through Attach, which finds or starts its database,
 * then Admit, which records its user, and at last Detach. Detach and the stopping calls end in
 * Settle, which closes what is idle and declares the server stopped when nothing is left. One
 * mutex guards this state, and all waiting is done on one condition variable. Stopping shuts down
 * the members' sockets and leaves it to their threads to detach.
 */
#include "dbserver/server/process/server.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "base/paths/absolute.h"
#include "base/text/ascii.h"
#include "config/data_sources/client_parms.h"

namespace dbserver {
namespace {

using admintool::EqualsIgnoreCase;
using dbwire::Hello;
using dbwire::MeetingPlace;

// How long DropConnection sleeps at most before it looks again whether its caller was interrupted.
constexpr std::chrono::milliseconds kInterruptInterval{10};

bool MeansUtilityDatabase(const Hello& hello) {
  return hello.database_file.empty() &&
         EqualsIgnoreCase(hello.database_name, dbwire::kUtilityDatabase);
}

Status NotRunning(const Hello& hello) {
  const std::string& name = hello.database_file.empty() ? hello.database_name : hello.database_file;
  if (name.empty()) return Fail(Code::kDatabaseNotFound, "The server runs no database.");
  return Fail(Code::kDatabaseNotFound, "The database '", name, "' is not running.");
}

}  // namespace

// Later initializers read the member switches_, since the parameter has been moved from.
Server::Server(const Registry& registry, Switches switches, const MeetingPlace& place,
               bool started_by_client, std::function<void()> on_stopped)
    : registry_(registry),
      switches_(std::move(switches)),
      place_(place),
      stops_when_idle_(started_by_client || switches_.stop_when_idle),
      on_stopped_(std::move(on_stopped)),
      awaits_first_client_(started_by_client) {}

// The first failure ends the loop, and databases started before it stay in the list.
Status Server::StartListedDatabases() {
  const Guard guard(mutex_);
  for (const DatabaseSwitches& database : switches_.databases) {
    TRY(Start(database, Lifetime::kWithServer));
  }
  return {};
}

void Server::FirstClientServed() {
  const Guard guard(mutex_);
  awaits_first_client_ = false;
  // The first client may have failed and detached already. No later event might come to stop an
  // idle server, so that is checked now.
  Settle();
}

bool Server::AwaitsFirstClient() const {
  const Guard guard(mutex_);
  return awaits_first_client_;
}

// The file decides if it is given: a name may be that of another directory's database.
Server::Running* Server::Find(const Hello& hello) {
  // With neither file nor name, the first running database that is not the utility database is
  // meant. The mutex must be held, and the pointer lasts only until the entry is removed.
  const auto found = std::ranges::find_if(running_, [&](const Running& running) {
    const Database& database = *running.database;
    if (!hello.database_file.empty()) return database.store().path() == hello.database_file;
    if (hello.database_name.empty()) return !database.is_utility();
    return EqualsIgnoreCase(database.name(), hello.database_name);
  });
  return found == running_.end() ? nullptr : &*found;
}

// The database must be in the list, as the result is not checked. A member's own database is,
// because Settle spares entries that have members.
Server::Running& Server::EntryOf(const Database& database) {
  return *std::ranges::find(running_, &database,
                            [](const Running& running) { return running.database.get(); });
}

bool Server::IsRunning(const Hello& hello) {
  const Guard guard(mutex_);
  // The utility database counts as running even before it is opened, so asking for it does not
  // call for the right to start a database.
  return MeansUtilityDatabase(hello) || Find(hello) != nullptr;
}

Result<Server::Running*> Server::FindOrStart(Guard& guard, const Hello& hello, bool may_start,
                                             Lifetime lifetime) {
  // Waits out a database that is closing, so that it can be started afresh, and a server that is
  // stopping, until it has stopped. Each test looks the entry up again, because it may vanish
  // while the mutex is released.
  changed_.wait(guard, [&] {
    const Running* running = Find(hello);
    return stopped_ || (!stopping_ && (running == nullptr || !running->stopping));
  });
  if (stopped_) return Fail(Code::kServerNotFound, "The server has stopped.");

  if (Running* running = Find(hello)) {
    // The start line's databases last as the client that started the server wishes.
    if (awaits_first_client_ && lifetime != Lifetime::kUntilIdle) running->lifetime = lifetime;
    return running;
  }
  if (MeansUtilityDatabase(hello) && switches_.utility_password) {
    auto utility = TRY(
        Database::OpenUtility(registry_, *switches_.utility_password, switches_.older_generation));
    // Under kUntilIdle it would close whenever its last member left. With kWithServer it stays for
    // the next one.
    if (lifetime == Lifetime::kUntilIdle) lifetime = Lifetime::kWithServer;
    return &running_.emplace_back(Running{std::move(utility), lifetime});
  }
  // A name alone finds a running database but cannot start one, which takes a file.
  if (!may_start || hello.database_file.empty()) return NotRunning(hello);

  DatabaseSwitches database{hello.database_file, hello.database_name, hello.database_key};
  TRY(ParseDatabaseSwitches(hello.database_switches, database));
  return Start(std::move(database), lifetime);
}

// The caller holds the mutex. Nothing enters the list until the database is open and announced, so
// on failure the local object closes the files again.
Result<Server::Running*> Server::Start(DatabaseSwitches switches, Lifetime lifetime) {
  const auto path = admintool::CanonicalizePath(switches.file);
  if (!path) {
    return Fail(Code::kDatabaseNotFound, "There is no database file '", switches.file, "'.");
  }
  // Find compares paths as text, so the canonical form is what makes two spellings of a path meet.
  switches.file = *path;
  if (switches.name.empty()) switches.name = admintool::ParseDBName(switches.file);
  if (switches.key.empty()) switches.key = switches_.key;
  // The server's switch can add the restriction but a database cannot lift it.
  switches.read_only |= switches_.read_only;
  if (IsNameTaken(switches.name)) {
    return Fail(Code::kDatabaseNameInUse, "The server already has a database named '",
                switches.name, "'.");
  }

  auto database = TRY(Database::Open(registry_, switches, switches_.older_generation));
  if (!place_.Link(MeetingPlace::FileEntry(*path), MeetingPlace::ServerEntry(switches_.name))) {
    return Fail(Code::kCannotStartDatabase, "The database '", *path, "' cannot be announced.");
  }
  return &running_.emplace_back(Running{std::move(database), lifetime});
}

bool Server::IsNameTaken(const std::string& name) {
  const Hello by_name{.database_name = name};
  // The utility database's name is reserved even while that database is not open. An empty name
  // must not reach Find, which would take it to mean any ordinary database.
  return MeansUtilityDatabase(by_name) || (!name.empty() && Find(by_name) != nullptr);
}

Result<Server::Attachment> Server::Attach(const Hello& hello, bool may_start, int socket) {
  Guard guard(mutex_);
  Running& running = *TRY(FindOrStart(guard, hello, may_start, Lifetime::kUntilIdle));
  // The member has a number but no user yet. It already keeps the database from closing during the
  // login, though it is neither counted nor listed before Admit.
  running.members.push_back({{++last_number_}, socket});
  return Attachment{running.database.get(), last_number_};
}

Status Server::Admit(const Attachment& attachment, const ConnectionInfo& info, bool is_dba,
                     bool auto_stop) {
  const Guard guard(mutex_);
  Running& running = EntryOf(*attachment.database);
  if (running.connections_disabled) {
    return Fail(Code::kConnectionsDisabled, "The database takes no new connections.");
  }
  // One connection more is kept for a DBA, who could otherwise not drop the others.
  const auto admitted = std::ranges::count_if(
      running.members, [](const Member& member) { return !member.info.user.empty(); });
  // With a limit of 10 and 10 admitted, an ordinary user is refused (10 >= 10) but a DBA enters
  // (10 >= 11 is false). At 11 the DBA is refused too. The caller is not yet in the count, as its
  // user is still empty.
  if (switches_.max_connections && admitted >= int64_t{*switches_.max_connections} + is_dba) {
    return Fail(Code::kTooManyConnections, "The database has as many connections as it may.");
  }
  for (Member& member : running.members) {
    // Replaces the whole record, so info must carry the attachment's number, or Detach could not
    // find the member again.
    if (member.info.number == attachment.number) member.info = info;
  }
  // A database started ahead of its use waits for this first connection, and from here on may
  // close when idle.
  if (running.lifetime == Lifetime::kUntilUsed) running.lifetime = Lifetime::kUntilIdle;
  // Only the first admitted connection has a say. If it does not ask for auto-stop, the database
  // runs until it is stopped; the wishes of later ones change nothing.
  if (!std::exchange(running.was_used, true) && !auto_stop)
    running.lifetime = Lifetime::kUntilStopped;
  return {};
}

void Server::Detach(const Attachment& attachment) {
  const Guard guard(mutex_);
  Running& running = EntryOf(*attachment.database);
  std::erase_if(running.members,
                [&](const Member& member) { return member.info.number == attachment.number; });
  if (running.members.empty()) running.connections_disabled = false;
  // May close the database if this was its last member, so the caller must be done with it.
  Settle();
}

// Closing under the mutex keeps a new client waiting, where it would otherwise find the file
// locked.
void Server::Settle() {
  // An empty database that lasts until used or until stopped is not idle, and so keeps the server
  // running as well.
  const auto is_idle = [](const Running& running) {
    return running.members.empty() &&
           (running.stopping || running.lifetime == Lifetime::kUntilIdle ||
            running.lifetime == Lifetime::kWithServer);
  };
  // Settled before the removal, which depends on it. Once set it stays set, and a server with no
  // databases at all counts as idle.
  stopping_ |= stops_when_idle_ && !awaits_first_client_ && std::ranges::all_of(running_, is_idle);

  running_.remove_if([&](Running& running) {
    const bool stays = running.lifetime == Lifetime::kWithServer && !running.stopping && !stopping_;
    if (stays || !is_idle(running)) return false;
    // Copied first, because the store goes with the database. The files are closed before the
    // entry that leads clients here is removed.
    const std::string path = running.database->store().path();
    running.database.reset();
    if (!path.empty()) place_.Remove(MeetingPlace::FileEntry(path));
    return true;
  });
  // The test of stopped_ makes the callback run once. It runs with the mutex held, so it must not
  // wait for a thread that needs the mutex.
  if (stopping_ && running_.empty() && !stopped_) {
    stopped_ = true;
    place_.Remove(MeetingPlace::ServerEntry(switches_.name));
    on_stopped_();
  }
  changed_.notify_all();
}

Status Server::StartDatabase(const Hello& hello) {
  Guard guard(mutex_);
  const Lifetime lifetime = hello.auto_stop ? Lifetime::kUntilUsed : Lifetime::kUntilStopped;
  return FindOrStart(guard, hello, true, lifetime).status();
}

void Server::BeginStopping(Running& running) {
  // The mark makes newcomers wait in FindOrStart. The shutdown only wakes the members' threads;
  // the entry goes when the last of them has detached.
  running.stopping = true;
  for (const Member& member : running.members) shutdown(member.socket, SHUT_RDWR);
}

Status Server::StopDatabase(const Hello& hello) {
  Guard guard(mutex_);
  Running* running = Find(hello);
  if (running == nullptr) return NotRunning(hello);
  // Members still logging in count as well.
  if (!running->members.empty() && !hello.unconditional) {
    return Fail(Code::kStillInUse, "The database still has connections.");
  }
  BeginStopping(*running);
  Settle();
  // The entry may be freed during the wait, hence the new lookup. A database found here that is
  // not stopping was started since, and the old one is gone.
  changed_.wait(guard, [&] {
    running = Find(hello);
    return running == nullptr || !running->stopping;
  });
  return {};
}

Status Server::Stop(bool unconditional) {
  Guard guard(mutex_);
  const auto in_use = [](const Running& running) { return !running.members.empty(); };
  if (!unconditional && std::ranges::any_of(running_, in_use)) {
    return Fail(Code::kStillInUse, "The server still has connections.");
  }
  stopping_ = true;
  // Marking each database lets Settle close even those that were to run until stopped.
  for (Running& running : running_) BeginStopping(running);
  Settle();
  changed_.wait(guard, [this] { return stopped_; });
  return {};
}

bool Server::stopped() const {
  const Guard guard(mutex_);
  return stopped_;
}

std::vector<ConnectionInfo> Server::Connections(const Database& database) {
  const Guard guard(mutex_);
  std::vector<ConnectionInfo> connections;
  for (const Member& member : EntryOf(database).members) {
    // Leaves out members that Admit has not yet accepted.
    if (!member.info.user.empty()) connections.push_back(member.info);
  }
  return connections;
}

void Server::DisableConnections(const Database& database, bool disabled) {
  const Guard guard(mutex_);
  EntryOf(database).connections_disabled = disabled;
}

// A connection that drops itself is interrupted by the shutdown of its own socket.
Status Server::DropConnection(const Database& database, uint32_t number, Transaction& requester) {
  Guard guard(mutex_);
  const std::vector<Member>& members = EntryOf(database).members;
  // Searched anew each time, since other members may come and go while the mutex is released.
  const auto find = [&] {
    return std::ranges::find(members, number, [](const Member& m) { return m.info.number; });
  };
  if (find() == members.end()) {
    return Fail(Code::kConnectionNotFound, "There is no connection ", number, '.');
  }
  shutdown(find()->socket, SHUT_RDWR);
  while (find() != members.end()) {
    TRY(requester.CheckInterrupt());
    // Detach wakes this through Settle, but an interrupt of the requester need not signal
    // changed_, hence the time limit.
    changed_.wait_for(guard, kInterruptInterval);
  }
  return {};
}

}  // namespace dbserver
