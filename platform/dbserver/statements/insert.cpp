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

  // Many rows whose values are all markers may go in together. If that fails the statement is
  // undone and run again row by row, and the same row meets the failure that it would have alone.
  Status ExecuteArray(Frame& frame, size_t rows) const override {
    const std::span<const Value> inputs = frame.inputs;
    const size_t width = inputs.size() / rows;
    int64_t count = 0;
    bool together = rows >= kFewestTogether;
    Status failure;  // of the rows that went in together
    const auto work = [&](Table& table) -> Status {
      if (on_existing_ == OnExisting::kUpdate) {
        TRY(frame.session.catalog().Require(frame.user, Privilege::kUpdate, table.definition()));
      }
      // A procedure called among the values may run this statement again, within this one.
      Target nested;
      Target& target = kept_.busy ? nested : kept_;
      const Busy busy(target);
      TRY(Fit(target, table));
      together = together && GoesTogether(target, table, width);
      if (together) {
        failure = InsertTogether(table, target, inputs, width, rows);
        TRY(failure);
        count = static_cast<int64_t>(rows);
      } else {
        count = TRY(InsertEach(frame, table, target, inputs, width, rows));
      }
      return table.FireStatementTriggers(TriggerEvent::kInsert, {});
    };
    Status status = ChangeRows(frame, table_, Privilege::kInsert, work, &names_);
    // Another failure than the rows' own is that of their undoing, which loses the transaction.
    if (together && !failure.ok() && status.code() == failure.code()) {
      together = false;
      status = ChangeRows(frame, table_, Privilege::kInsert, work, &names_);
    }
    TRY(status);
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
    // The one row of values is all markers, one for each column: its inputs for the table's
    // column at positions[i] are at markers[i] of each row's.
    bool by_markers = false;
    std::vector<size_t> markers;
    size_t markers_end = 0;   // above the greatest of them
    std::vector<Row> staged;  // rows of the table that go in together
    // Of an insert ON EXISTING, whose rows go in one by one for the next `waits_left` executions
    // since the last that found a key taken. Each such finding doubles `wait`, up to a limit, and
    // rows that all go in together end it.
    size_t waits_left = 0;
    size_t wait = 0;
    bool busy = false;  // an execution is using it
  };

  // An array of fewer rows gains nothing from going in together.
  static constexpr size_t kFewestTogether = 10;
  // The rows of an array that are staged to go in together at most.
  static constexpr size_t kRowsStaged = 100;
  // The rows staged are copies, which end sooner once their values' bytes pass this: long values
  // would otherwise hold the memory of a hundred rows where one by one holds one.
  static constexpr size_t kBytesStaged = size_t{1} << 20;
  // The most executions that an insert ON EXISTING waits before its rows go in together again.
  static constexpr size_t kLongestWait = 1024;

  // Marks a target as taken for the time of one execution, after which its row holds no values.
  class Busy {
   public:
    explicit Busy(Target& target) : target_(target) { target_.busy = true; }
    ~Busy() {
      target_.busy = false;
      target_.values.clear();
      target_.staged.clear();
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
    FitMarkers(target, table.definition());
    target.definition = table.shared_definition();
    return {};
  }

  // Whether the statement's values are markers alone, one for each column of the table. ON
  // EXISTING needs a primary key, without which it fails as the row by row way tells.
  void FitMarkers(Target& target, const TableDef& table) const {
    target.by_markers = false;
    target.markers.clear();
    target.markers_end = 0;
    if (query_ || rows_.size() != 1) return;
    if (on_existing_ != OnExisting::kError && table.primary_key() == nullptr) return;
    const size_t width = table.columns.size();
    const std::vector<Formula>& values = rows_.front();
    if (values.size() != width || target.positions.size() != width) return;
    std::vector<bool> seen(width);
    for (size_t i = 0; i < width; ++i) {
      const Expr& value = values[i].expr();
      const size_t position = target.positions[i];
      if (value.kind != Expr::Kind::kMarker || position >= width || seen[position]) return;
      seen[position] = true;
      target.markers.push_back(value.marker);
      target.markers_end = std::max<size_t>(target.markers_end, value.marker + 1);
    }
    target.by_markers = true;
  }

  // Whether this execution's rows, of `width` inputs each, go in together: the statement's values
  // are markers that the inputs hold, and the table takes rows together. An insert ON EXISTING
  // that found a key taken counts its wait down here. A failure to learn whether the table takes
  // them leaves the rows to go in one by one, which will meet it in its place.
  static bool GoesTogether(Target& target, const Table& table, size_t width) {
    if (!target.by_markers || target.markers_end > width) return false;
    if (target.waits_left != 0) {
      --target.waits_left;
      return false;
    }
    const Result<bool> takes = table.TakesRowsTogether();
    return takes.ok() && *takes;
  }

  // `rows` rows of `width` inputs each. A key that is taken fails, as any other failure does, and
  // the caller undoes the rows and inserts them one by one, which answers for each.
  Status InsertTogether(Table& table, Target& target, std::span<const Value> inputs, size_t width,
                        size_t rows) const {
    for (size_t first = 0; first < rows; first += target.staged.size()) {
      Stage(target, inputs.subspan(first * width), width, rows - first);
      if (!TRY(table.InsertTogether(target.staged, on_existing_ != OnExisting::kError))) {
        target.waits_left = target.wait =
            std::min(kLongestWait, std::max<size_t>(1, 2 * target.wait));
        return Fail(Code::kPrimaryKeyNotUnique, "A row has a key that is taken.");
      }
    }
    target.wait = 0;
    return {};
  }

  // Stages the first of `rows` rows of `width` inputs each, as InsertValues would make each for
  // Table::Insert: kRowsStaged of them at most, and fewer once their bytes pass kBytesStaged.
  static void Stage(Target& target, std::span<const Value> inputs, size_t width, size_t rows) {
    target.staged.resize(std::min(kRowsStaged, rows));
    size_t bytes = 0;
    for (size_t row = 0; row < target.staged.size(); ++row) {
      if (bytes > kBytesStaged) {
        target.staged.resize(row);
        return;
      }
      const std::span<const Value> given = inputs.subspan(row * width, width);
      Row& staged = target.staged[row];
      staged.resize(target.markers.size());
      for (size_t i = 0; i < target.markers.size(); ++i) {
        const Value& value = given[target.markers[i]];
        staged[target.positions[i]] = value;
        bytes += value.bytes().size();
      }
    }
  }

  // The statement run for each of `rows` rows of `width` inputs in turn. Gives the rows inserted.
  Result<int64_t> InsertEach(Frame& frame, Table& table, Target& target,
                             std::span<const Value> inputs, size_t width, size_t rows) const {
    int64_t count = 0;
    for (size_t row = 0; row < rows; ++row) {
      frame.inputs = inputs.subspan(row * width, width);
      if (query_) count += TRY(InsertQuery(frame, table, target));
      for (const std::vector<Formula>& values : rows_) {
        count += TRY(InsertValues(frame, table, target, values));
      }
    }
    return count;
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
