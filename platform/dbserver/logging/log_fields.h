// Tables and values as the transaction log has them (docs/log-records.md).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbserver/engine/listener.h"
#include "dbserver/store/log/records.h"

namespace dbserver {

// What a change does to a row as one article sees it.
struct Placement {
  admintool::PartitionCode code = admintool::kPartitionNone;
  // The subscribe-by texts. Each is logged if the article has that expression and the code asks.
  std::string value;
  std::string old_value;
};

// A table's part in one publication.
struct Article {
  admintool::a_pub_id publication = 0;
  std::optional<std::string> where;
  std::optional<std::string> subscribe_by;
  std::vector<size_t> columns;  // positions; none means all
  // Called after each write of a row of the table. It may run queries, if the article has a
  // `where` or a `subscribe_by`.
  std::function<Result<Placement>(const RowChange&)> place;
};

// What the log says of a table beyond its TableDef.
struct Publishing {
  std::vector<Article> articles;
  std::vector<size_t> synchronized_columns;  // positions, in any order
};

void WriteName(FieldWriter& out, std::string_view name);
// The value is not NULL.
void WriteValue(FieldWriter& out, const Value& value);
void WriteDefinition(FieldWriter& out, const TableDef& table, const Publishing& publishing);
void WritePlacement(FieldWriter& out, const Article& article, const Placement& placement);
void WriteRow(FieldWriter& out, const TableDef& table, const Row& row);
// What WriteRow writes, added to the end of `out`, which grows once for the row.
void AppendRow(std::string& out, const TableDef& table, const Row& row);
// The two ends of what WriteRow writes of a row whose long value at `position` has `size` bytes
// that are written apart: up to and after those bytes.
void WriteRowUpTo(FieldWriter& out, const TableDef& table, const Row& row, size_t position,
                  size_t size);
void WriteRowAfter(FieldWriter& out, const Row& row, size_t position);
// `positions` ascend, and there is at least one. Those that differ from `before` are marked.
void WriteColumns(FieldWriter& out, std::span<const size_t> positions, const Row& row,
                  const Row& before);

}  // namespace dbserver
