// Column defaults, and the counters behind AUTOINCREMENT.
#pragma once

#include <memory>
#include <optional>

#include "dbserver/catalog/definitions.h"
#include "dbserver/query/formula.h"

namespace dbserver {

class Parser;
struct IdentityCounter;

class ColumnDefault {
 public:
  // Parses what follows DEFAULT, and gives its text.
  static std::string ParseText(Parser& parser);
  static Result<ColumnDefault> Make(Session& session, const TableDef& table,
                                    const ColumnDef& column);

  // DEFAULT TIMESTAMP and LAST USER also set the column at each update.
  bool applies_to_updates() const { return on_update_; }
  bool counts() const { return counts_; }

  // Not yet of the column's type.
  Result<Value> Next(Session& session);
  // Tells a counter of a value that was stored, so that it never hands that value out.
  Status Follow(Session& session, const Value& value, bool inserted);

 private:
  ColumnDefault(const TableDef& table, const ColumnDef& column)
      : table_(&table), column_(&column) {}

  void Parse(Parser& parser);
  Result<bool> PrepareCounter(Session& session);
  Status LoadCounter(Session& session, uint64_t floor, uint64_t ceiling);

  const TableDef* table_;
  const ColumnDef* column_;
  std::optional<Formula> formula_;
  bool on_update_ = false;
  bool counts_ = false;
  uint64_t partition_size_ = 0;  // of GLOBAL AUTOINCREMENT
  std::shared_ptr<IdentityCounter> counter_;
};

// Writes the counters that the session has moved to SYSIDENTITY, so that no restart hands out the
// value of a deleted row again. Called before each commit.
Status SaveIdentityCounters(Session& session);

}  // namespace dbserver
