/*
 * Lends prepared SQLite statements from a cache kept on each handle. Read and Write pick the
 * transaction's handle and pass it to Lend, which has Of set up a new handle, then takes an idle
 * entry with the same text or prepares another. The Lease marks that entry as lent, steps it and
 * turns SQLite's codes into statuses, and its destructor resets the statement and frees the entry
 * for the next lessee.
 */
#include "dbserver/query/bridge.h"

#include <sqlite3.h>

#include <utility>

#include "dbserver/engine/session.h"
#include "dbserver/query/execution.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

constexpr size_t kMaxCachedStatements = 500;

}  // namespace

Bridge::Lease::Lease(Session& session, Handle& handle, Entry& entry, Binding binding)
    : session_(session), handle_(handle), entry_(&entry), binding_(binding) {
  entry.lent = true;
  // Values left by a kEvery lease are cleared only here, because another kEvery lessee overwrites
  // them all.
  if (binding == Binding::kSome && entry.bound) sqlite3_clear_bindings(get());
  entry.bound = false;
}

// The null entry left behind keeps the moved-from lease's destructor from resetting a statement
// that the new lease is using.
Bridge::Lease::Lease(Lease&& other) noexcept
    : session_(other.session_),
      handle_(other.handle_),
      entry_(std::exchange(other.entry_, nullptr)),
      binding_(other.binding_) {}

Bridge::Lease::~Lease() {
  if (entry_ == nullptr) return;
  sqlite3_reset(get());
  if (binding_ == Binding::kEvery) {
    entry_->bound = true;
  } else {
    sqlite3_clear_bindings(get());
  }
  entry_->lent = false;
}

Result<bool> Bridge::Lease::Step() {
  const int result = sqlite3_step(get());
  if (result == SQLITE_ROW || result == SQLITE_DONE) return result == SQLITE_ROW;
  return Check(result);
}

Status Bridge::Lease::Failure(int result) const {
  static_assert(kSqliteOk == SQLITE_OK);
  if (result == SQLITE_INTERRUPT) TRY(session_.transaction().CheckInterrupt());
  if (result == SQLITE_TOOBIG) return Fail(Code::kStringTruncation, "A row is too long to store.");
  // The extended code tells a duplicate key from other constraint failures, which keep SQLite's
  // own message.
  const int detail = sqlite3_extended_errcode(handle_.db());
  if (detail == SQLITE_CONSTRAINT_UNIQUE || detail == SQLITE_CONSTRAINT_PRIMARYKEY ||
      detail == SQLITE_CONSTRAINT_ROWID) {
    return Fail(Code::kIndexNotUnique, "Two rows have the same values in a unique index.");
  }
  return handle_.LastError();
}

Result<Bridge*> Bridge::Of(Handle& handle, const TextRules& text) {
  if (!handle.attachment()) {
    sqlite3* db = handle.db();
    if (RegisterCollations(db, text) != SQLITE_OK || RegisterCalls(db) != SQLITE_OK ||
        RegisterFold(db) != SQLITE_OK || RegisterRowSource(db) != SQLITE_OK) {
      return Status(handle.LastError());
    }
    // Attached only once all registrations succeed, so after a failure the next call tries them
    // again.
    handle.attachment() = std::make_unique<Bridge>();
  }
  return static_cast<Bridge*>(handle.attachment().get());
}

Result<Bridge::Lease> Bridge::Read(Session& session, const std::string& sql) {
  return Lend(session, *TRY(session.transaction().Reader()), sql, Binding::kSome);
}

Result<Bridge::Lease> Bridge::Write(Session& session, const std::string& sql, Binding binding) {
  return Lend(session, *TRY(session.transaction().Writer()), sql, binding);
}

Result<Bridge::Lease> Bridge::Lend(Session& session, Handle& handle, const std::string& sql,
                                   Binding binding) {
  Bridge& bridge = *TRY(Of(handle, session.text()));
  Cache::value_type* const last = bridge.last_;
  if (last != nullptr && !last->second.lent && last->first == sql) {
    return Lease(session, handle, last->second, binding);
  }
  auto& cache = bridge.cache_;
  for (auto [at, end] = cache.equal_range(sql); at != end; ++at) {
    // A lent entry may be in the middle of its rows; a nested run of the same text gets its own
    // entry.
    if (at->second.lent) continue;
    bridge.last_ = &*at;
    return Lease(session, handle, at->second, binding);
  }

  Result<SqliteStatement> statement = handle.Prepare(sql);
  if (!statement.ok()) {
    // The translation is sound SQL, so a plain error means that it passes one of SQLite's limits.
    if (sqlite3_errcode(handle.db()) != SQLITE_ERROR) return statement.status();
    return Fail(Code::kTooComplex, "The statement is too complex: ", sqlite3_errmsg(handle.db()),
                '.');
  }
  // Lent entries survive because leases point into them, so the cache can grow past 500. Neither
  // erasing others nor rehashing moves them.
  if (cache.size() >= kMaxCachedStatements) {
    std::erase_if(cache, [](const auto& item) { return !item.second.lent; });
  }
  bridge.last_ = &*cache.emplace(sql, Entry{statement.Take()});
  return Lease(session, handle, bridge.last_->second, binding);
}

}  // namespace dbserver
