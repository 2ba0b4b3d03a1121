/*
 * Enforces foreign keys after a row has been written. FollowKeys treats the changed row both as a
 * possible child and as a possible parent; a key value left without its partner sets off a
 * referential action, is noted in doubts_, or both. CheckStatement and FindViolation later pass
 * doubts to Examine, which looks at the tables as they are by then. Doubts stand in the order they
 * were noted, so a count taken earlier marks where later ones begin. ScanTable and IsBroken read
 * the stored rows instead and use no doubts.
 */
#include "dbserver/rows/references.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/rows/table.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/compare.h"

namespace dbserver {
namespace {

// The key that a change gives up or takes on: that of `row`, unless `other` has the same.
Row ChangedKey(const Row* row, const Row* other, const std::vector<size_t>& positions,
               const TextRules& text) {
  // An empty result means nothing to follow: no row, a NULL in the key, or an unchanged value. If
  // the key is the first column, changing (7, 'a') to (7, 'b') gives an empty row.
  if (row == nullptr) return {};
  Row key = KeyOf(*row, positions);
  if (other != nullptr && CompareRows(key, KeyOf(*other, positions), text) == 0) return {};
  return key;
}

}  // namespace

Status References::Violation::ToFailure() const {
  if (parent_changed) {
    return Fail(Code::kPrimaryKeyReferenced, "Foreign key '", key_name, "' of table '", table->name,
                "' still refers to a row that was deleted or changed.");
  }
  return Fail(Code::kNoPrimaryKeyValue, "Foreign key '", key_name, "' of table '", table->name,
              "' refers to a row that does not exist.");
}

Status References::FollowKeys(const RowChange& change) {
  for (const ForeignKeyDef& key : change.table.referenced_by) TRY(FollowParent(change, key));
  for (const ForeignKeyDef& key : change.table.foreign_keys) TRY(FollowChild(change, key));
  return {};
}

Status References::FollowChild(const RowChange& change, const ForeignKeyDef& key) {
  const TableDef& table = change.table;
  // The new row comes first here, so this is the value taken on, and a delete gives none. The row
  // is already stored, so one that refers to itself finds itself as parent.
  Row values =
      ChangedKey(change.after, change.before,
                 table.PositionsOf(*table.FindIndex(key.foreign_index_id)), session_.text());
  if (!values.empty() && !TRY(Exists(key.primary_table_id, key.primary_index_id, values))) {
    Note(key, std::move(values), false);
  }
  return {};
}

Status References::FollowParent(const RowChange& change, const ForeignKeyDef& key) {
  const TableDef& table = change.table;
  // With the rows the other way round this is the value given up, and an insert gives none.
  Row values =
      ChangedKey(change.before, change.after,
                 table.PositionsOf(*table.FindIndex(key.primary_index_id)), session_.text());
  if (values.empty() || !TRY(Exists(key.foreign_table_id, key.foreign_index_id, values))) return {};

  const ReferentialAction action = change.after != nullptr ? key.on_update : key.on_delete;
  if (action != ReferentialAction::kRestrict) {
    TRY(AsTrigger(session_, TriggerCause::kReferentialAction,
                  [&] { return Act(key, action, values, change); }));
  }
  // A default may be the very value that has gone.
  if (action == ReferentialAction::kRestrict || action == ReferentialAction::kSetDefault) {
    // Restrict does not fail here, as a later change may bring the value back. Cascading and
    // setting NULL need no doubt, since they leave no child with the old value.
    Note(key, std::move(values), true);
  }
  return {};
}

Status References::Act(const ForeignKeyDef& key, ReferentialAction action, const Row& old_key,
                       const RowChange& change) {
  TRY(session_.transaction().LockTable(key.foreign_table_id, LockMode::kWrite));
  const std::shared_ptr<Table> child = TRY(session_.tables().Open(key.foreign_table_id));
  const IndexDef& index = *child->definition().FindIndex(key.foreign_index_id);
  const std::vector<size_t> positions = child->definition().PositionsOf(index);

  // Find gives the complete list of ids before the first write, so changing the indexed columns
  // does not disturb the loop.
  for (const RowId id : TRY(child->store().Find(index, old_key, SIZE_MAX))) {
    if (action == ReferentialAction::kCascade && change.after == nullptr) {
      TRY(child->Delete(id));
      continue;
    }
    // An action that is neither default nor cascade leaves these values as constructed.
    Row values(positions.size());
    for (size_t i = 0; i < values.size(); ++i) {
      if (action == ReferentialAction::kSetDefault) {
        values[i] = TRY(child->DefaultOf(positions[i]));
      } else if (action == ReferentialAction::kCascade) {
        // Columns pair by place: with child positions {2, 0} and parent column ids {5, 6}, child
        // position 2 takes the new value of parent column 5. Both lists must keep the same order.
        values[i] = (*change.after)[change.table.PositionOf(key.primary_column_ids[i])];
      }
    }
    TRY(child->Update(id, {positions, values}));
  }
  return {};
}

Result<bool> References::Exists(ObjectId table_id, uint32_t index_id, const Row& key) {
  const std::shared_ptr<Table> table = TRY(session_.tables().Open(table_id));
  const IndexDef* index = table->definition().FindIndex(index_id);
  // One match settles the question. An index that the table no longer has counts as holding no
  // such key.
  return index != nullptr && !TRY(table->store().Find(*index, key, 1)).empty();
}

void References::Note(const ForeignKeyDef& key, Row values, bool parent_changed) {
  // Fixed when the doubt is noted; a later change of the option does not move it.
  const bool deferred = key.check_on_commit || session_.options().frequent().wait_for_commit;
  doubts_.push_back(
      {key.foreign_table_id, key.foreign_index_id, std::move(values), parent_changed, deferred});
}

Result<std::optional<References::Violation>> References::Examine(const Doubt& doubt) {
  // A doubt holds ids, and the definition is fetched again, since the key may have been dropped
  // meanwhile.
  const TableDefPtr table = TRY(session_.catalog().GetTable(doubt.table_id));
  const auto key =
      std::ranges::find(table->foreign_keys, doubt.index_id, &ForeignKeyDef::foreign_index_id);
  // Nothing is broken if the foreign key is gone, the parent value is back, or no child holds the
  // value any more. Deleting parent 7 and inserting 7 again ends at the second test.
  if (key == table->foreign_keys.end() ||
      TRY(Exists(key->primary_table_id, key->primary_index_id, doubt.key)) ||
      !TRY(Exists(doubt.table_id, doubt.index_id, doubt.key))) {
    return std::nullopt;
  }
  return Violation{table, key->name, doubt.parent_changed};
}

Status References::CheckStatement(size_t first) {
  // Also keeps the iterator below within the list when doubts were dropped in between.
  if (first >= doubts_.size()) return {};
  const auto begin = doubts_.begin() + static_cast<ptrdiff_t>(first);
  for (const Doubt& doubt : std::span(begin, doubts_.end())) {
    if (doubt.deferred) continue;
    if (const auto violation = TRY(Examine(doubt))) return violation->ToFailure();
  }
  // Deferred doubts stay, in order, for FindViolation. If doubt 2 is deferred and 3 is not, a
  // check from 2 on removes just 3. A violation returns before this, with the list untouched.
  doubts_.erase(
      std::remove_if(begin, doubts_.end(), [](const Doubt& doubt) { return !doubt.deferred; }),
      doubts_.end());
  return {};
}

Result<std::optional<References::Violation>> References::FindViolation() {
  for (const Doubt& doubt : doubts_) {
    if (auto violation = TRY(Examine(doubt))) return violation;
  }
  return std::nullopt;
}

Result<std::optional<References::Violation>> References::ScanTable(const TableDefPtr& table) {
  for (const ForeignKeyDef& key : table->foreign_keys) {
    if (TRY(IsBroken(*table, key))) return Violation{table, key.name};
  }
  return std::nullopt;
}

Result<bool> References::IsBroken(const TableDef& table, const ForeignKeyDef& key) {
  const std::vector<size_t> positions = table.PositionsOf(*table.FindIndex(key.foreign_index_id));
  bool broken = false;
  TRY(ScanRows(session_, table, [&](Row& row) -> Status {
    // The scan goes on after a broken row, but the empty key spares further look-ups and keeps a
    // later good row from setting the result back to false.
    const Row values = broken ? Row() : KeyOf(row, positions);
    if (!values.empty()) broken = !TRY(Exists(key.primary_table_id, key.primary_index_id, values));
    return {};
  }));
  return broken;
}

void References::DropDoubts(size_t kept) {
  // The test lets the list shrink but not grow, as a larger count would add empty doubts.
  if (kept < doubts_.size()) doubts_.resize(kept);
}

}  // namespace dbserver
