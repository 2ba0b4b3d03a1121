/*
 * Runs translated plans on SQLite. PlanCache::Get supplies a plan that is current and whose tables
 * are locked; RunPlan, RunPlanInPieces and SpoolPlan hand a plan to StepPlan, which leases the
 * prepared statement, binds the slots and steps through the rows. Constants and inputs are bound
 * as values, the other slots as pointers, through which SQLite calls back into Call. SQLite learns
 * only that a callback failed, so the Status itself is kept in the Execution that the slots of one
 * run share, where StepPlan looks for it.
 */
#include "dbserver/query/plan.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/query/bridge.h"
#include "dbserver/query/execution.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/query/table_bytes.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/compare.h"

namespace dbserver {
namespace {

void Call(sqlite3_context* context, int, sqlite3_value** arguments) {
  const BoundSlot& bound = BoundSlot::From(arguments[0]);
  const bool succeeded = bound.Attempt([&]() -> Status {
    const auto& call = std::get<CallSlot>(*bound.slot);
    Frame& frame = bound.execution->frame;
    Row values = ReadArguments(arguments, call.argument_types);
    Value result = TRY(Invoke(frame, *call.function, values));
    // Converts in place, so that SQLite receives the form that the declared result domain calls
    // for.
    if (!call.raw_result) TRY(frame.session.caster().ToDomain(result, call.result_type.domain));
    ReturnValue(context, result);
    return {};
  });
  // The code only makes sqlite3_step stop. The error that the user sees comes from the Execution.
  if (!succeeded) sqlite3_result_error_code(context, SQLITE_ERROR);
}

Result<const Value*> ValueOf(Frame& frame, const InputSlot& input) {
  if (input.source.kind == Expr::Kind::kMarker) return frame.Input(input.source.marker);
  return TRY(frame.GetVariable(input.source)).value;
}

Status Bind(const Bridge::Lease& statement, int parameter, BoundSlot& bound) {
  // A constant lies in the plan, which the caller keeps until StepPlan returns, so SQLite can use
  // its bytes without a copy.
  if (const auto* constant = std::get_if<Value>(bound.slot)) {
    return statement.Check(
        BindValue(statement.get(), parameter, *constant, Lifetime::kOutlivesStatement));
  }
  if (const auto* input = std::get_if<InputSlot>(bound.slot)) {
    // A procedure in FROM could assign to a variable while the statement runs.
    const Value* value = TRY(ValueOf(bound.execution->frame, *input));
    return statement.Check(BindValue(statement.get(), parameter, *value, Lifetime::kCopy));
  }
  // Pointer values look like NULL to ordinary SQL and can be read only under the same type name.
  // There is no destructor, because StepPlan owns the BoundSlot.
  return statement.Check(
      sqlite3_bind_pointer(statement.get(), parameter, &bound, BoundSlot::kPointerType, nullptr));
}

// A marker that cannot be read or a variable that is not found also makes the plan stale, so Get
// translates again.
bool IsCurrent(Frame& frame, const Plan& plan) {
  if (plan.epoch != frame.session.epoch() || plan.user != frame.user) return false;
  return std::ranges::all_of(plan.slots, [&](const Slot& slot) {
    const auto* input = std::get_if<InputSlot>(&slot);
    if (input == nullptr) return true;
    if (input->source.kind == Expr::Kind::kMarker) {
      const Result<const Value*> value = frame.Input(input->source.marker);
      return value.ok() && InputType(**value) == input->type;
    }
    const VariableRef variable = frame.FindVariable(input->source);
    return variable && variable.type == input->type;
  });
}

// The row id that follows the columns, for a cursor that can change its rows.
bool HasExtraId(const Plan& plan) { return plan.base && !plan.base->id_column; }

// Calls `each` while the statement is on a row. A template, so that the call of each row is
// made inline.
template <typename Each>
Status StepPlan(Frame& frame, const Plan& plan, Each each) {
  // The order of these three matters: the statement holds pointers to elements of `bound`, and
  // those point to `execution`, so the lease must be destroyed first. For the same reason `bound`
  // gets its full size here and does not grow.
  Execution execution{frame};
  std::vector<BoundSlot> bound(plan.slots.size());
  Bridge::Lease statement = TRY(Bridge::Read(frame.session, plan.sql));
  // The last slots may be constants that a conversion has replaced.
  const int parameters = sqlite3_bind_parameter_count(statement.get());
  for (int i = 0; i < parameters; ++i) {
    bound[i] = {&plan.slots[i], &execution};
    // SQLite numbers parameters from 1, so slot 0 is bound to ?1.
    TRY(Bind(statement, i + 1, bound[i]));
  }
  // As Lease::Step, without a result to make for each row. SQLite's failure is made before a
  // callback's is given, since making it takes the failure of a file that the thread holds and may
  // ask whether the request was cancelled.
  for (;;) {
    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
      Status failed = statement.Check(stepped);
      return execution.failure.ok() ? failed : execution.failure;
    }
    // Checked on rows too, so that no row is passed on once a callback has failed.
    if (!execution.failure.ok()) return execution.failure;
    if (stepped == SQLITE_DONE) return {};
    TRY(each(statement));
  }
}

}  // namespace

