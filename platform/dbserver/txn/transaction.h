#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbserver/store/log/pending_records.h"
#include "dbserver/txn/handle.h"
#include "dbserver/txn/lock_table.h"
#include "dbserver/types/status.h"

namespace dbserver {

class Journal;
class Store;
class WriteHandle;

// What the transactions of one database have in common.
class SharedData {
 public:
  static Result<std::unique_ptr<SharedData>> Open(Store& store);
  ~SharedData();

  LockTable& locks() { return locks_; }
  // From now on no transaction gets the writer.
  void ForbidChanges() { read_only_ = true; }
  bool read_only() const { return read_only_; }

 private:
  friend class Transaction;
  SharedData(Store& store, std::unique_ptr<Handle> handle);

  Store& store_;
  LockTable locks_;
  std::unique_ptr<WriteHandle> writer_;
  bool read_only_ = false;
};

enum class SavepointKind {
  kStatement,  // released before the request ends
  kNamed,      // may last until the end of the transaction
};
using SavepointId = uint64_t;

// The successive transactions of one connection. Only that connection's thread calls it.
//
// SQLite has one writer, so a database has one write handle. A transaction holds it from its first
// change to its end, and others queue. A connection of the same client thread cannot wait for that,
// so it is lent the handle: it sees the holder's rows, yet commits and rolls back on its own.
class Transaction {
 public:
  Transaction(SharedData& data, uint32_t connection_id);
  ~Transaction();  // rolls back and gives up every lock
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Brackets one request of the client. Handles are held only in between.
  void BeginRequest(ClientThread thread);
  void EndRequest();

  // Each handle is valid until EndRequest, Commit, Rollback or RollbackTo. The reader shows the
  // transaction's own changes. Take the writer before reading what a change depends on.
  Result<Handle*> Reader();
  Result<Handle*> Writer();
  // The writer for a change of SQLite's schema, which must be committed or rolled back within the
  // request.
  Result<Handle*> SchemaWriter();
  // The writer once no other transaction has changes on it, for what must not begin while changes
  // that it cannot see may still be committed. It is not lent: changes of another connection of
  // the same client thread are a wait that cannot end.
  Result<Handle*> UnsharedWriter();

  // Savepoints nest, and cost nothing until something is written. One that a commit or a rollback
  // has ended is ignored.
  SavepointId SetSavepoint(SavepointKind kind);
  // Fails, and keeps the savepoint, if a row that another open transaction had changed was changed
  // again. The caller then rolls back to it.
  Status Release(SavepointId id);
  // Keeps the savepoint itself.
  Status RollbackTo(SavepointId id);

  // Unless it was only cancelled, a commit that fails leaves the transaction lost.
  Status Commit();
  void Rollback();
  bool has_changes() const;

  // Set when the transaction was undone without being asked. Writing and committing fail with this
  // error until Rollback is called.
  std::optional<SqlError> lost() const;

  // Lock tables before taking the writer. At isolation level 3, kRead means kShare.
  Status LockTable(uint32_t table_id, LockMode mode);
  // A lock that outlasts the transaction.
  Status HoldTable(uint32_t table_id, LockMode mode);
  // A named lock, held until it is given up.
  Status LockFeature(const std::string& name, LockMode mode);
  void UnlockFeature(const std::string& name);

  // Fails if the request was cancelled or the client has gone. Cheap enough to call for each row.
  Status CheckInterrupt() { return party_.CheckInterrupt(); }

  WaitSettings& settings() { return party_.settings; }
  Store& store() { return data_.store_; }
  SharedData& data() { return data_; }
  Party& party() { return party_; }

  // What the transaction has for the transaction log. Savepoints cut it back, and the store
  // receives it with the commit. Append only while holding the writer.
  PendingRecords& log_records() { return log_records_; }

 private:
  struct Savepoint {
    SavepointId id;
    SavepointKind kind;
    size_t log_size;
    std::optional<size_t> journal_size;  // empty until something is written behind it
    uint64_t incarnation = 0;            // of the SQLite transaction that knows it
    unsigned depth = 0;
    // Opened together with the one before it, and so at the same state: it goes back to that
    // one's SQLite savepoint, of which it has none of its own.
    bool shares_outer = false;
  };

  Status TakeWriter(bool alone);
  Result<Handle*> StartWriting(bool alone);
  Status OpenSavepoints();
  // Hands its SQLite savepoint on to the next one, if that one shares it.
  void EraseSavepoint(std::vector<Savepoint>::iterator savepoint);
  Status RewindTo(const Savepoint& savepoint);
  std::vector<Savepoint>::iterator FindSavepoint(SavepointId id);
  Status CheckNotLost();
  Status Lose(const SqlError& cause);
  void Finish(bool rolled_back);

  SharedData& data_;
  Party party_;
  std::unique_ptr<Handle> reader_;
  std::shared_ptr<Journal> journal_;  // null unless it is a tenant of the write handle
  PendingRecords log_records_;
  std::vector<Savepoint> savepoints_;
  SavepointId last_savepoint_ = 0;
  // How the present request uses the write handle.
  bool holding_ = false;
  bool writing_ = false;
  bool changing_schema_ = false;
  std::optional<SqlError> lost_;
};

}  // namespace dbserver
