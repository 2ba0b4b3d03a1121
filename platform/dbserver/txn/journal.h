// What it takes to lift one transaction's changes off the write handle and put them back later.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbserver/txn/handle.h"

struct sqlite3_value;

namespace dbserver {

struct RowKey {
  uint32_t table;  // as RowCopier numbers them
  int64_t rowid;
  auto operator<=>(const RowKey&) const = default;  // NOLINT(modernize-use-nullptr)
};

struct FreeValue {
  void operator()(sqlite3_value* value) const;
};
// A row's values; none if there is no such row.
using RowImage = std::vector<std::unique_ptr<sqlite3_value, FreeValue>>;

// Reads and writes whole rows of any table of one handle.
class RowCopier {
 public:
  explicit RowCopier(Handle& handle) : handle_(handle) {}

  uint32_t TableNumber(const char* name);
  // To be called when tables may change their columns.
  void ForgetStatements();

  Result<RowImage> Read(RowKey key);
  Status Delete(RowKey key);
  Status Insert(RowKey key, const RowImage& image);

 private:
  struct Table {
    std::string name;
    SqliteStatement select, erase, insert;
  };

  Result<Table*> Prepared(uint32_t number);

  Handle& handle_;
  std::vector<Table> tables_;
  uint32_t recent_ = 0;
};

// The rows that a transaction has touched, in order. Noting a row is all that an ordinary
// transaction pays. The rows' values are read only by sealing, when the handle is about to be lent
// or a savepoint must outlast that.
class Journal {
 public:
  size_t size() const { return runs_.empty() ? 0 : runs_.back().end; }
  bool empty() const { return runs_.empty(); }
  void Touch(RowKey key);

  // Records the present values of the rows touched since the last seal.
  Status Seal(RowCopier& rows);
  bool was_sealed() const { return !segments_.empty(); }
  bool SealedAt(size_t size) const;
  bool HoldsSealed(RowKey key) const { return sealed_rows_.contains(key); }

  // Makes the sealed changes again.
  Status Replay(RowCopier& rows) const;
  // Forgets all but the first `size` touches.
  void Truncate(size_t size);

 private:
  // Touches of neighbouring rows, as a load or a scan makes them.
  struct Run {
    size_t end;  // the journal's size behind it
    RowKey last;
  };
  // The changes from one consistent state to the next.
  struct Segment {
    size_t end;
    std::vector<std::pair<RowKey, RowImage>> rows;
  };

  std::set<RowKey> KeysBetween(size_t start, size_t end) const;

  std::vector<Run> runs_;
  std::vector<Segment> segments_;
  std::set<RowKey> sealed_rows_;
};

}  // namespace dbserver
