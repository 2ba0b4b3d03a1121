// What the catalog says about users and tables, as plain data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"
#include "dbserver/types/type.h"

namespace dbserver {

using UserId = uint32_t;
using ObjectId = uint32_t;  // tables, views, procedures and triggers share one series

inline constexpr UserId kSysUser = 0;
inline constexpr UserId kFirstDbaUser = 1;
inline constexpr UserId kPublicRole = 2;
inline constexpr UserId kDboUser = 3;
inline constexpr UserId kDbaRole = 4;
inline constexpr UserId kResourceRole = 5;
inline constexpr UserId kFirstCreatedUser = 101;
// The ids below belong to the objects that every database has.
inline constexpr ObjectId kFirstCreatedObject = 1000;

// The values of SYSUSER.user_type.
enum class UserType : uint8_t { kRole = 1, kUser = 12, kUserAsRole = 13 };

struct User {
  UserId id = 0;
  std::string name;
  UserType type = UserType::kUser;
};

struct ColumnDef {
  uint32_t id = 0;  // from 1; a dropped column leaves a gap
  std::string name;
  Type type;
  bool nullable = true;
  std::string default_text;  // what follows DEFAULT; empty for none
};

// The values of SYSIDX.index_category.
enum class IndexCategory : uint8_t { kPrimaryKey = 1, kForeignKey = 2, kUnique = 3, kPlain = 4 };

inline constexpr uint32_t kPrimaryKeyId = 0;

struct IndexDef {
  struct Part {
    uint32_t column_id = 0;
    bool descending = false;
    bool operator==(const Part&) const = default;
  };

  uint32_t id = 0;  // within its table
  std::string name;
  IndexCategory category = IndexCategory::kPlain;
  bool unique = false;
  std::vector<Part> parts;

  bool operator==(const IndexDef&) const = default;
};

enum class ReferentialAction : char {
  kRestrict = 'R',
  kCascade = 'C',
  kSetNull = 'N',
  kSetDefault = 'D',
};

// The parts of the two indexes correspond one to one.
struct ForeignKeyDef {
  std::string name;
  ObjectId foreign_table_id = 0;
  uint32_t foreign_index_id = 0;
  ObjectId primary_table_id = 0;
  uint32_t primary_index_id = 0;
  std::vector<uint32_t> primary_column_ids;
  ReferentialAction on_update = ReferentialAction::kRestrict;
  ReferentialAction on_delete = ReferentialAction::kRestrict;
  bool check_on_commit = false;
};

struct CheckDef {
  std::string name;  // may be empty
  std::string condition;
};

struct TriggerDef {
  ObjectId id = 0;
  std::string name;
  std::string text;  // the CREATE TRIGGER statement
};

enum class TableKind : uint8_t { kBase, kView, kTemporary };

struct TableDef {
  ObjectId id = 0;  // 0 for a temporary table
  TableKind kind = TableKind::kBase;
  UserId owner_id = 0;
  std::string owner;
  std::string name;
  uint32_t dbspace_id = 0;
  bool replicate = false;
  std::vector<ColumnDef> columns;  // a row has its values in this order
  std::vector<IndexDef> indexes;
  std::vector<ForeignKeyDef> foreign_keys;
  std::vector<ForeignKeyDef> referenced_by;
  std::vector<CheckDef> checks;
  std::vector<TriggerDef> triggers;
  std::string view_text;  // the CREATE VIEW statement

  // The server alone changes the rows of SYS's tables, and they are not logged.
  bool in_catalog() const { return kind != TableKind::kTemporary && owner_id == kSysUser; }

  // These give positions in `columns`.
  std::optional<size_t> FindColumn(std::string_view column_name) const;
  Result<size_t> GetColumn(std::string_view column_name) const;
  Result<std::vector<size_t>> GetColumns(const std::vector<std::string>& names) const;
  std::vector<size_t> AllColumns() const;
  // The column must exist.
  size_t PositionOf(uint32_t column_id) const;
  std::vector<size_t> PositionsOf(const IndexDef& index) const;

  const IndexDef* FindIndex(uint32_t index_id) const;
  const IndexDef* FindIndex(std::string_view index_name) const;
  const IndexDef* primary_key() const { return FindIndex(kPrimaryKeyId); }
};

using TableDefPtr = std::shared_ptr<const TableDef>;

}  // namespace dbserver
