// The guard against a download overwriting local changes. While a connection records commits and
// marks its changes as not to be uploaded (it applies a download), changing a row that another
// connection has committed since the recording began fails with -828: the client then uploads
// that change before it downloads the row again.
//
// Each database keeps, while any connection records commits, the keys that each commit changed
// with the connection that made it and a sequence number of commits. While no connection but the
// transaction's own records, it notes no keys, so a row's change costs next to nothing here (a
// download applied by the only recorder, say): a recording begins with the writer held, so no
// other transaction has changed a row before it and commits during it.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "dbserver/engine/listener.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/server/process/server.h"
#include "dbserver/synchronization/synchronization.h"

namespace dbserver::synchronization {
namespace {

// A table and the bytes of a key of it: keys compare byte for byte, whatever the collation.
using KeyText = std::pair<ObjectId, std::string>;

struct Commit {
  uint32_t connection = 0;
  uint64_t sequence = 0;
};

struct CommitWatch {
  std::mutex mutex;
  uint64_t sequence = 0;                   // of the last commit that was kept
  std::map<uint32_t, uint64_t> recorders;  // connection: the sequence at which it began
  std::map<KeyText, Commit> commits;
  // Whether any connection records: read without the mutex after each row.
  std::atomic<bool> watched = false;

  // Forgets what no recorder still needs.
  void Prune(const std::set<uint32_t>& live) {
    std::erase_if(recorders, [&](const auto& entry) { return !live.contains(entry.first); });
    watched.store(!recorders.empty(), std::memory_order_relaxed);
    if (recorders.empty()) {
      commits.clear();
      return;
    }
    uint64_t oldest = UINT64_MAX;
    for (const auto& [connection, since] : recorders) oldest = std::min(oldest, since);
    std::erase_if(commits, [&](const auto& entry) { return entry.second.sequence <= oldest; });
  }
};

void AppendValue(std::string& out, const Value& value) {
  out += static_cast<char>(value.is_null());
  if (value.is_null()) return;
  out += static_cast<char>(value.domain());
  const int64_t word = value.integer();
  out.append(reinterpret_cast<const char*>(&word), sizeof word);
  const int16_t zone = value.zone();
  out.append(reinterpret_cast<const char*>(&zone), sizeof zone);
  const auto size = static_cast<uint32_t>(value.bytes().size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out += value.bytes();
}

std::optional<KeyText> KeyOf(const TableDef& table, const Row* row) {
  const IndexDef* key = table.primary_key();
  if (row == nullptr || key == nullptr) return std::nullopt;
  std::string text;
  for (const size_t position : table.PositionsOf(*key)) AppendValue(text, (*row)[position]);
  return KeyText{table.id, std::move(text)};
}

std::optional<uint32_t> ConnectionNumber(Session& session) {
  const Result<Connection*> connection = Connection::Of(session);
  if (!connection.ok()) return std::nullopt;
  return (*connection)->info().number;
}

std::set<uint32_t> LiveConnections(Session& session) {
  std::set<uint32_t> live;
  const Result<Connection*> connection = Connection::Of(session);
  if (!connection.ok()) return live;
  for (const ConnectionInfo& info :
       (*connection)->server().Connections((*connection)->database())) {
    live.insert(info.number);
  }
  return live;
}

class ConflictGuard final : public Listener {
 public:
  explicit ConflictGuard(Session& session)
      : session_(session),
        state_(StateOf(session)),
        watch_(session.engine().State<CommitWatch>()) {}

  Status BeforeRow(const RowChange& change) override {
    if (!state_.recording_commits || (state_.status & kNotUploaded) == 0) return {};
    if (!self_) self_ = ConnectionNumber(session_);
    const std::optional<uint32_t> self = self_;
    if (!self) return {};
    CommitWatch& watch = watch_;
    const std::lock_guard lock(watch.mutex);
    const auto since = watch.recorders.find(*self);
    if (since == watch.recorders.end() || watch.commits.empty()) return {};
    for (const Row* row : {change.before, change.after}) {
      const std::optional<KeyText> key = KeyOf(change.table, row);
      if (!key) continue;
      const auto found = watch.commits.find(*key);
      if (found != watch.commits.end() && found->second.connection != *self &&
          found->second.sequence > since->second) {
        return Fail(Code::kSyncConflict, "A row of '", change.table.name,
                    "' was changed by another connection after the upload began.");
      }
    }
    return {};
  }

  Status AfterRow(const RowChange& change) override {
    if (!watch_.watched.load(std::memory_order_relaxed)) return {};
    if (!noting_) noting_ = OthersRecord();
    if (!*noting_) return {};
    for (const Row* row : {change.before, change.after}) {
      if (std::optional<KeyText> key = KeyOf(change.table, row)) changed_.insert(std::move(*key));
    }
    return {};
  }

  void AfterTransaction(bool committed) override {
    noting_.reset();
    const std::set<KeyText> changed = std::exchange(changed_, {});
    if (!committed || changed.empty()) return;
    const std::optional<uint32_t> self = ConnectionNumber(session_);
    if (!self) return;
    CommitWatch& watch = watch_;
    const std::lock_guard lock(watch.mutex);
    if (watch.recorders.empty()) return;
    const Commit commit{*self, ++watch.sequence};
    for (const KeyText& key : changed) watch.commits[key] = commit;
  }

 private:
  // Whether a connection other than this one records: only such a one needs this one's keys. No
  // recording begins while a transaction has changes, so the answer holds for the transaction.
  bool OthersRecord() {
    const std::optional<uint32_t> self = ConnectionNumber(session_);
    CommitWatch& watch = watch_;
    const std::lock_guard lock(watch.mutex);
    return std::ranges::any_of(watch.recorders,
                               [&](const auto& entry) { return entry.first != self; });
  }

  Session& session_;
  const ConnectionState& state_;  // the session's own, looked up once rather than for each row
  CommitWatch& watch_;
  std::set<KeyText> changed_;   // by the current transaction
  std::optional<bool> noting_;  // OthersRecord() for the current transaction, once asked
  // ConnectionNumber(session_), once a row has found it: a session keeps its connection.
  std::optional<uint32_t> self_;
};

}  // namespace

void BeginRecording(Session& session) {
  const std::optional<uint32_t> self = ConnectionNumber(session);
  const std::set<uint32_t> live = LiveConnections(session);
  CommitWatch& watch = session.engine().State<CommitWatch>();
  const std::lock_guard lock(watch.mutex);
  if (self) watch.recorders[*self] = watch.sequence;
  watch.Prune(live);
}

void EndRecording(Session& session) {
  const std::optional<uint32_t> self = ConnectionNumber(session);
  std::set<uint32_t> live = LiveConnections(session);
  if (self) live.erase(*self);
  CommitWatch& watch = session.engine().State<CommitWatch>();
  const std::lock_guard lock(watch.mutex);
  watch.Prune(live);
}

void RegisterConflicts(Registry& registry) {
  registry.AddListener([](Session& session) -> std::unique_ptr<Listener> {
    return std::make_unique<ConflictGuard>(session);
  });
}

}  // namespace dbserver::synchronization
