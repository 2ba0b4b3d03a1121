#include "dbserver/txn/lock_table.h"

#include <algorithm>
#include <ctime>

namespace dbserver {
namespace {

using std::chrono::milliseconds;

// How soon a running or waiting request notices that it was cancelled.
constexpr milliseconds kProbeInterval{10};

// A clock that is cheap enough to read for each row.
std::chrono::nanoseconds CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool Conflict(LockMode held, LockMode wanted) {
  if (held == LockMode::kExclusive || wanted == LockMode::kExclusive) return true;
  return wanted != LockMode::kRead && wanted != held;
}

Status Blocked(const Party& blocker, std::string_view why) {
  return Fail(Code::kLocked, "Connection ", blocker.connection_id(), " holds a lock", why, '.');
}

}  // namespace

SqlError EvictionError() {
  return {Code::kBlockedOthers, "The transaction was rolled back because it blocked others."};
}

Status Party::CheckInterrupt() {
  if (evicted_) return EvictionError();
  if (!interrupted_ && probe) {
    if (const auto now = CoarseNow(); now >= next_probe_) {
      next_probe_ = now + kProbeInterval;
      interrupted_ = probe();
    }
  }
  return interrupted_ ? Fail(Code::kInterrupted, "The request was cancelled.") : Status();
}

void LockTable::Join(Party& party) {
  const Guard guard(mutex_);
  parties_.push_back(&party);
}

void LockTable::Leave(Party& party) {
  const Guard guard(mutex_);
  Drop(party, true);
  std::erase(parties_, &party);
}

void LockTable::BeginRequest(Party& party, ClientThread thread) {
  party.interrupted_ = false;
  party.next_probe_ = CoarseNow() + kProbeInterval;
  const Guard guard(mutex_);
  party.thread_ = thread;
  party.busy_ = true;
}

void LockTable::EndRequest(Party& party) {
  const Guard guard(mutex_);
  party.busy_ = false;
  party.patience_ = party.settings.blocking_others_timeout;
  if (party.evicted_) Drop(party, true);
}

Status LockTable::Lock(Party& party, const LockName& name, LockMode mode, bool with_hold) {
  Guard guard(mutex_);
  if (!LockBlockers(party, name, mode).empty()) {
    TRY(Wait(guard, party, [&] { return LockBlockers(party, name, mode); }));
  }
  if (mode == LockMode::kRead) return {};

  std::vector<Grant>& grants = grants_[name];
  bool listed = false;
  for (Grant& grant : grants) {
    if (grant.party != &party) continue;
    listed = true;
    if (grant.mode != mode) continue;
    grant.with_hold |= with_hold;
    return {};
  }
  if (!listed) party.lock_names_.push_back(name);
  grants.push_back({&party, mode, with_hold});
  return {};
}

void LockTable::Unlock(Party& party, const LockName& name) {
  const Guard guard(mutex_);
  if (std::erase(party.lock_names_, name) > 0) Revoke(party, name, true);
  changed_.notify_all();
}

std::vector<LockTable::Entry> LockTable::List() const {
  const Guard guard(mutex_);
  std::vector<Entry> entries;
  for (const auto& [name, grants] : grants_) {
    for (const Grant& grant : grants) {
      entries.push_back({grant.party->connection_id_, name, grant.mode, grant.with_hold});
    }
  }
  return entries;
}

Result<LockTable::Journals> LockTable::TakeWriter(Party& party, std::shared_ptr<Journal> journal) {
  Guard guard(mutex_);
  if (user_ != &party) {
    queue_.push_back(&party);
    const Status status = Wait(guard, party, [&] { return WriterBlockers(party); });
    std::erase(queue_, &party);
    if (!status.ok()) {
      changed_.notify_all();
      return status;
    }
    user_ = &party;
  }
  if (!IsTenant(party)) tenants_.push_back({&party, std::move(journal)});

  Journals journals;
  for (const Tenant& tenant : tenants_) journals.push_back(tenant.journal);
  return journals;
}

bool LockTable::CanBorrow(const Party& party) const {
  const Guard guard(mutex_);
  return user_ == nullptr && ThreadIsTenant(party);
}

Status LockTable::AwaitNoOtherTenant(Party& party) {
  Guard guard(mutex_);
  if (OtherTenants(party).empty()) return {};
  return Wait(guard, party, [&] { return OtherTenants(party); });
}

void LockTable::ReturnWriter(Party& party, bool stay_tenant) {
  const Guard guard(mutex_);
  if (!stay_tenant) RemoveTenant(party);
  if (user_ == &party) user_ = nullptr;
  changed_.notify_all();
}

LockTable::Journals LockTable::JournalsOfOthers(const Party& party) const {
  const Guard guard(mutex_);
  Journals journals;
  for (const Tenant& tenant : tenants_) {
    if (tenant.party != &party) journals.push_back(tenant.journal);
  }
  return journals;
}

void LockTable::EndTransaction(Party& party, bool rolled_back) {
  const Guard guard(mutex_);
  Drop(party, party.evicted_);
  if (rolled_back) party.evicted_ = false;
}

bool LockTable::IsTenant(const Party& party) const {
  return std::ranges::find(tenants_, &party, &Tenant::party) != tenants_.end();
}

bool LockTable::ThreadIsTenant(const Party& party) const {
  return std::ranges::any_of(
      tenants_, [&](const Tenant& tenant) { return tenant.party->thread_ == party.thread_; });
}

void LockTable::RemoveTenant(const Party& party) {
  std::erase_if(tenants_, [&](const Tenant& tenant) { return tenant.party == &party; });
}

std::vector<Party*> LockTable::LockBlockers(const Party& party, const LockName& name,
                                            LockMode mode) const {
  std::vector<Party*> blockers;
  if (const auto found = grants_.find(name); found != grants_.end()) {
    for (const Grant& grant : found->second) {
      if (grant.party != &party && Conflict(grant.mode, mode)) blockers.push_back(grant.party);
    }
  }
  return blockers;
}

std::vector<Party*> LockTable::WriterBlockers(const Party& party) const {
  std::vector<Party*> blockers;
  if (user_ != nullptr) blockers.push_back(user_);
  if (ThreadIsTenant(party)) return blockers;
  for (const Tenant& tenant : tenants_) blockers.push_back(tenant.party);
  if (blockers.empty() && queue_.front() != &party) blockers.push_back(queue_.front());
  return blockers;
}

std::vector<Party*> LockTable::OtherTenants(const Party& party) const {
  std::vector<Party*> others;
  for (const Tenant& tenant : tenants_) {
    if (tenant.party != &party) others.push_back(tenant.party);
  }
  return others;
}

Status LockTable::Wait(Guard& guard, Party& party, std::function<std::vector<Party*>()> blockers) {
  party.blockers_ = std::move(blockers);
  Status status = AwaitTurn(guard, party);
  party.blockers_ = nullptr;
  return status;
}

Status LockTable::AwaitTurn(Guard& guard, Party& party) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (party.evicted_) return EvictionError();
    const std::vector<Party*> blockers = party.blockers_();
    if (blockers.empty()) return {};
    if (!party.settings.blocking) return Blocked(*blockers.front(), "");

