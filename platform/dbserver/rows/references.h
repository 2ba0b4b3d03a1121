// Foreign keys at work.
#pragma once

#include <optional>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/engine/listener.h"

namespace dbserver {

class Session;

// A change that breaks a key does not fail at once, since the rest of its statement or transaction
// may mend it. The key value is noted as a doubt, and looked up again when that ends. So the check
// at a commit costs nothing when nothing was ever broken.
class References {
 public:
  struct Violation {
    TableDefPtr table;  // that has the foreign key
    std::string key_name;
    bool parent_changed = false;

    Status ToFailure() const;
  };

  explicit References(Session& session) : session_(session) {}

  // Called after each write: carries out referential actions and notes doubts. Most tables take
  // part in no foreign key, and their rows are let through here.
  Status Follow(const RowChange& change) {
    if (change.table.referenced_by.empty() && change.table.foreign_keys.empty()) return {};
    return FollowKeys(change);
  }

  // Settles the doubts from number `first` on that cannot wait for the commit.
  Status CheckStatement(size_t first);
  // A foreign key that would fail a commit now.
  Result<std::optional<Violation>> FindViolation();

  // Reads the whole table: a foreign key of it that some row breaks.
  Result<std::optional<Violation>> ScanTable(const TableDefPtr& table);
  Result<bool> IsBroken(const TableDef& table, const ForeignKeyDef& key);

  size_t doubt_count() const { return doubts_.size(); }
  void DropDoubts(size_t kept);

 private:
  struct Doubt {
    ObjectId table_id;
    uint32_t index_id;
    Row key;
    bool parent_changed;
    bool deferred;
  };

  Status FollowKeys(const RowChange& change);
  Status FollowChild(const RowChange& change, const ForeignKeyDef& key);
  Status FollowParent(const RowChange& change, const ForeignKeyDef& key);
  Status Act(const ForeignKeyDef& key, ReferentialAction action, const Row& old_key,
             const RowChange& change);
  Result<bool> Exists(ObjectId table_id, uint32_t index_id, const Row& key);
  void Note(const ForeignKeyDef& key, Row values, bool parent_changed);
  Result<std::optional<Violation>> Examine(const Doubt& doubt);

  Session& session_;
  std::vector<Doubt> doubts_;
};

}  // namespace dbserver