// The width is raised to the largest of the family, so strings of 2 and of 6 characters in one
// sized domain give equal types, and a marker can change its length without a new translation.
Type InputType(const Value& value) {
  Type type = TypeOf(value);
  if (InfoOf(type.domain).sized) {
    type.width = type.family() == Family::kDecimal ? kMaxPrecision : kMaxShortWidth;
  }
  return type;
}

// Argument 0 is the slot's pointer, so types[0] describes arguments[1]. The call must have at
// least types.size() + 1 arguments.
Row ReadArguments(sqlite3_value** arguments, std::span<const Type> types) {
  Row values(types.size());
  for (size_t i = 0; i < types.size(); ++i) ReadValue(arguments[i + 1], types[i], values[i]);
  return values;
}

int RegisterCalls(sqlite3* db) {
  const auto add = [db](const char* name, int flags) {
    // The count of -1 accepts any number of arguments. SQLITE_DIRECTONLY keeps the functions out
    // of views, triggers and other parts of a schema. With SQLITE_DETERMINISTIC, SQLite may reuse
    // a result for equal arguments, which "volatile" must not allow.
    return sqlite3_create_function(db, name, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY | flags, nullptr,
                                   Call, nullptr, nullptr);
  };
  const int result = add("stable", SQLITE_DETERMINISTIC);
  return result == SQLITE_OK ? add("volatile", 0) : result;
}

// Completes the rows of RunPlanInPieces: bytes left in the table are read whole into one buffer,
// which is reused from row to row.
Status RunPlan(Frame& frame, const Plan& plan, RowVisitor visit) {
  std::string bytes;
  return RunPlanInPieces(frame, plan, [&](Row& row, std::span<TableBytes* const> in_table) {
    for (size_t i = 0; i < in_table.size(); ++i) {
      if (in_table[i] == nullptr) continue;
      bytes.resize(in_table[i]->size());
      TRY(in_table[i]->Read(0, bytes));
      row[i].SetBytes(bytes, row[i].domain());
    }
    return visit(row);
  });
}

