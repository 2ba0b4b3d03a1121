// One level of execution: a client's request, a procedure call or a trigger.
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbserver/catalog/definitions.h"
#include "dbserver/query/row_spool.h"
#include "dbserver/sql/syntax.h"

namespace dbserver {

class Session;
class Statement;

struct Variable {
  std::string name;
  Type type;
  Value value;
};

// Where a name keeps its value.
struct VariableRef {
  Value* value = nullptr;
  Type type;

  explicit operator bool() const { return value != nullptr; }
};

// How the rows of a result can be changed through a cursor.
struct ResultBase {
  TableDefPtr table;
  std::vector<std::optional<size_t>> positions;  // in the table, of each column that is one of its
  // The column that is the row id. Without one, each row has the id as an extra, last value.
  std::optional<size_t> id_column;
};

struct ResultSet {
  std::vector<Column> columns;
  std::unique_ptr<RowSpool> rows;
  std::optional<ResultBase> base;
};

class Frame {
 public:
  // Makes a row's columns readable as `alias`.column, or with an empty alias by their bare names.
  struct NamedRow {
    std::string alias;
    const TableDef* table;
    Row* row;
  };

  // What cuts the running statements short.
  enum class Jump : uint8_t { kNone, kLeave, kContinue, kReturn };

  Frame(Session& frame_session, UserId frame_user, std::span<const Value> frame_inputs = {})
      : session(frame_session), user(frame_user), inputs(frame_inputs) {}

  Status Run(const Statement& statement);
  // Stops at a failure or a jump.
  Status Run(const std::vector<std::shared_ptr<Statement>>& statements);

  // Local variables hide named rows, which hide the connection's variables.
  VariableRef FindVariable(const Expr& reference);
  Result<VariableRef> GetVariable(const Expr& reference);
  // Converts the value to the variable's type.
  Status Assign(const VariableRef& variable, Value value);
  Result<const Value*> Input(uint32_t marker) const;

  // Sets `row_count`, and `warning` for a statement that changed nothing.
  void CountRows(int64_t count);

  Session& session;
  const UserId user;  // whose rights apply, and whose objects need no owner's name
  std::span<const Value> inputs;
  std::deque<Variable> locals;  // innermost last
  std::vector<NamedRow> rows;

  std::vector<ResultSet>* results = nullptr;  // null where a query must have INTO
  bool wants_result_base = false;
  bool describes_procedure = false;
  Row outputs;  // the OUT parameters of the last CALL that no variable took

  // Of the statement that is running or has just run.
  const Statement* statement = nullptr;
  Code warning = Code::kOk;
  int64_t row_count = 0;

  std::vector<std::string> labels;  // of the running statements; an empty one for each loop
  Jump jump = Jump::kNone;
  std::string jump_label;  // empty for the innermost loop
};

}  // namespace dbserver
