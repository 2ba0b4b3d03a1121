/*
 * Runs SQL for one connection and decides where its work is committed or undone. Text becomes a
 * batch in Parse, runs in a Frame, and ends in CommitWith or Rollback, which close the transaction
 * through EndTransaction. Within a transaction, Atomically and the named savepoints take back a
 * part: a mark covers the rows, the temporary tables and the doubts about references together.
 * Refresh compares catalog versions, and must come before a client's statement relies on what was
 * read from the catalog.
 */
#include "dbserver/engine/session.h"

#include <pthread.h>

#include <utility>

#include "dbserver/catalog/passwords.h"
#include "dbserver/engine/registry.h"
#include "dbserver/rows/column_default.h"
#include "dbserver/sql/parser.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {
namespace {

constexpr unsigned kMaxNesting = 1000;

// A level may take little stack or much. The half that is kept free is for what one statement needs
// to be parsed, translated and run, which has bounds of its own.
bool StackIsHalfUsed() {
  // Worked out once for each thread. The stack grows downwards, so with 8 MiB from address L the
  // middle is L + 4 MiB, and a frame below it has used more than half. If the bounds cannot be
  // read the middle is 0, which no address is below, and kMaxNesting is the only limit.
  thread_local const uintptr_t middle = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return uintptr_t{0};
    void* lowest = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    return reinterpret_cast<uintptr_t>(lowest) + size / 2;
  }();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < middle;
}

// Sets a variable for as long as it lives.
template <typename T>
class Override {
 public:
  Override(T& variable, T value) : variable_(variable), outer_(std::exchange(variable, value)) {}
  ~Override() { variable_ = outer_; }

 private:
  T& variable_;
  T outer_;
};

}  // namespace

Session::Session(Engine& engine, Transaction& transaction)
    : engine_(engine),
      transaction_(transaction),
      user_{kSysUser, "SYS"},
      catalog_(*this),
      options_(*this),
      tables_(*this),
      references_(*this),
      catalog_version_(engine.catalog_version()) {}

Session::~Session() {
  // Goes to the transaction directly, since Rollback() refuses inside an atomic operation. The
  // listeners are members, so they still exist to hear of the end.
  transaction_.Rollback();
  EndTransaction(false);
}

Status Session::LogIn(Login login) {
  const std::optional<User> found = TRY(catalog_.FindUser(login.user));
  std::string hash;
  if (found) {
    const std::vector<Row> rows = TRY(Query(
        "select password from SYS.SYSPASSWORD where user_id = ?", {Value::Integer(found->id)}));
    if (!rows.empty()) hash = rows[0][0].bytes();
  }
  if (!PasswordMatches(login.password, hash)) {
    return Fail(Code::kInvalidLogin, "The user id or the password is wrong.");
  }
  user_ = *found;
  on_message_ = std::move(login.on_message);
  TRY(options_.Load());
  for (const Registry::ListenerFactory& make : engine_.registry().listeners()) {
    if (std::unique_ptr<Listener> listener = make(*this)) listeners_.push_back(std::move(listener));
  }
  return {};
}

Result<Prepared> Session::Parse(std::string_view sql) {
  Parser parser(sql, engine_.registry(), text().lead_bytes());
  Batch batch{.statements = ParseStatements(parser)};
  // ParseStatements also stops at a word such as END, which closes nothing here: in "select 1;
  // end" the rest is rejected.
  if (!parser.AtEnd()) parser.RejectHere();
  TRY(parser.status());
  batch.markers = parser.markers();
  return std::make_shared<const Batch>(std::move(batch));
}

Status Session::RunInternal(std::string_view sql, const Row& inputs,
                            std::vector<ResultSet>* results) {
  auto found = internal_statements_.find(sql);
  if (found == internal_statements_.end()) {
    // A text that fails to parse is not kept. Later entries do not move this one, so `found` holds
    // even if the statements run other internal SQL.
    found = internal_statements_.emplace(sql, TRY(Parse(sql))).first;
  }
  Frame frame(*this, kSysUser, inputs);
  frame.results = results;
  // Sets the count to itself, to put it back afterwards: internal SQL must not show in
  // last_row_count.
  const Override<int64_t> keep_row_count(last_row_count, last_row_count);
  return frame.Run(found->second->statements);
}

Status Session::Run(std::string_view sql, const Row& inputs) {
  return RunInternal(sql, inputs, nullptr);
}

Result<std::vector<Row>> Session::Query(std::string_view sql, const Row& inputs) {
  std::vector<ResultSet> results;
  TRY(RunInternal(sql, inputs, &results));
  if (results.empty()) return std::vector<Row>();
  return results.front().rows->ReadAll();
}

Result<Outcome> Session::ExecuteArray(const Batch& batch, std::span<const Value> inputs,
                                      size_t rows) {
  // Zero is tested first, as the remainder needs a divisor. Six values for 3 rows make 2 each; 7
  // values are refused.
  if (rows == 0 || inputs.size() % rows != 0 || batch.statements.size() != 1) {
    return Fail(Code::kNotEnoughValues,
                "An array execution needs one statement, and as many values for each row.");
  }
  Frame frame(*this, user_.id, inputs);
  TRY(Refresh());
  TRY(Atomically([&] { return batch.statements.front()->ExecuteArray(frame, rows); }));
  TRY(CommitIfUnchained());
  return Outcome{frame.warning, frame.row_count};
}

void Session::Message(std::string_view text) const {
  if (on_message_) on_message_(text);
}