Status RunPlanInPieces(Frame& frame, const Plan& plan, PieceRowVisitor visit) {
  const int width = static_cast<int>(plan.columns.size());
  Row row(plan.columns.size() + (HasExtraId(plan) ? 1 : 0));
  // The long columns that the statement gives as storage classes, read from the table by row id.
  std::vector<std::unique_ptr<TableBytes>> tables;
  std::vector<TableBytes*> of_column(plan.columns.size());
  std::vector<TableBytes*> in_table(plan.columns.size());
  // Where the row id stands in the result: at the id column if there is one, otherwise just past
  // the columns. With three columns and no id column it is 3. Without `base` there are no piece
  // columns, and -1 is not used.
  const int row_id = plan.base ? static_cast<int>(plan.base->id_column.value_or(width)) : -1;
  return StepPlan(frame, plan, [&](const Bridge::Lease& lease) -> Status {
    // Done on the first row, so a result without rows sets up no readers. The unique_ptr keeps
    // each reader at its address while `tables` grows.
    if (tables.empty() && !plan.piece_columns.empty()) {
      for (const PieceColumn& piece : plan.piece_columns) {
        tables.push_back(std::make_unique<TableBytes>(frame.session, lease, piece));
        of_column[piece.column] = tables.back().get();
      }
    }
    sqlite3_stmt* const statement = lease.get();
    for (int i = 0; i < width; ++i) {
      const Type& type = plan.columns[i].type;
      TableBytes* const table = of_column[i];
      // The row before may have left its bytes in the table.
      in_table[i] = nullptr;
      if (table == nullptr) {
        ReadValue(sqlite3_column_value(statement, i), type, row[i]);
        continue;
      }
      const auto* named = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      const std::string_view storage_class = named != nullptr ? named : "null";
      if (storage_class == "null") {
        row[i].SetNull(type.domain);
        continue;
      }
      const int64_t id = sqlite3_column_int64(statement, row_id);
      if ((storage_class == "text" || storage_class == "blob") && table->Open(id)) {
        // Empty here does not mean an empty value: the visitor has to look at `in_table` to tell
        // the two apart.
        row[i].SetBytes({}, type.domain);
        in_table[i] = table;
      } else {
        // Numbers, and values that Open declines, are fetched whole and converted like any other
        // column.
        ReadValue(TRY(table->Whole(id)), type, row[i]);
      }
    }
    if (HasExtraId(plan)) {
      row.back().SetInteger(sqlite3_column_int64(statement, width), Domain::kBigInt);
    }
    return visit(row, in_table);
  });
}

// The spool encodes straight from the statement's columns, so no Row is built in between. The
// extra id is stored as one more column, which gives the rows the same width as in
// RunPlanInPieces.
Status SpoolPlan(Frame& frame, const Plan& plan, RowSpool& rows) {
  std::vector<StoredColumn> columns;
  for (const Column& column : plan.columns) columns.push_back({column.type});
  if (HasExtraId(plan)) columns.push_back({{Domain::kBigInt}});
  // The long columns that the statement gives as storage classes, read from the table by row id.
  std::vector<std::unique_ptr<TableBytes>> tables;
  return StepPlan(frame, plan, [&](const Bridge::Lease& statement) {
    if (tables.empty() && !plan.piece_columns.empty()) {
      const int row_id = static_cast<int>(plan.base->id_column.value_or(plan.columns.size()));
      for (const PieceColumn& piece : plan.piece_columns) {
        tables.push_back(std::make_unique<TableBytes>(frame.session, statement, piece));
        columns[piece.column].pieces = tables.back().get();
        columns[piece.column].row_id = row_id;
      }
    }
    return rows.Append(statement.get(), columns);
  });
}

Result<std::shared_ptr<const Plan>> PlanCache::Get(
    Frame& frame, admintool::FunctionRef<Result<Plan>()> translate) const {
  Session& session = frame.session;
  for (;;) {
    // Taken before the plan is checked. If the version is 7 here and 8 after the wait for a lock
    // and the refresh, the loop runs again and IsCurrent decides whether the plan still holds.
    // Locks are asked for again on that pass, since a new plan may read other tables.
    const uint64_t version = session.catalog_version();
    if (!plan_ || !IsCurrent(frame, *plan_)) plan_ = std::make_shared<const Plan>(TRY(translate()));
    // This reference keeps the plan alive for the caller even if a later Get replaces plan_ while
    // the plan is running.
    std::shared_ptr<const Plan> plan = plan_;
    for (const ObjectId table : plan->tables) {
      TRY(session.transaction().LockTable(table, LockMode::kRead));
    }
    // Whoever held a lock may have changed the table.
    if (!plan->tables.empty()) TRY(session.Refresh());
    if (session.catalog_version() == version) return plan;
  }
}

}  // namespace dbserver