    const auto waited = std::chrono::steady_clock::now() - start;
    for (Party* blocker : blockers) {
      if (blocker->thread_ == party.thread_) {
        return Blocked(*blocker, " that cannot be released while the same thread waits for it");
      }
      if (std::vector<const Party*> seen; Reaches(*blocker, party, seen)) {
        return Fail(Code::kDeadlock, "Waiting for connection ", blocker->connection_id_,
                    " would be a deadlock.");
      }
      if (blocker->patience_ > milliseconds(0) && waited >= blocker->patience_) Evict(*blocker);
    }
    const milliseconds timeout = party.settings.blocking_timeout;
    if (timeout > milliseconds(0) && waited >= timeout) {
      return Blocked(*blockers.front(), ", and the wait has timed out");
    }
    TRY(party.CheckInterrupt());
    changed_.wait_for(guard, kProbeInterval);
  }
}

// A waiting connection depends on its blockers. An idle one depends on any other connection on
// which its client thread is waiting.
bool LockTable::Reaches(const Party& from, const Party& target,
                        std::vector<const Party*>& seen) const {
  if (&from == &target) return true;
  if (std::ranges::find(seen, &from) != seen.end()) return false;
  seen.push_back(&from);

  const auto reaches = [&](const Party* next) { return Reaches(*next, target, seen); };
  if (from.blockers_) return std::ranges::any_of(from.blockers_(), reaches);
  return !from.busy_ && std::ranges::any_of(parties_, [&](const Party* other) {
    return other->blockers_ && other->thread_ == from.thread_ && reaches(other);
  });
}

// A busy connection gives up what it holds when its request has failed.
void LockTable::Evict(Party& party) {
  party.evicted_ = true;
  if (!party.busy_) Drop(party, true);
}

void LockTable::Drop(Party& party, bool held_too) {
  std::erase_if(party.lock_names_,
                [&](const LockName& name) { return Revoke(party, name, held_too); });
  RemoveTenant(party);
  if (user_ == &party) user_ = nullptr;
  changed_.notify_all();
}

bool LockTable::Revoke(const Party& party, const LockName& name, bool held_too) {
  const auto entry = grants_.find(name);
  std::vector<Grant>& grants = entry->second;
  std::erase_if(grants, [&](const Grant& grant) {
    return grant.party == &party && (held_too || !grant.with_hold);
  });
  const bool none_left = std::ranges::find(grants, &party, &Grant::party) == grants.end();
  if (grants.empty()) grants_.erase(entry);
  return none_left;
}

}  // namespace dbserver
