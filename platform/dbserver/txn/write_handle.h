#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbserver/txn/handle.h"
#include "dbserver/txn/journal.h"
#include "dbserver/txn/lock_table.h"

namespace dbserver {

// The one handle through which a database is changed, and its one SQLite transaction. That shows
// the changes of some of the handle's tenants; to show fewer, it is rolled back and the rest are
// put back from their journals. Only the party to which the lock table has given it may call.
class WriteHandle {
 public:
  using Journals = LockTable::Journals;

  explicit WriteHandle(std::unique_ptr<Handle> handle);

  Handle& handle() { return *handle_; }

  // Opens the SQLite transaction if need be. It then shows the changes of all `tenants`, or with
  // `alone` only those of `own`, which is one of them.
  Status Show(Party& user, const std::shared_ptr<Journal>& own, const Journals& tenants,
              bool alone);
  // From now on the user's changes are noted in its journal.
  void StartWriting(const std::shared_ptr<Journal>& own);
  void ExpectSchemaChange() { rows_.ForgetStatements(); }
  // The user's request is over.
  void Leave();
  // Both end the SQLite transaction: by the given means, or by a rollback.
  Status Commit(const std::function<Status(Handle&)>& commit);
  void Reset();

  // Whether SQLite has rolled back by itself, as it does for some errors.
  bool Vanished() const;
  // Whether the user has changed a row that another tenant had changed.
  bool clashed() const { return clashed_; }
  void ClearClash() { clashed_ = false; }

  // Whether a savepoint made now may have to be reached without SQLite's help.
  bool shared() const { return !others_.empty(); }
  Status Seal(Journal& journal);

  // SQLite's own savepoints are of use only while this number stands.
  uint64_t incarnation() const { return incarnation_; }
  enum SavepointVerb { kSet, kRelease, kRollBack, kVerbCount };
  Status Savepoint(SavepointVerb verb, unsigned depth);

 private:
  static void OnRowChange(void* self, sqlite3* db, int operation, const char* schema,
                          const char* table, long long old_rowid, long long new_rowid);
  static int OnProgress(void* self);
  void Note(RowKey key);
  Status Lay(const Journals& wanted);

  std::unique_ptr<Handle> handle_;
  RowCopier rows_;
  std::vector<std::array<SqliteStatement, kVerbCount>> savepoint_statements_;

  bool open_ = false;
  uint64_t incarnation_ = 1;
  Journals shown_;
  std::shared_ptr<Journal> last_writer_;  // the only journal that may be unsealed

  Party* user_ = nullptr;
  Journal* noting_ = nullptr;
  Journals others_;
  bool clashed_ = false;
  bool out_of_memory_ = false;
};

// How many of SQLite's instructions run between two looks for a cancel.
inline constexpr int kInstructionsPerCheck = 4000;

}  // namespace dbserver
