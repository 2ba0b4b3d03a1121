// SELECT as a statement.
#include "dbserver/engine/session.h"
#include "dbserver/query/translate.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"

namespace dbserver {
namespace {

// Runs a query in one of two ways: without INTO its rows are spooled into the frame's results, and
// with INTO at most one row goes into variables. Translation waits for the first execution and
// goes through a plan cache, one for each setting of want_base, so a plan made with the base is
// not handed to a frame that did not ask for it. Describe translates afresh and leaves both caches
// alone.
class QueryStatement final : public Statement {
 public:
  explicit QueryStatement(Query query) : query_(std::move(query)) {}

  Status Execute(Frame& frame) const override {
    const bool want_base = frame.wants_result_base && query_.into.empty();
    const auto plan = TRY((want_base ? plan_with_base_ : plan_).Get(frame, [&] {
      return TranslateQuery(frame, query_, want_base);
    }));
    return query_.into.empty() ? AddResult(frame, *plan) : AssignRow(frame, *plan);
  }

  Status Describe(Frame& frame, Description& description) const override {
    // Outputs that are already there stay, so the first query to describe itself decides the
    // columns.
    if (!query_.into.empty() || !description.outputs.empty()) return {};
    description.outputs = TRY(TranslateQuery(frame, query_)).columns;
    return {};
  }

 private:
  static Status AddResult(Frame& frame, const Plan& plan) {
    if (frame.results == nullptr) {
      return Fail(Code::kResultSetNotPermitted, "A SELECT needs INTO here; no one takes its rows.");
    }
    auto rows = std::make_unique<RowSpool>(frame.session.transaction());
    TRY(SpoolPlan(frame, plan, *rows));
    // The count is taken before the spool is moved into the results.
    frame.session.last_row_count = rows->size();
    frame.results->push_back({plan.columns, std::move(rows), plan.base});
    return {};
  }

  Status AssignRow(Frame& frame, const Plan& plan) const {
    if (plan.columns.size() != query_.into.size()) {
      return Fail(Code::kWrongValueCount, "INTO needs one variable for each column.");
    }
    Row found;
    TRY(RunPlan(frame, plan, [&](Row& row) -> Status {
      // An empty `found` means no row yet, so a second row fails here, before any variable has
      // changed.
      if (!found.empty()) return Fail(Code::kTooManyRows, "The query gives more than one row.");
      found = row;
      return {};
    }));
    for (size_t i = 0; i < query_.into.size(); ++i) {
      const VariableRef variable = TRY(frame.GetVariable(query_.into[i]));
      // Without a row the variables keep their values, though their names are still looked up and
      // can still fail.
      if (!found.empty()) TRY(frame.Assign(variable, std::move(found[i])));
    }
    frame.CountRows(found.empty() ? 0 : 1);
    return {};
  }

  Query query_;
  PlanCache plan_;
  PlanCache plan_with_base_;
};

}  // namespace

StatementPtr ParseQueryStatement(Parser& parser) {
  return std::make_shared<QueryStatement>(parser.SelectStatement());
}

}  // namespace dbserver
