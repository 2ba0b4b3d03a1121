/*
 * Holds rows in a map from id to a shared, constant row, with a map from key to id for each index.
 * Insert, Update and Delete go through Change, which tests the unique keys, notes the earlier row
 * for undo and hands over to Put, where rows and index maps change together. Rows are replaced
 * rather than altered, so a snapshot can share them.
 */
#include "dbserver/rows/memory_store.h"

#include <algorithm>

#include "dbserver/rows/table_set.h"

namespace dbserver {

MemoryStore::MemoryStore(const TableDef& table, const TextRules& text, TableSet* undo)
    : undo_(undo) {
  for (const IndexDef& index : table.indexes) {
    indexes_.push_back(
        {index.id, table.PositionsOf(index), std::map<Row, RowId, RowOrder>(RowOrder{&text})});
  }
}

Result<bool> MemoryStore::Read(RowId id, Row& row) {
  const auto found = rows_.find(id);
  if (found == rows_.end()) return false;
  row = *found->second;
  return true;
}

Result<std::vector<RowId>> MemoryStore::Find(const IndexDef& index, const Row& key, size_t) {
  // The index must be one that the table had at construction. It is unique, so the limit is not
  // needed.
  const auto& rows = std::ranges::find(indexes_, index.id, &Index::id)->rows;
  const auto found = rows.find(key);
  return found == rows.end() ? std::vector<RowId>() : std::vector{found->second};
}

Status MemoryStore::Insert(const Row& row) { return Change(++last_id_, &row); }

Result<RowId> MemoryStore::Update(RowId id, const Row&, const Row& after) {
  TRY(Change(id, &after));
  return id;
}

Status MemoryStore::Delete(RowId id) { return Change(id, nullptr); }

Status MemoryStore::Change(RowId id, const Row* row) {
  // Testing every index before the first change keeps a failed write without effect. A key with a
  // NULL is empty, and Put stores no empty key, so such rows do not clash. Comparing ids lets an
  // update keep its own key.
  for (size_t i = 0; row != nullptr && i < indexes_.size(); ++i) {
    const auto found = indexes_[i].rows.find(KeyOf(*row, indexes_[i].positions));
    if (found != indexes_[i].rows.end() && found->second != id) {
      return Fail(Code::kIndexNotUnique, "Two rows have the same values in a unique index.");
    }
  }
  if (undo_ != nullptr) {
    const auto before = rows_.find(id);
    // This comes before Put, which drops the earlier row; null means that the id had none.
    undo_->NoteChange(weak_from_this(), id, before == rows_.end() ? nullptr : before->second);
  }
  Put(id, row != nullptr ? std::make_shared<const Row>(*row) : nullptr);
  return {};
}

void MemoryStore::Put(RowId id, std::shared_ptr<const Row> row) {
  const auto before = rows_.find(id);
  if (before != rows_.end()) {
    for (Index& index : indexes_) index.rows.erase(KeyOf(*before->second, index.positions));
    rows_.erase(before);
  }
  if (!row) return;
  for (Index& index : indexes_) {
    Row key = KeyOf(*row, index.positions);
    if (!key.empty()) index.rows.emplace(std::move(key), id);
  }
  rows_.emplace(id, std::move(row));
}

std::vector<SourceRow> MemoryStore::Snapshot() const {
  std::vector<SourceRow> rows;
  rows.reserve(rows_.size());
  for (const auto& [id, row] : rows_) rows.push_back({id, row});
  return rows;
}

void MemoryStore::Clear() {
  rows_.clear();
  for (Index& index : indexes_) index.rows.clear();
}

}  // namespace dbserver
