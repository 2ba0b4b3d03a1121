#include "dbserver/catalog/definitions.h"

#include <algorithm>
#include <numeric>

#include "dbserver/sql/tokenizer.h"

namespace dbserver {

std::optional<size_t> TableDef::FindColumn(std::string_view column_name) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i].name, column_name)) return i;
  }
  return std::nullopt;
}

Result<size_t> TableDef::GetColumn(std::string_view column_name) const {
  if (const std::optional<size_t> position = FindColumn(column_name)) return *position;
  return Fail(Code::kColumnNotFound, "Table '", name, "' has no column '", column_name, "'.");
}

// Statements mostly name the columns in the table's order, so the next column is tried first. A
// table's column names differ, however their case, so the one that matches is the only one; a
// view's are whatever its query gives, and are searched in order.
Result<std::vector<size_t>> TableDef::GetColumns(const std::vector<std::string>& names) const {
  const bool names_differ = kind != TableKind::kView;
  std::vector<size_t> positions;
  positions.reserve(names.size());
  for (const std::string& column_name : names) {
    const size_t next = positions.empty() ? 0 : positions.back() + 1;
    const size_t position =
        names_differ && next < columns.size() && SameName(columns[next].name, column_name)
            ? next
            : TRY(GetColumn(column_name));
    if (std::ranges::find(positions, position) != positions.end()) {
      return Fail(Code::kNotUnique, "Column '", column_name, "' is named twice.");
    }
    positions.push_back(position);
  }
  return positions;
}

std::vector<size_t> TableDef::AllColumns() const {
  std::vector<size_t> positions(columns.size());
  std::iota(positions.begin(), positions.end(), 0);
  return positions;
}

size_t TableDef::PositionOf(uint32_t column_id) const {
  return std::ranges::find(columns, column_id, &ColumnDef::id) - columns.begin();
}

std::vector<size_t> TableDef::PositionsOf(const IndexDef& index) const {
  std::vector<size_t> positions;
  for (const IndexDef::Part& part : index.parts) positions.push_back(PositionOf(part.column_id));
  return positions;
}

const IndexDef* TableDef::FindIndex(uint32_t index_id) const {
  const auto found = std::ranges::find(indexes, index_id, &IndexDef::id);
  return found == indexes.end() ? nullptr : &*found;
}

const IndexDef* TableDef::FindIndex(std::string_view index_name) const {
  // The primary key usually has the table's name, and comes first.
  const auto found = std::find_if(indexes.rbegin(), indexes.rend(), [&](const IndexDef& index) {
    return SameName(index.name, index_name);
  });
  return found == indexes.rend() ? nullptr : &*found;
}

}  // namespace dbserver