Status Session::CheckNotAtomic() const {
  if (atomic_depth_ == 0) return {};
  return Fail(Code::kCommitInAtomicOperation,
              "A trigger or an atomic statement cannot commit or roll back.");
}

Status Session::Commit() {
  return CommitWith([this] { return transaction_.Commit(); });
}

Status Session::CommitIfUnchained() {
  if (options_.frequent().chained || explicit_transaction) return {};
  Status status = Commit();
  // A commit refused by its checks leaves the transaction open, so it is ended here.
  if (!status.ok()) TRY(Rollback());
  return status;
}

Status Session::CommitSchemaChange() {
  return CommitWith(
      [this] { return engine_.ChangeCatalog([&] { return transaction_.Commit(); }); });
}

// The checks, the identity counters and BeforeCommit come while the transaction is open, so a
// failure of theirs still prevents the commit. Such a failure returns with the transaction left
// open for the caller; a failure of `commit` itself is rolled back here.
Status Session::CommitWith(FunctionRef<Status()> commit) {
  TRY(CheckNotAtomic());
  if (const auto violation = TRY(references_.FindViolation())) return violation->ToFailure();
  TRY(SaveIdentityCounters(*this));
  for (const auto& listener : listeners_) TRY(listener->BeforeCommit());
  Status status = commit();
  if (!status.ok()) transaction_.Rollback();
  EndTransaction(status.ok());
  return status;
}

Status Session::Rollback() {
  TRY(CheckNotAtomic());
  transaction_.Rollback();
  EndTransaction(false);
  return {};
}

void Session::EndTransaction(bool committed) {
  // visible_savepoints_ needs no reset: outside atomic operations it is 0.
  savepoints_.clear();
  explicit_transaction = false;
  tables_.EndTransaction(committed);
  references_.DropDoubts(0);
  for (const auto& listener : listeners_) listener->AfterTransaction(committed);
}

Session::Savepoint Session::Mark(bool named) {
  return {
      .id = transaction_.SetSavepoint(named ? SavepointKind::kNamed : SavepointKind::kStatement),
      .temporary_changes = tables_.change_count(),
      .doubts = references_.doubt_count()};
}

Status Session::Undo(const Savepoint& savepoint) {
  tables_.UndoChanges(savepoint.temporary_changes);
  references_.DropDoubts(savepoint.doubts);
  return transaction_.RollbackTo(savepoint.id);
}

Status Session::Atomically(FunctionRef<Status()> work) {
  const Savepoint start = Mark(false);
  const Override<unsigned> deeper(atomic_depth_, atomic_depth_ + 1);
  // With 2 savepoints set outside, `work` can use those from position 2 on, and the resize below
  // drops what it has set.
  const Override<size_t> hide_savepoints(visible_savepoints_, savepoints_.size());
  Status status = [&] {
    // Running out of memory becomes a status, so that the undo below still runs.
    try {
      return work();
    } catch (const std::bad_alloc&) {
      return Fail(Code::kOutOfMemory, "The server is out of memory.");
    }
  }();
  savepoints_.resize(visible_savepoints_);
  if (status.ok()) status = transaction_.Release(start.id);
  if (status.ok()) return status;
  // If this fails the transaction is lost, which is the greater news.
  TRY(Undo(start));
  // Undo keeps the savepoint, so it is released as well.
  TRY(transaction_.Release(start.id));
  return status;
}

void Session::SetSavepoint(std::string name) {
  savepoints_.push_back(Mark(true));
  savepoints_.back().name = std::move(name);
}

Result<size_t> Session::FindSavepoint(std::string_view name) const {
  // From the latest back, so that of two with the same name the newer is found. With 3 savepoints
  // and 1 hidden it looks at 2, then 1.
  for (size_t i = savepoints_.size(); i-- > visible_savepoints_;) {
    if (name.empty() || SameName(savepoints_[i].name, name)) return i;
  }
  return Fail(Code::kSavepointNotFound, "There is no savepoint '", name, "'.");
}

Status Session::RollbackToSavepoint(std::string_view name) {
  // The savepoint itself stays, so that one can roll back to it again; later ones go.
  savepoints_.resize(TRY(FindSavepoint(name)) + 1);
  return Undo(savepoints_.back());
}

Status Session::ReleaseSavepoint(std::string_view name) {
  const size_t position = TRY(FindSavepoint(name));
  TRY(transaction_.Release(savepoints_[position].id));
  savepoints_.resize(position);
  return {};
}

Status Session::Nest(FunctionRef<Status()> work) {
  if (nesting_ >= kMaxNesting || StackIsHalfUsed()) {
    return Fail(Code::kNestingTooDeep, "Procedures or triggers are nested too deeply.");
  }
  const Override<unsigned> deeper(nesting_, nesting_ + 1);
  return work();
}

Status Session::Refresh() {
  const uint64_t version = engine_.catalog_version();
  if (version == catalog_version_) return {};
  // The version was read before anything is dropped: a change that comes meanwhile leaves a
  // difference for the next call. If the options fail to load, the old number comes back, so the
  // next call tries again.
  const uint64_t before = std::exchange(catalog_version_, version);
  ForgetCatalog();
  Status status = options_.Load();
  if (!status.ok()) catalog_version_ = before;
  return status;
}

void Session::ForgetCatalog() {
  catalog_.Forget();
  tables_.Forget();
  NamesChanged();
}

}  // namespace dbserver
