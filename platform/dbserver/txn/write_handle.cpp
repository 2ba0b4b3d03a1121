/*
 * Keeps one SQLite transaction in step with the journals it should show. Show rolls it back if it
 * holds too much, and Lay replays what is absent. After StartWriting, SQLite reports each row
 * change to OnRowChange, which notes the key in the user's journal and looks for it in the other
 * tenants'. Commit and Reset end the transaction and advance the incarnation, which tells callers
 * that their SQLite savepoints are gone.
 */
#include "dbserver/txn/write_handle.h"

#define SQLITE_ENABLE_PREUPDATE_HOOK
#include <sqlite3.h>

#include <algorithm>
#include <new>
#include <utility>

namespace dbserver {
namespace {

bool Contains(const LockTable::Journals& journals, const std::shared_ptr<Journal>& journal) {
  return std::ranges::find(journals, journal) != journals.end();
}

bool WriteIsUnderWay(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
    if (sqlite3_stmt_busy(s) && !sqlite3_stmt_readonly(s)) return true;
  }
  return false;
}

// Keeps a cancel from breaking into the handle's own bookkeeping, by hiding the user for a while.
class Uninterrupted {
 public:
  explicit Uninterrupted(Party*& user) : slot_(user), user_(std::exchange(user, nullptr)) {}
  // Puts the user back even if Reset has cleared the slot in the meantime, as it can within Show.
  ~Uninterrupted() { slot_ = user_; }
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;

 private:
  Party*& slot_;
  Party* user_;
};

}  // namespace

WriteHandle::WriteHandle(std::unique_ptr<Handle> handle)
    : handle_(std::move(handle)), rows_(*handle_) {
  // Both callbacks keep `this`, so the object must not move while the handle is open.
  sqlite3_preupdate_hook(handle_->db(), OnRowChange, this);
  sqlite3_progress_handler(handle_->db(), kInstructionsPerCheck, OnProgress, this);
}

Status WriteHandle::Show(Party& user, const std::shared_ptr<Journal>& own, const Journals& tenants,
                         bool alone) {
  user_ = &user;
  const Uninterrupted uninterrupted(user_);
  // Replayed rows must not be noted as new changes of the user.
  noting_ = nullptr;
  others_ = tenants;
  std::erase(others_, own);

  const Journals wanted = alone ? Journals{own} : tenants;
  // SQLite cannot take out one tenant's rows alone. If A and B are shown and A commits, B's rows
  // force a reset, after which only A's are laid again.
  const bool too_much = std::ranges::any_of(
      shown_, [&](const auto& journal) { return !journal->empty() && !Contains(wanted, journal); });
  // The last writer's rows may exist only in the open transaction, so its journal is sealed before
  // a reset or another writer's changes. A journal that is no longer a tenant's is left to vanish.
  if (open_ && Contains(tenants, last_writer_) && (too_much || last_writer_ != own)) {
    TRY(last_writer_->Seal(rows_));
  }
  if (too_much) Reset();

  Status status = Lay(wanted);
  if (!status.ok()) Reset();
  return status;
}

Status WriteHandle::Lay(const Journals& wanted) {
  if (!open_) TRY(handle_->Execute("BEGIN IMMEDIATE"));
  open_ = true;
  for (const auto& journal : wanted) {
    if (journal->empty() || Contains(shown_, journal)) continue;
    // Rows replayed now lie above the savepoints already set, and going back to one of those would
    // remove them.
    ++incarnation_;
    TRY(journal->Replay(rows_));
  }
  // Empty journals are listed too, so rows that their owners write later count as shown and are
  // not replayed on top of themselves.
  shown_ = wanted;
  return {};
}

Status WriteHandle::Seal(Journal& journal) {
  const Uninterrupted uninterrupted(user_);
  return journal.Seal(rows_);
}

void WriteHandle::StartWriting(const std::shared_ptr<Journal>& own) {
  // Depths start at 0 in each transaction, so another writer's savepoints may bear the same names.
  if (last_writer_ != own) ++incarnation_;
  last_writer_ = own;
  noting_ = own.get();
}

Status WriteHandle::Commit(const std::function<Status(Handle&)>& commit) {
  // Without a user, OnProgress lets the commit run to its end.
  user_ = nullptr;
  noting_ = nullptr;
  Status status = commit(*handle_);
  Reset();
  return status;
}

void WriteHandle::Leave() {
  if (std::ranges::all_of(shown_, [](const auto& journal) { return journal->empty(); })) Reset();
  user_ = nullptr;
  noting_ = nullptr;
  others_.clear();
}

void WriteHandle::Reset() {
  user_ = nullptr;
  // A rollback fails only when there is nothing to roll back.
  if (!sqlite3_get_autocommit(handle_->db())) (void)handle_->Execute("ROLLBACK");
  open_ = clashed_ = out_of_memory_ = false;
  ++incarnation_;
  shown_.clear();
  last_writer_.reset();
  noting_ = nullptr;
}

bool WriteHandle::Vanished() const {
  // SQLite is back in autocommit although a transaction was opened, so it has rolled back. Running
  // out of memory counts as well, because the journal then lacks a change.
  return out_of_memory_ || (open_ && sqlite3_get_autocommit(handle_->db()));
}

Status WriteHandle::Savepoint(SavepointVerb verb, unsigned depth) {
  constexpr std::array<std::string_view, kVerbCount> kVerbs = {"SAVEPOINT", "RELEASE",
                                                               "ROLLBACK TO"};
  if (depth >= savepoint_statements_.size()) savepoint_statements_.resize(depth + 1);
  SqliteStatement& statement = savepoint_statements_[depth][verb];
  const Uninterrupted uninterrupted(user_);
  if (!statement) statement = TRY(handle_->Prepare(Concat(kVerbs[verb], " s", depth)));
  return handle_->Run(statement.get());
}

void WriteHandle::OnRowChange(void* self, sqlite3* /*db*/, int operation, const char* /*schema*/,
                              const char* table, long long old_rowid, long long new_rowid) {
  auto& writer = *static_cast<WriteHandle*>(self);
  if (writer.noting_ == nullptr) return;
  try {
    const uint32_t number = writer.rows_.TableNumber(table);
    // An update that moves row 5 to 9 notes both keys; one that leaves it at 5 notes only that. An
    // insert has no old row.
    if (operation != SQLITE_INSERT) writer.Note({number, old_rowid});
    if (operation == SQLITE_INSERT || (operation == SQLITE_UPDATE && new_rowid != old_rowid)) {
      writer.Note({number, new_rowid});
    }
  } catch (const std::bad_alloc&) {
    // An exception must not pass through SQLite's C code, so a flag carries the failure to
    // Vanished.
    writer.out_of_memory_ = true;
  }
}

void WriteHandle::Note(RowKey key) {
  noting_->Touch(key);
  // The flag stays set, whatever later rows show, until ClearClash or Reset.
  for (const auto& other : others_) clashed_ |= other->HoldsSealed(key);
}

// Interrupting a statement that writes would make SQLite roll back the whole transaction.
int WriteHandle::OnProgress(void* self) {
  auto& writer = *static_cast<WriteHandle*>(self);
  return writer.user_ != nullptr && !writer.user_->CheckInterrupt().ok() &&
         !WriteIsUnderWay(writer.handle_->db());
}

}  // namespace dbserver
