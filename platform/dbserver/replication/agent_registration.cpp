// The registration of applications, by which replication agents keep out of each other's way. A
// registration belongs to the connection that made it and ends with it, so that one whose agent has
// died is forgotten. While one connection registers and looks at the others, it holds the
// registration lock, which others wait for.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/replication/replication.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/process/server.h"
#include "dbserver/values/text_rules.h"

namespace dbserver::replication {
namespace {

using namespace std::chrono_literals;

constexpr auto kLockWait = 10s;
constexpr auto kLivenessPoll = 50ms;

// What qd_app_get_status gives in `all_off` when no instance of the application runs.
constexpr uint32_t kNoneRunning = 1;

struct Registration {
  std::string name;  // folded
  uint32_t connection;
};

// One for each database.
struct Registrations {
  std::mutex mutex;
  std::condition_variable lock_freed;
  std::map<uint32_t, Registration> by_cookie;
  uint32_t next_cookie = 1;
  std::optional<uint32_t> lock_holder;  // a connection

  // Forgets what belongs to connections that have ended.
  void Prune(const std::set<uint32_t>& live) {
    std::erase_if(by_cookie,
                  [&](const auto& entry) { return !live.contains(entry.second.connection); });
    if (lock_holder && !live.contains(*lock_holder)) lock_holder.reset();
  }
};

struct Caller {
  Registrations& registrations;
  uint32_t connection;
  std::set<uint32_t> live;
};

Result<Caller> CallerOf(ProcedureCall& call) {
  Connection& connection = *TRY(Connection::Of(call.session));
  std::set<uint32_t> live;
  for (const ConnectionInfo& info : connection.server().Connections(connection.database())) {
    live.insert(info.number);
  }
  return Caller{call.session.engine().State<Registrations>(), connection.info().number,
                std::move(live)};
}

std::set<uint32_t> LiveConnections(ProcedureCall& call) {
  const Result<Caller> caller = CallerOf(call);
  return caller.ok() ? caller->live : std::set<uint32_t>{};
}

// qd_app_register(out cookie, in name, in info, in status, ...): fails while another connection
// has registered the same application.
Status Register(ProcedureCall& call) {
  Caller caller = TRY(CallerOf(call));
  Registrations& registrations = caller.registrations;
  const std::string name = FoldName(call.arguments[1].bytes());
  std::unique_lock lock(registrations.mutex);
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  registrations.Prune(caller.live);
  while (registrations.lock_holder && *registrations.lock_holder != caller.connection) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail(Code::kLocked, "Another application is registering.");
    }
    registrations.lock_freed.wait_for(lock, kLivenessPoll);
    lock.unlock();
    const std::set<uint32_t> live = LiveConnections(call);
    lock.lock();
    registrations.Prune(live);
  }
  registrations.lock_holder = caller.connection;
  for (const auto& [cookie, registration] : registrations.by_cookie) {
    if (registration.name == name && registration.connection != caller.connection) {
      return Fail(Code::kNotUnique, "Application '", call.arguments[1].bytes(),
                  "' already runs on this database.");
    }
  }
  const uint32_t cookie = registrations.next_cookie++;
  registrations.by_cookie[cookie] = {name, caller.connection};
  call.arguments[0] = Value::Integer(cookie);
  return {};
}

// qd_app_get_status(in name, out all_on, out all_off)
Status GetStatus(ProcedureCall& call) {
  Caller caller = TRY(CallerOf(call));
  const std::string name = FoldName(call.arguments[0].bytes());
  const std::lock_guard lock(caller.registrations.mutex);
  caller.registrations.Prune(caller.live);
  const bool running = std::ranges::any_of(
      caller.registrations.by_cookie, [&](const auto& entry) { return entry.second.name == name; });
  call.arguments[1] = Value::Integer(running ? 1 : 0);
  call.arguments[2] = Value::Integer(running ? 0 : kNoneRunning);
  return {};
}

Status Unlock(ProcedureCall& call) {
  Caller caller = TRY(CallerOf(call));
  const std::lock_guard lock(caller.registrations.mutex);
  if (caller.registrations.lock_holder == caller.connection) {
    caller.registrations.lock_holder.reset();
    caller.registrations.lock_freed.notify_all();
  }
  return {};
}

// qd_app_unregister(in cookie): only the connection's own.
Status Unregister(ProcedureCall& call) {
  Caller caller = TRY(CallerOf(call));
  const std::lock_guard lock(caller.registrations.mutex);
  const auto found =
      caller.registrations.by_cookie.find(static_cast<uint32_t>(call.arguments[0].integer()));
  if (found != caller.registrations.by_cookie.end() &&
      found->second.connection == caller.connection) {
    caller.registrations.by_cookie.erase(found);
  }
  return {};
}

}  // namespace

void RegisterAgentRegistration(Registry& registry) {
  registry.AddProcedure(
      "qd_app_register(out cookie unsigned int, in name varchar(255), in info long varchar,"
      " in status int, in exclusive char(1) default 'N', in shared char(1) default 'Y',"
      " in kind varchar(32) default 'MAIN')",
      Access::kDbaOnly, Register);
  registry.AddProcedure(
      "qd_app_get_status(in name varchar(255), out all_on unsigned int, out all_off unsigned int)",
      Access::kDbaOnly, GetStatus);
  registry.AddProcedure("qd_app_registration_unlock()", Access::kDbaOnly, Unlock);
  registry.AddProcedure("qd_app_unregister(in cookie unsigned int)", Access::kDbaOnly, Unregister);
}

}  // namespace dbserver::replication
