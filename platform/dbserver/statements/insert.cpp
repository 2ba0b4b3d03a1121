#include <algorithm>
#include <span>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/query/translate.h"
#include "dbserver/rows/table.h"
#include "dbserver/sql/parser.h"
#include "dbserver/statements/statements.h"

namespace dbserver {
namespace {

class Insert final : public Statement {
 public:
  explicit Insert(Parser& parser) {
    parser.Accept("into");
    table_ = parser.Qualified();
    if (parser.Sees("(") && !parser.Sees("( select")) columns_ = parser.NamesInParentheses();
    if (parser.Accept("on existing update")) {
      on_existing_ = OnExisting::kUpdate;
      parser.Accept("defaults off");
    } else if (parser.Accept("on existing skip")) {
      on_existing_ = OnExisting::kSkip;
    } else {
      parser.Accept("on existing error");
    }

    if (parser.Accept("default values")) {
      rows_.emplace_back();
    } else if (parser.Accept("values")) {
      do {
        ParseRow(parser);
      } while (parser.Accept(","));
    } else {
      query_ = parser.Subquery();
    }
  }

  Status Execute(Frame& frame) const override { return ExecuteArray(frame, 1); }

  Status ExecuteArray(Frame& frame, size_t rows) const override {
    const std::span<const Value> inputs = frame.inputs;
    const size_t width = inputs.size() / rows;
    int64_t count = 0;
    TRY(ChangeRows(
        frame, table_, Privilege::kInsert,
        [&](Table& table) -> Status {
          if (on_existing_ == OnExisting::kUpdate) {
            TRY(frame.session.catalog().Require(frame.user, Privilege::kUpdate,
                                                table.definition()));
          }
          // A procedure called among the values may run this statement again, within this one.
          Target nested;
          Target& target = kept_.busy ? nested : kept_;
          const Busy busy(target);
          TRY(Fit(target, table));
          for (size_t row = 0; row < rows; ++row) {
            frame.inputs = inputs.subspan(row * width, width);
            if (query_) count += TRY(InsertQuery(frame, table, target));
            for (const std::vector<Formula>& values : rows_) {
              count += TRY(InsertValues(frame, table, target, values));
            }
          }
          return table.FireStatementTriggers(TriggerEvent::kInsert, {});
        },
        &names_));
    frame.CountRows(count);
    if (on_existing_ == OnExisting::kSkip) frame.warning = Code::kOk;
    return {};
  }

  bool Inserts() const override { return true; }

  Status Describe(Frame& frame, Description& description) const override {
    // The table need not exist yet when the statement is prepared.
    const TableDefPtr table = TRY(frame.session.catalog().FindTable(table_, frame.user));
    if (!table || table->kind == TableKind::kView) return {};
    const std::vector<size_t> positions = TRY(Positions(*table));
    for (const std::vector<Formula>& values : rows_) {
      for (size_t i = 0; i < std::min(values.size(), positions.size()); ++i) {
        const Expr& value = values[i].expr();
        if (value.kind != Expr::Kind::kMarker || value.marker >= description.inputs.size())
          continue;
        description.inputs[value.marker].type = table->columns[positions[i]].type;
      }
    }
    return {};
  }

 private:
  // Where the values go in the table: worked out from its definition, and kept for the next
  // execution while the table has the same definition. Its buffers serve all rows.
  struct Target {
    TableDefPtr definition;  // held, so that no later definition can come to the same address
    std::vector<size_t> positions;
    bool in_order = false;  // the positions are every column's, in the table's order
    std::vector<size_t> given;
    Row values;
    bool busy = false;  // an execution is using it
  };

  // Marks a target as taken for the time of one execution, after which its row holds no values.
  class Busy {
   public:
    explicit Busy(Target& target) : target_(target) { target_.busy = true; }
    ~Busy() {
      target_.busy = false;
      target_.values.clear();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    Target& target_;
  };

  Status Fit(Target& target, const Table& table) const {
    if (target.definition == table.shared_definition()) return {};
    target.definition.reset();
    target.positions = TRY(Positions(table.definition()));
    target.in_order = InTableOrder(target.positions, table.definition().columns.size());
    target.definition = table.shared_definition();
    return {};
  }

  void ParseRow(Parser& parser) {
    std::vector<Formula>& values = rows_.emplace_back();
    values.reserve(columns_.size());  // a row names as many values as the column list, if any
    parser.Expect("(");
    if (parser.Accept(")")) return;
    do {
      values.emplace_back(parser.Expression());
    } while (parser.Accept(","));
    parser.Expect(")");
  }

  // Whether the positions are those of all `width` columns, in order.
  static bool InTableOrder(std::span<const size_t> positions, size_t width) {
    if (positions.size() != width) return false;
    for (size_t i = 0; i < width; ++i) {
      if (positions[i] != i) return false;
    }
    return true;
  }

  Result<std::vector<size_t>> Positions(const TableDef& table) const {
    return columns_.empty() ? table.AllColumns() : table.GetColumns(columns_);
  }

  Status CheckCount(const Target& target, size_t count) const {
    if (count == target.positions.size()) return {};
    return Fail(Code::kWrongValueCount, "The INSERT into '", table_.name, "' has ", count,
                " values for ", target.positions.size(), " columns.");
  }

  Result<bool> InsertValues(Frame& frame, Table& table, Target& target,
                            const std::vector<Formula>& values) const {
    if (!values.empty() || !columns_.empty()) TRY(CheckCount(target, values.size()));
    target.given.clear();
    target.values.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const Expr& expr = values[i].expr();
      if (expr.kind == Expr::Kind::kDefault) continue;
      Value& value = target.values[target.given.size()];
      if (expr.kind == Expr::Kind::kMarker && expr.marker < frame.inputs.size()) {
        value = frame.inputs[expr.marker];
      } else {
        value = TRY(values[i].Evaluate(frame));
      }
      target.given.push_back(target.positions[i]);
    }
    const bool whole = target.in_order && target.given.size() == target.positions.size();
    return table.Insert({target.given, target.values, whole ? &target.values : nullptr},
                        on_existing_);
  }

  // The query is finished before the first row goes in, so it cannot meet its own rows.
  Result<int64_t> InsertQuery(Frame& frame, Table& table, Target& target) const {
    const auto plan = TRY(plan_.Get(frame, [&] { return TranslateQuery(frame, *query_); }));
    TRY(CheckCount(target, plan->columns.size()));
    RowSpool rows(frame.session.transaction());
    TRY(SpoolPlan(frame, *plan, rows));
    int64_t count = 0;
    for (int64_t i = 0; i < rows.size(); ++i) {
      TRY(rows.Read(i, target.values));
      count += TRY(table.Insert({target.positions, target.values}, on_existing_));
    }
    return count;
  }

  QualifiedName table_;
  std::vector<std::string> columns_;
  OnExisting on_existing_ = OnExisting::kError;
  std::vector<std::vector<Formula>> rows_;
  std::shared_ptr<const Query> query_;
  PlanCache plan_;
  TableNameCache names_;
  mutable Target kept_;
};

}  // namespace

void RegisterInsert(Registry& registry) {
  registry.AddStatement("insert", [](Parser& parser) { return std::make_shared<Insert>(parser); });
}

}  // namespace dbserver
