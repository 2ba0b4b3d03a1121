// The rows of a temporary table.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "dbserver/query/plan.h"
#include "dbserver/rows/row_store.h"
#include "dbserver/values/compare.h"

namespace dbserver {

class TableSet;

class MemoryStore final : public RowStore, public std::enable_shared_from_this<MemoryStore> {
 public:
  // Changes are noted in `undo` unless it is null. The table's indexes are all unique.
  MemoryStore(const TableDef& table, const TextRules& text, TableSet* undo);

  Result<bool> Read(RowId id, Row& row) override;
  Result<std::vector<RowId>> Find(const IndexDef& index, const Row& key, size_t limit) override;
  Status Insert(const Row& row) override;
  Result<RowId> Update(RowId id, const Row& before, const Row& after) override;
  Status Delete(RowId id) override;

  // The rows as they are now; later changes do not touch them.
  std::vector<SourceRow> Snapshot() const;
  // Sets a row, or with null removes it, without a check and without a note.
  void Put(RowId id, std::shared_ptr<const Row> row);
  void Clear();

 private:
  struct Index {
    uint32_t id;
    std::vector<size_t> positions;
    std::map<Row, RowId, RowOrder> rows;
  };

  Status Change(RowId id, const Row* row);

  TableSet* undo_;
  std::map<RowId, std::shared_ptr<const Row>> rows_;
  std::vector<Index> indexes_;
  RowId last_id_ = 0;
};

}  // namespace dbserver
