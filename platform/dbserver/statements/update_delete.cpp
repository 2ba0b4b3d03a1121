// UPDATE and DELETE. Both first find all their rows, and then change them one by one.
#include <unordered_set>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/engine/spooled_cursor.h"
#include "dbserver/query/translate.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"

namespace dbserver {
namespace {

class Searching : public Statement {
 protected:
  void ParseEnd(Parser& parser) {
    if (parser.Accept("from")) search_.from = parser.FromList();
    if (parser.Accept("where current of")) {
      cursor_name_ = parser.AnyName();
      return;
    }
    if (parser.Accept("where")) search_.where = parser.Expression();
    if (parser.Accept("order by")) search_.order = parser.OrderItems();
  }

  bool positioned() const { return !cursor_name_.empty(); }

  Result<SpooledCursor*> FindCursor(Session& session) const {
    const auto found = session.cursors.find(FoldName(cursor_name_));
    if (found != session.cursors.end()) return found->second;
    return Fail(Code::kCursorNotOpen, "The cursor '", cursor_name_, "' is not open.");
  }

  // Gives `change` the id and the computed values of each row, and counts those it has changed.
  Result<int64_t> ChangeEach(Frame& frame, FunctionRef<Result<bool>(RowId, Row&)> change) const {
    const auto plan = TRY(plan_.Get(frame, [&] { return TranslateSearch(frame, search_); }));
    RowSpool rows(frame.session.transaction());
    std::unordered_set<RowId> seen;  // a join may find a row more than once
    TRY(RunPlan(frame, *plan, [&](Row& row) {
      const bool repeated = !search_.from.empty() && !seen.insert(row.back().integer()).second;
      return repeated ? Status() : rows.Append(row);
    }));
    int64_t count = 0;
    Row row;
    for (int64_t i = 0; i < rows.size(); ++i) {
      TRY(rows.Read(i, row));
      count += TRY(change(row.back().integer(), row));
    }
    return count;
  }

  RowSearch search_;

 private:
  std::string cursor_name_;
  PlanCache plan_;
};

class Delete final : public Searching {
 public:
  explicit Delete(Parser& parser) {
    search_.limit = parser.RowLimit();
    parser.Accept("from");
    search_.target = parser.NamedTable();
    ParseEnd(parser);
  }

  Status Execute(Frame& frame) const override {
    int64_t count = 1;
    TRY(ChangeRows(frame, search_.table_name(), Privilege::kDelete, [&](Table& table) -> Status {
      if (positioned()) return TRY(FindCursor(frame.session))->DeleteCurrent(table);
      count = TRY(ChangeEach(frame, [&](RowId id, Row&) { return table.Delete(id); }));
      return table.FireStatementTriggers(TriggerEvent::kDelete, {});
    }));
    frame.CountRows(count);
    return {};
  }
};

// The search computes the new values, and behind them those that VERIFY expects.
class Update final : public Searching {
 public:
  explicit Update(Parser& parser) {
    search_.limit = parser.RowLimit();
    search_.target = parser.NamedTable();
    parser.Expect("set");
    do {
      columns_.push_back(parser.Reference().name);
      parser.Expect("=");
      takes_default_.push_back(parser.Accept("default"));
      search_.values.push_back(takes_default_.back() ? Expr() : parser.Expression());
    } while (parser.Accept(","));
    if (parser.Accept("verify")) ParseVerify(parser);
    ParseEnd(parser);
  }

  Status Execute(Frame& frame) const override {
    int64_t count = 1;
    TRY(ChangeRows(frame, search_.table_name(), Privilege::kUpdate, [&](Table& table) -> Status {
      const std::vector<size_t> positions = TRY(table.definition().GetColumns(columns_));
      if (positioned()) return UpdateCurrent(frame, table, positions);
      const std::vector<size_t> verified = TRY(table.definition().GetColumns(verified_));
      count = TRY(ChangeEach(frame, [&](RowId id, Row& values) -> Result<bool> {
        TRY(PutDefaults(table, positions, values));
        const Assignments expected{verified, std::span(values).subspan(positions.size())};
        return TRY(table.Update(id, {positions, values}, verified.empty() ? nullptr : &expected))
            .has_value();
      }));
      return table.FireStatementTriggers(TriggerEvent::kUpdate, positions);
    }));
    frame.CountRows(count);
    return {};
  }

 private:
  void ParseVerify(Parser& parser) {
    verified_ = parser.NamesInParentheses();
    parser.Expect("values (");
    for (Expr& value : parser.Expressions()) search_.values.push_back(std::move(value));
    parser.Expect(")");
    if (search_.values.size() != columns_.size() + verified_.size()) {
      parser.Reject(Fail(Code::kWrongValueCount, "VERIFY needs one value for each column."));
    }
  }

  Status PutDefaults(Table& table, const std::vector<size_t>& positions, Row& values) const {
    for (size_t i = 0; i < positions.size(); ++i) {
      if (takes_default_[i]) values[i] = TRY(table.DefaultOf(positions[i]));
    }
    return {};
  }

  Status UpdateCurrent(Frame& frame, Table& table, const std::vector<size_t>& positions) const {
    SpooledCursor& cursor = *TRY(FindCursor(frame.session));
    Row current;
    TRY(table.store().Read(TRY(cursor.CurrentRow(table)), current));
    Frame row_frame(frame.session, frame.user, frame.inputs);
    row_frame.locals = frame.locals;
    row_frame.rows = RowFrame(frame.session, table.definition(), current).rows;
    Row values;
    for (const Expr& value : search_.values)
      values.push_back(TRY(Formula(value).Evaluate(row_frame)));
    TRY(PutDefaults(table, positions, values));
    return cursor.UpdateCurrent(table, {positions, values});
  }

  std::vector<std::string> columns_;
  std::vector<bool> takes_default_;
  std::vector<std::string> verified_;
};

}  // namespace

void RegisterUpdateAndDelete(Registry& registry) {
  registry.AddStatement("update", [](Parser& parser) { return std::make_shared<Update>(parser); });
  registry.AddStatement("delete", [](Parser& parser) { return std::make_shared<Delete>(parser); });
}

}  // namespace dbserver
