// One connection's SQL state, as statements, functions and procedures see it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "dbserver/catalog/catalog.h"
#include "dbserver/engine/client_session.h"
#include "dbserver/engine/engine.h"
#include "dbserver/engine/frame.h"
#include "dbserver/engine/listener.h"
#include "dbserver/engine/options.h"
#include "dbserver/rows/references.h"
#include "dbserver/rows/table_set.h"
#include "dbserver/values/caster.h"

namespace dbserver {

class SpooledCursor;

using admintool::FunctionRef;

class Session {
 public:
  // A point to which the transaction can be taken back.
  struct Savepoint {
    std::string name;
    uint64_t id = 0;
    size_t temporary_changes = 0;
    size_t doubts = 0;
  };

  // The session is SYS's until LogIn.
  Session(Engine& engine, Transaction& transaction);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Status LogIn(Login login);

  Engine& engine() { return engine_; }
  Transaction& transaction() { return transaction_; }
  const TextRules& text() const { return engine_.text(); }
  const Caster& caster() const { return options_.caster(); }
  Catalog& catalog() { return catalog_; }
  Options& options() { return options_; }
  TableSet& tables() { return tables_; }
  References& references() { return references_; }
  const User& user() const { return user_; }  // who logged in
  const std::vector<std::unique_ptr<Listener>>& listeners() const { return listeners_; }

  // The session's one T, made at first use.
  template <typename T>
  T& State() {
    return state_.Get<T>();
  }

  // Parses text in the database's character set.
  Result<Prepared> Parse(std::string_view sql);

  // The server's own SQL. It runs with all rights, may change the catalog, and stays parsed: so
  // pass values as `inputs`, not in the text. Query gives the rows of the first result set.
  Status Run(std::string_view sql, const Row& inputs = {});
  Result<std::vector<Row>> Query(std::string_view sql, const Row& inputs = {});

  // Runs a client's batch once for each of the `rows` equal parts of `inputs`, all or not at all.
  Result<Outcome> ExecuteArray(const Batch& batch, std::span<const Value> inputs, size_t rows);

  // Sends a line to the client's message callback.
  void Message(std::string_view text) const;

  // Both fail inside a trigger or an atomic statement.
  Status Commit();
  Status Rollback();
  // With Chained off, each request of the client outside BEGIN TRANSACTION ends in this.
  Status CommitIfUnchained();
  // Commits a change of the catalog, so that every session sees all of it or nothing.
  Status CommitSchemaChange();
  // Undoes what `work` changed in rows if it fails. It cannot commit.
  Status Atomically(FunctionRef<Status()> work);
  void SetSavepoint(std::string name);
  // An empty name means the latest.
  Status RollbackToSavepoint(std::string_view name);
  Status ReleaseSavepoint(std::string_view name);

  // Runs `work` one level deeper, so that endless recursion is an error and not a crash.
  Status Nest(FunctionRef<Status()> work);

  // Drops what was read from the catalog if it has changed since.
  Status Refresh();
  // Drops it in any case. For a schema statement that reads what it has just written.
  void ForgetCatalog();
  uint64_t catalog_version() const { return catalog_version_; }
  // Changes whenever a name might have come to mean something else.
  uint64_t epoch() const { return epoch_; }
  void NamesChanged() { ++epoch_; }

  // By folded name. Rollback does not touch them.
  std::map<std::string, Variable> variables;
  std::map<std::string, std::shared_ptr<const Procedure>> temporary_procedures;
  std::map<std::string, SpooledCursor*> cursors;

  uint64_t last_identity = 0;
  int64_t last_row_count = 0;
  bool explicit_transaction = false;  // BEGIN TRANSACTION was given

 private:
  Savepoint Mark(bool named);
  Status Undo(const Savepoint& savepoint);
  Result<size_t> FindSavepoint(std::string_view name) const;
  Status CheckNotAtomic() const;
  Status CommitWith(FunctionRef<Status()> commit);
  void EndTransaction(bool committed);
  Status RunInternal(std::string_view sql, const Row& inputs, std::vector<ResultSet>* results);

  Engine& engine_;
  Transaction& transaction_;
  User user_;
  std::function<void(std::string_view)> on_message_;
  Catalog catalog_;
  Options options_;
  TableSet tables_;
  References references_;
  ExtensionState state_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::map<std::string, Prepared, std::less<>> internal_statements_;

  std::vector<Savepoint> savepoints_;
  size_t visible_savepoints_ = 0;  // the first that the innermost atomic operation may use
  unsigned atomic_depth_ = 0;
  unsigned nesting_ = 0;
  uint64_t catalog_version_ = 0;
  uint64_t epoch_ = 0;
};

}  // namespace dbserver
