// The tables that one session has open, and its temporary tables.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/rows/row_store.h"

namespace dbserver {

class MemoryStore;
class Table;

// What happens to the rows of a temporary table when a transaction ends.
enum class TemporaryRows : uint8_t { kDeleteOnCommit, kPreserve, kNotTransactional };

// Temporary tables live in memory and never touch SQLite's file, so they need no writer and work on
// any handle. Creating or dropping one is no part of a transaction.
class TableSet {
 public:
  struct Temporary {
    TableDefPtr definition;
    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<Table> table;
    TemporaryRows rows;
    uint64_t serial;
  };

  explicit TableSet(Session& session) : session_(session) {}

  Result<std::shared_ptr<Table>> Open(const TableDefPtr& definition);
  Result<std::shared_ptr<Table>> Open(ObjectId id);
  // Closes the permanent ones.
  void Forget() { open_.clear(); }

  // A table hides those of its name that were created outside the innermost scope.
  Status CreateTemporary(TableDef definition, TemporaryRows rows);
  const Temporary* FindTemporary(std::string_view name) const;
  void DropTemporary(std::string_view name);

  // Drops, at its end, the temporary tables that were created while it lived.
  class Scope {
   public:
    explicit Scope(TableSet& tables);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TableSet& tables_;
    uint64_t outer_start_;
  };

  // The changes of temporary rows that a rollback would undo.
  void NoteChange(std::weak_ptr<MemoryStore> store, RowId id, std::shared_ptr<const Row> before);
  size_t change_count() const { return changes_.size(); }
  void UndoChanges(size_t kept);
  void EndTransaction(bool committed);

 private:
  struct Change {
    std::weak_ptr<MemoryStore> store;
    RowId id;
    std::shared_ptr<const Row> before;  // null for an insert
  };

  Session& session_;
  std::map<ObjectId, std::shared_ptr<Table>> open_;
  std::vector<Temporary> temporaries_;  // oldest first
  uint64_t next_serial_ = 0;
  uint64_t scope_start_ = 0;
  std::vector<Change> changes_;
};

}  // namespace dbserver
