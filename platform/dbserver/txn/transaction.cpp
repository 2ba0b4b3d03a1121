/*
 * Runs one connection's transactions over the lock table, which decides whose turn it is, and the
 * write handle, which holds the rows. Calls that need the write handle go through TakeWriter: the
 * lock table grants it first, then it is made to show the right tenants' changes. EndRequest hands
 * it back, and the journal stands for the transaction's changes until the next request. A failure
 * that leaves those changes in doubt ends in Lose, which rolls back and keeps an error for
 * CheckNotLost to report until Rollback.
 */
#include "dbserver/txn/transaction.h"

#include <sqlite3.h>

#include <algorithm>

#include "dbserver/store/store.h"
#include "dbserver/store/vfs/files.h"
#include "dbserver/txn/write_handle.h"

namespace dbserver {
namespace {

constexpr int kSerializable = 3;

SqlError ClashError() {
  return {Code::kLocked, "Another connection of the same thread has changed the row."};
}

// A nonzero result makes SQLite interrupt the statement that is running.
int InterruptIfCancelled(void* party) { return !static_cast<Party*>(party)->CheckInterrupt().ok(); }

}  // namespace

Result<std::unique_ptr<SharedData>> SharedData::Open(Store& store) {
  std::unique_ptr<Handle> handle = TRY(store.OpenHandle());
  return std::unique_ptr<SharedData>(new SharedData(store, std::move(handle)));
}

SharedData::SharedData(Store& store, std::unique_ptr<Handle> handle)
    : store_(store), writer_(std::make_unique<WriteHandle>(std::move(handle))) {}

SharedData::~SharedData() = default;

Transaction::Transaction(SharedData& data, uint32_t connection_id)
    : data_(data),
      party_(connection_id),
      log_records_([&store = data.store_] { return store.MakeScratchFile(); }) {
  data_.locks_.Join(party_);
}

// Rollback spares the locks with hold, so Leave has to follow to drop them as well.
Transaction::~Transaction() {
  Rollback();
  data_.locks_.Leave(party_);
}

void Transaction::BeginRequest(ClientThread thread) { data_.locks_.BeginRequest(party_, thread); }

void Transaction::EndRequest() {
  // A clash that nobody rolled back must not outlive the request, so it costs the transaction.
  // Lose clears `holding_`, and the block that returns the handle is then skipped.
  if (holding_ && CheckNotLost().ok() && data_.writer_->clashed()) (void)Lose(ClashError());
  if (changing_schema_) (void)Lose({Code::kInternal, "A schema change was left unfinished."});
  if (holding_) {
    // Leave must come before ReturnWriter, after which another party may be using the handle.
    data_.writer_->Leave();
    holding_ = writing_ = false;
    if (!has_changes()) journal_.reset();
    data_.locks_.ReturnWriter(party_, journal_ != nullptr);
  }
  data_.locks_.EndRequest(party_);
}

Result<Handle*> Transaction::Reader() {
  TRY(CheckNotLost());
  // Uncommitted rows can be seen only on the write handle, so a transaction with a journal reads
  // there. At isolation level 0, so does one whose client thread has changes on another
  // connection.
  if (journal_ || (settings().isolation_level == 0 && data_.locks_.CanBorrow(party_))) {
    if (!holding_) TRY(TakeWriter(false));
    return &data_.writer_->handle();
  }
  if (!reader_) {
    reader_ = TRY(data_.store_.OpenHandle());
    // `party_` is declared before `reader_` and is destroyed after it, so the pointer stays good
    // for as long as the handle can call back.
    sqlite3_progress_handler(reader_->db(), kInstructionsPerCheck, InterruptIfCancelled, &party_);
  }
  return reader_.get();
}

Result<Handle*> Transaction::Writer() { return StartWriting(false); }

Result<Handle*> Transaction::SchemaWriter() { return StartWriting(true); }

// Once the writer is held, no other transaction can begin to change rows; but one that it was
// lent from may still have changes.
Result<Handle*> Transaction::UnsharedWriter() {
  Handle* writer = TRY(Writer());
  TRY(data_.locks_.AwaitNoOtherTenant(party_));
  return writer;
}

Result<Handle*> Transaction::StartWriting(bool alone) {
  TRY(CheckNotLost());
  if (data_.read_only_) return Fail(Code::kReadOnly, "The database is read-only.");
  WriteHandle& writer = *data_.writer_;
  // The first schema change takes the handle again even if it is held, because the other tenants'
  // changes must come off it. TakeWriter clears `writing_`, so the block below then runs again.
  if (!holding_ || (alone && !changing_schema_)) TRY(TakeWriter(alone));
  if (alone) {
    changing_schema_ = true;
    writer.ExpectSchemaChange();
  }
  if (!writing_) {
    // This may advance the incarnation, which OpenSavepoints records, so it has to come first.
    writer.StartWriting(journal_);
    writing_ = true;
    TRY(OpenSavepoints());
  }
  return &writer.handle();
}

Status Transaction::TakeWriter(bool alone) {
  // A new journal becomes `journal_` only after the wait has succeeded; a cancelled wait leaves
  // the transaction as it was.
  std::shared_ptr<Journal> journal = journal_ ? journal_ : std::make_shared<Journal>();
  const LockTable::Journals tenants = TRY(data_.locks_.TakeWriter(party_, journal));
  journal_ = std::move(journal);
  holding_ = true;
  // Show stops the noting of changes, so the next write must attach the journal again.
  writing_ = false;

  const Status status = data_.writer_->Show(party_, journal_, tenants, alone);
  if (status.ok()) return {};
  if (has_changes()) return Lose(status.error());
  holding_ = false;
  journal_.reset();
  data_.writer_->Leave();
  data_.locks_.ReturnWriter(party_, false);
  return status;
}

SavepointId Transaction::SetSavepoint(SavepointKind kind) {
  savepoints_.push_back({++last_savepoint_, kind, log_records_.size()});
  if (writing_)
    (void)OpenSavepoints();  // a failure loses the transaction, which the next call sees
  return last_savepoint_;
}

// Those that wait here were all set since the last write, so one SQLite savepoint serves them all:
// a statement inside a statement costs no more than one alone.
Status Transaction::OpenSavepoints() {
  WriteHandle& writer = *data_.writer_;
  auto first = savepoints_.end();
  while (first != savepoints_.begin() && !first[-1].journal_size) --first;

  for (auto savepoint = first; savepoint != savepoints_.end(); ++savepoint) {
    // SQLite forgets its savepoints when the handle is lent; the journal must then stand in.
    const bool may_be_forgotten =
        savepoint->kind == SavepointKind::kNamed || journal_->was_sealed() || writer.shared();
    // Sealing comes before the size is taken, because RewindTo later asks whether the journal was
    // sealed at that size.
    Status status = may_be_forgotten && !changing_schema_ ? writer.Seal(*journal_) : Status();
    savepoint->journal_size = journal_->size();
    savepoint->incarnation = writer.incarnation();
    savepoint->shares_outer = savepoint != first;
    // Say savepoint 1 is open at depth 0 while 2 and 3 wait. Then 2 gets depth 1 and an SQLite
    // savepoint of its own, 3 shares it at depth 1, and one set after that gets depth 2.
    savepoint->depth = savepoint == savepoints_.begin() ? 0
                       : savepoint->shares_outer        ? savepoint[-1].depth
                                                        : savepoint[-1].depth + 1;
    if (status.ok() && !savepoint->shares_outer) {
      status = writer.Savepoint(WriteHandle::kSet, savepoint->depth);
    }
    if (!status.ok()) return Lose(status.error());
  }
  return {};
}

void Transaction::EraseSavepoint(std::vector<Savepoint>::iterator savepoint) {
  const auto next = savepoint + 1;
  // If 5 owns the SQLite savepoint at depth 2 and 6 shares it, erasing 5 makes 6 the owner, still
  // at depth 2.
  if (next != savepoints_.end() && next->shares_outer) next->shares_outer = savepoint->shares_outer;
  savepoints_.erase(savepoint);
}

std::vector<Transaction::Savepoint>::iterator Transaction::FindSavepoint(SavepointId id) {
  // Ids only grow and new savepoints go to the back, so the list is sorted by id.
  const auto found = std::ranges::lower_bound(savepoints_, id, {}, &Savepoint::id);
  return found != savepoints_.end() && found->id == id ? found : savepoints_.end();
}

Status Transaction::Release(SavepointId id) {
  TRY(CheckNotLost());
  const auto found = FindSavepoint(id);
  if (found == savepoints_.end()) return {};
  WriteHandle& writer = *data_.writer_;
  // Tested before anything is erased, so that the caller still has a savepoint to roll back to.
  if (holding_ && writer.clashed()) return ClashError();

  // A named savepoint outlives the statement that made it.
  if (found->kind == SavepointKind::kStatement &&
      std::any_of(found, savepoints_.end(),
                  [](const Savepoint& inner) { return inner.kind == SavepointKind::kNamed; })) {
    EraseSavepoint(found);
    return {};
  }
  // The SQLite savepoint that ends with these is the outermost of their own, if any.
  const auto owner = std::find_if(found, savepoints_.end(), [](const Savepoint& ended) {
    return ended.journal_size && !ended.shares_outer;
  });
  // A copy, because the erase below destroys the element. Releasing the outermost one is enough,
  // as SQLite ends those nested in it too.
  const std::optional<Savepoint> released =
      owner != savepoints_.end() ? std::optional(*owner) : std::nullopt;
  savepoints_.erase(found, savepoints_.end());
  // Under another incarnation SQLite no longer knows the savepoint, and there is nothing to
  // release.
  if (!released || !holding_ || released->incarnation != writer.incarnation()) return {};
  const Status status = writer.Savepoint(WriteHandle::kRelease, released->depth);
  return status.ok() ? status : Lose(status.error());
}

Status Transaction::RollbackTo(SavepointId id) {
  TRY(CheckNotLost());
  const auto found = FindSavepoint(id);
  if (found == savepoints_.end()) return {};
  const Savepoint savepoint = *found;
  // With a recorded size of 3 and a journal now at 5, rows must go back; if it is still at 3, only
  // the log records are cut. A schema change counts even when the journal has not grown.
  const bool wrote = savepoint.journal_size && journal_ &&
                     (journal_->size() > *savepoint.journal_size || changing_schema_);
  // Waiting comes before the cuts below, so a cancelled wait costs neither savepoints nor log
  // records.
  if (wrote && !holding_) TRY(TakeWriter(false));
  savepoints_.erase(found + 1, savepoints_.end());
  log_records_.Truncate(savepoint.log_size);
  return wrote ? RewindTo(savepoint) : Status();
}

Status Transaction::RewindTo(const Savepoint& savepoint) {
  WriteHandle& writer = *data_.writer_;
  writer.ClearClash();
  // SQLite can go back by itself while the incarnation stands. ROLLBACK TO keeps its savepoint, so
  // the same one can be reached again.
  if (savepoint.incarnation == writer.incarnation()) {
    journal_->Truncate(*savepoint.journal_size);
    const Status status = writer.Savepoint(WriteHandle::kRollBack, savepoint.depth);
    return status.ok() ? status : Lose(status.error());
  }
  if (!journal_->SealedAt(*savepoint.journal_size)) {
    return Lose({Code::kInternal, "The savepoint can no longer be reached."});
  }
  // The journal is cut first, since TakeWriter replays what is left of it into a new SQLite
  // transaction.
  journal_->Truncate(*savepoint.journal_size);
  writer.Reset();
  return TakeWriter(changing_schema_);
}

Status Transaction::Commit() {
  TRY(CheckNotLost());
  if (has_changes()) {
    // Looked at before TakeWriter, which may reset the handle and with it the clash flag.
    if (holding_ && data_.writer_->clashed()) return Lose(ClashError());
    // Taken alone, so that no other tenant's rows are committed along with these.
    TRY(TakeWriter(true));
    const Status status = data_.writer_->Commit([this](Handle& handle) {
      return data_.store_.Commit(handle, party_.connection_id(), log_records_);
    });
    if (!status.ok()) return Lose(status.error());
  }
  Finish(false);
  return {};
}

void Transaction::Rollback() {
  Finish(true);
  lost_.reset();
}

// Without the handle, the changes stay on it until its next user finds that their journal is no
// longer a tenant's.
void Transaction::Finish(bool rolled_back) {
  if (holding_) {
    // has_changes reads fields that are cleared below, so this comes first. A transaction without
    // changes leaves the other tenants' rows in place.
    if (rolled_back && has_changes()) data_.writer_->Reset();
    data_.writer_->Leave();
  }
  holding_ = writing_ = changing_schema_ = false;
  journal_.reset();
  log_records_.Clear();
  savepoints_.clear();
  data_.locks_.EndTransaction(party_, rolled_back);
}

// Log records count even if no row changed, so that Commit still passes them to the store.
bool Transaction::has_changes() const {
  return (journal_ && !journal_->empty()) || !log_records_.empty() || changing_schema_;
}

std::optional<SqlError> Transaction::lost() const {
  return party_.evicted() ? EvictionError() : lost_;
}

Status Transaction::CheckNotLost() {
  if (party_.evicted()) return EvictionError();
  if (lost_) return *lost_;
  // Only the holder may look at the write handle; at other times another party may be using it.
  if (!holding_ || !data_.writer_->Vanished()) return {};
  return Lose({Code::kIoError, "The storage layer failed; the disk may be full."});
}

Status Transaction::Lose(const SqlError& cause) {
  // Resets even when the transaction has no changes of its own, a case in which Finish would not.
  if (holding_) data_.writer_->Reset();
  Finish(true);
  lost_ = {Code::kRolledBack, "The transaction was rolled back. " + cause.message};
  return *lost_;
}

Status Transaction::LockTable(uint32_t table_id, LockMode mode) {
  // A kRead lock is not kept. At level 3 it becomes kShare, which keeps writers out until the
  // transaction ends.
  if (mode == LockMode::kRead && settings().isolation_level == kSerializable) {
    mode = LockMode::kShare;
  }
  return data_.locks_.Lock(party_, {table_id}, mode, false);
}

Status Transaction::HoldTable(uint32_t table_id, LockMode mode) {
  return data_.locks_.Lock(party_, {table_id}, mode, true);
}

Status Transaction::LockFeature(const std::string& name, LockMode mode) {
  return data_.locks_.Lock(party_, {0, name}, mode, true);
}

void Transaction::UnlockFeature(const std::string& name) { data_.locks_.Unlock(party_, {0, name}); }

}  // namespace dbserver
