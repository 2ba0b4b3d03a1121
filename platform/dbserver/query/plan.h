// A query after translation: SQLite's SQL, and what to bind to its parameters.
//
// No name and no value of the original text appears in the translation. Tables and columns go by
// their ids, and literals are parameters, so statements that differ only in values share one
// prepared SQLite statement.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/function_ref.h"
#include "dbserver/engine/frame.h"
#include "dbserver/engine/function.h"

namespace dbserver {

// A marker or a variable. The plan holds only while it keeps its type.
struct InputSlot {
  Expr source;
  Type type;
};

// The type under which a marker's value enters a plan.
Type InputType(const Value& value);

// The first argument of the SQLite functions "stable" and "volatile".
struct CallSlot {
  std::shared_ptr<const Function> function;
  std::vector<Type> argument_types;
  Type result_type;
  bool raw_result = false;  // the result is passed on in its own stored form
};

// The first argument of the SQLite aggregate "fold". The arguments are the value, for a list the
// separator, and then the sort keys.
struct FoldSlot {
  enum class Kind : uint8_t { kSum, kAverage, kList, kOnlyValue };

  Kind kind;
  bool distinct = false;
  std::vector<Type> argument_types;
  std::vector<bool> descending;  // one for each sort key
  Type result_type;
};

struct SourceRow {
  int64_t id;
  std::shared_ptr<const Row> values;
};

// The first argument of the table-valued function "row_source": rows that SQLite does not store.
struct SourceSlot {
  std::vector<Type> argument_types;
  std::function<Result<std::vector<SourceRow>>(Frame&, Row& arguments)> produce;
};

using Slot = std::variant<Value, InputSlot, CallSlot, FoldSlot, SourceSlot>;

// A long column of a result on one stored table, which the SQL gives only as the storage class of
// its values ("null", "text", "blob", ...): the bytes are read from the table in pieces, by the row
// id that the result carries.
struct PieceColumn {
  size_t column = 0;  // in the result
  std::string table;  // SQLite's names
  std::string name;
};

struct Plan {
  std::string sql;
  std::vector<Slot> slots;  // slot i is parameter ?(i + 1)
  std::vector<Column> columns;
  std::optional<ResultBase> base;
  std::vector<PieceColumn> piece_columns;  // only with `base`
  std::vector<ObjectId> tables;            // that are read, and so need a lock

  // What the translation depended on.
  uint64_t epoch = 0;
  UserId user = 0;
};

// The row may be changed or moved from.
using RowVisitor = admintool::FunctionRef<Status(Row&)>;

// `visit` must not change the database.
Status RunPlan(Frame& frame, const Plan& plan, RowVisitor visit);
// The same rows, straight into `rows`.
Status SpoolPlan(Frame& frame, const Plan& plan, RowSpool& rows);

class TableBytes;
// The row, and for each of its columns the bytes in the table that it leaves to be read in pieces,
// or null where the value is in the row.
using PieceRowVisitor = admintool::FunctionRef<Status(Row&, std::span<TableBytes* const> in_table)>;
// As RunPlan, but the value of a long column of `piece_columns` whose bytes can be read in pieces
// is left empty in the row, and the bytes in the table.
Status RunPlanInPieces(Frame& frame, const Plan& plan, PieceRowVisitor visit);

// Keeps a statement's plan from one execution to the next.
class PlanCache {
 public:
  // Translates anew if the catalog or the type of an input has changed, and locks the tables.
  Result<std::shared_ptr<const Plan>> Get(Frame& frame,
                                          admintool::FunctionRef<Result<Plan>()> translate) const;

 private:
  mutable std::shared_ptr<const Plan> plan_;
};

}  // namespace dbserver
