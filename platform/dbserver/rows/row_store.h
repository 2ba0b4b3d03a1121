// Where the rows of one table are kept. A store knows unique indexes and no other rule.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/types/long_bytes.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Session;

using RowId = int64_t;

// Values already have their columns' types. A write that would break a unique index fails with
// kIndexNotUnique and changes nothing.
class RowStore {
 public:
  virtual ~RowStore() = default;

  // False if the row is gone.
  virtual Result<bool> Read(RowId id, Row& row) = 0;
  // At most `limit` rows whose values in the index's columns are `key`, which holds no NULL.
  virtual Result<std::vector<RowId>> Find(const IndexDef& index, const Row& key, size_t limit) = 0;
  virtual Status Insert(const Row& row) = 0;
  // Inserts the rows in their order, as an Insert of each would, each row a value for every column;
  // with `fresh_only` as InsertNew of each would, and false then if any was left out. A failure or
  // a row left out may leave some of the others in, which the caller undoes.
  virtual Result<bool> InsertMany(std::span<const Row> rows, bool fresh_only) {
    for (const Row& row : rows) {
      if (!fresh_only) {
        TRY(Insert(row));
      } else if (!TRY(InsertNew(row))) {
        return false;
      }
    }
    return true;
  }
  // Inserts a row whose long value is not in it. This one builds the row whole.
  virtual Status Insert(const Row& row, const LongValue& long_value);
  // Inserts the row unless a unique index holds its values already: false then, and nothing
  // changed. One write where a look-up and a write would be two.
  virtual Result<bool> InsertNew(const Row& row) {
    const Status status = Insert(row);
    if (status.code() == Code::kIndexNotUnique) return false;
    TRY(status);
    return true;
  }
  // Gives the id that the row has afterwards.
  virtual Result<RowId> Update(RowId id, const Row& before, const Row& after) = 0;
  virtual Status Delete(RowId id) = 0;
};

// The rows of a permanent table, in SQLite.
std::unique_ptr<RowStore> MakeSqliteStore(Session& session, TableDefPtr table);

// The values of `row` at `positions`; empty if one of them is NULL.
Row KeyOf(const Row& row, const std::vector<size_t>& positions);

}  // namespace dbserver
