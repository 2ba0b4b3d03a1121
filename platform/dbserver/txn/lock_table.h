#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbserver/types/status.h"

namespace dbserver {

class Journal;

// The thread of a client program that made a request.
struct ClientThread {
  uint32_t process = 0;
  uint32_t thread = 0;
  bool operator==(const ClientThread&) const = default;
};

enum class LockMode : uint8_t {
  kRead,       // only waits for an exclusive lock to go; is not kept
  kWrite,      // the intent to change rows; writers do not exclude each other
  kShare,      // keeps writers out
  kExclusive,  // keeps everyone out
};

// A table, or with `table_id` 0 a feature.
struct LockName {
  uint32_t table_id = 0;
  std::string feature;
  auto operator<=>(const LockName&) const = default;  // NOLINT(modernize-use-nullptr)
};

// The options of a connection that bear on waiting. A zero timeout is none.
struct WaitSettings {
  bool blocking = true;
  int isolation_level = 0;
  std::chrono::milliseconds blocking_timeout{0};
  // How long the connection may keep another waiting before it is rolled back.
  std::chrono::milliseconds blocking_others_timeout{0};
};

// A connection, as the lock table knows it.
class Party {
 public:
  explicit Party(uint32_t connection_id) : connection_id_(connection_id) {}

  uint32_t connection_id() const { return connection_id_; }

  // Fails once the request must end: the probe says so, or the connection blocked others too long.
  Status CheckInterrupt();
  // Whether its changes and locks are forfeit because it blocked others.
  bool evicted() const { return evicted_; }

  // Both are for the connection's own thread. The probe tells whether the client has cancelled or
  // gone, and is asked only now and then.
  WaitSettings settings;
  std::function<bool()> probe;

 private:
  friend class LockTable;

  const uint32_t connection_id_;
  std::atomic<bool> evicted_ = false;

  // The connection's own thread alone uses these.
  bool interrupted_ = false;
  std::chrono::nanoseconds next_probe_{0};

  // The lock table's mutex guards these.
  ClientThread thread_;
  bool busy_ = false;
  std::chrono::milliseconds patience_{0};          // `blocking_others_timeout` as others see it
  std::function<std::vector<Party*>()> blockers_;  // set while it waits
  std::vector<LockName> lock_names_;
};

SqlError EvictionError();

// Who holds and who awaits the table locks and the write handle of one database. All waits are
// here, under one mutex, so that one graph shows every wait that could never end.
class LockTable {
 public:
  using Journals = std::vector<std::shared_ptr<Journal>>;

  struct Entry {
    uint32_t connection_id;
    LockName name;
    LockMode mode;
    bool with_hold;
  };

  void Join(Party& party);
  void Leave(Party& party);  // with all that it holds
  void BeginRequest(Party& party, ClientThread thread);
  void EndRequest(Party& party);

  Status Lock(Party& party, const LockName& name, LockMode mode, bool with_hold);
  void Unlock(Party& party, const LockName& name);
  std::vector<Entry> List() const;

  // The transactions that have changes on the write handle are its tenants; more than one only
  // where it was lent. One party at a time uses it, until its request ends.

  // Waits for the use of the write handle, and makes the party a tenant. Gives the journals of all
  // tenants, oldest first.
  Result<Journals> TakeWriter(Party& party, std::shared_ptr<Journal> journal);
  // Whether the party's own client thread has uncommitted changes on another connection.
  bool CanBorrow(const Party& party) const;
  // Waits until no other party is a tenant. One of the party's own client thread never goes.
  Status AwaitNoOtherTenant(Party& party);
  void ReturnWriter(Party& party, bool stay_tenant);
  // One for each other connection that has uncommitted changes.
  Journals JournalsOfOthers(const Party& party) const;

  // Gives up the write handle and all locks but those with hold. A rollback settles an eviction.
  void EndTransaction(Party& party, bool rolled_back);

 private:
  struct Grant {
    Party* party;
    LockMode mode;
    bool with_hold;
  };
  struct Tenant {
    Party* party;
    std::shared_ptr<Journal> journal;
  };
  using Guard = std::unique_lock<std::mutex>;

  bool IsTenant(const Party& party) const;
  bool ThreadIsTenant(const Party& party) const;
  void RemoveTenant(const Party& party);
  std::vector<Party*> LockBlockers(const Party& party, const LockName& name, LockMode mode) const;
  std::vector<Party*> WriterBlockers(const Party& party) const;
  std::vector<Party*> OtherTenants(const Party& party) const;
  Status Wait(Guard& guard, Party& party, std::function<std::vector<Party*>()> blockers);
  Status AwaitTurn(Guard& guard, Party& party);
  bool Reaches(const Party& from, const Party& target, std::vector<const Party*>& seen) const;
  void Evict(Party& party);
  void Drop(Party& party, bool held_too);
  // True if the party has no lock of that name left.
  bool Revoke(const Party& party, const LockName& name, bool held_too);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Party*> parties_;
  std::map<LockName, std::vector<Grant>> grants_;
  std::vector<Tenant> tenants_;
  std::deque<Party*> queue_;
  Party* user_ = nullptr;
};

}  // namespace dbserver
