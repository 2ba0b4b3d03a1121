// The aggregates that SQLite lacks or would compute inexactly.
#include <algorithm>
#include <set>

#include "dbserver/engine/session.h"
#include "dbserver/query/execution.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/values/arithmetic.h"
#include "dbserver/values/compare.h"

namespace dbserver {
namespace {

// The positions of a list's arguments.
enum ListArgument : size_t { kItem, kSeparator, kFirstSortKey };

// The state of one group. Step creates it at the group's first row and feeds it through Add;
// Finish takes the result and deletes it. A list keeps its rows until the end, while sums and
// averages keep only a running total and a count, plus the values seen if distinct.
class Accumulator {
 public:
  // Members are initialized in the order of their declaration, so session_ must stay declared
  // before seen_, which takes its text rules.
  explicit Accumulator(const BoundSlot& bound)
      : bound_(bound),
        fold_(std::get<FoldSlot>(*bound.slot)),
        session_(bound.execution->frame.session),
        seen_(RowOrder{&session_.text()}) {}

  const BoundSlot& bound() const { return bound_; }

  Status Add(sqlite3_value** arguments) {
    Row values = ReadArguments(arguments, fold_.argument_types);
    Value& value = values.front();
    // Handled before nulls are skipped, because a null row is a row too: NULL followed by 5 fails,
    // while NULL alone is the result.
    if (fold_.kind == FoldSlot::Kind::kOnlyValue) {
      if (count_++ > 0) {
        return Fail(Code::kSubqueryNotSingleRow, "A subquery gives more than one row.");
      }
      total_ = std::move(value);
      return {};
    }
    if (value.is_null() || (fold_.distinct && !seen_.insert({value}).second)) return {};
    if (fold_.kind == FoldSlot::Kind::kList) {
      items_.push_back(std::move(values));
      return {};
    }
    // The first value becomes the total without passing through Calculate, so it must be converted
    // beforehand.
    TRY(session_.caster().ToDomain(value, fold_.result_type.domain));
    total_ = count_++ == 0 ? value : TRY(Calculate(session_.caster(), '+', total_, value));
    return {};
  }

  Result<Value> Finish() {
    if (fold_.kind == FoldSlot::Kind::kList) return Join();
    // Only values that were added are counted: 2, NULL and 4 give a total of 6 and a count of 2.
    // With a count of 0 there is no division.
    if (fold_.kind != FoldSlot::Kind::kAverage || count_ == 0) return total_;
    return Calculate(session_.caster(), '/', total_, Value::Integer(count_));
  }

 private:
  bool SortsBefore(const Row& a, const Row& b) const {
    for (size_t i = 0; i < fold_.descending.size(); ++i) {
      const int order = CompareValues(a[kFirstSortKey + i], b[kFirstSortKey + i], session_.text());
      // For 3 against 7 the order is negative, so 3 goes first if ascending and not if descending.
      if (order != 0) return (order > 0) == fold_.descending[i];
    }
    // Rows with equal keys, or a list without sort keys, stay in order of arrival, as the sort is
    // stable.
    return false;
  }

  Result<Value> Join() {
    std::ranges::stable_sort(items_, [&](const Row& a, const Row& b) { return SortsBefore(a, b); });
    const Domain domain = fold_.result_type.domain;
    std::string list;
    for (Row& item : items_) {
      TRY(session_.caster().ToDomain(item[kItem], domain));
      TRY(session_.caster().ToDomain(item[kSeparator], domain));
      // Each item brings the separator that precedes it, and the first one's goes unused: (a ,) (b
      // ;) (c -) gives a;b-c.
      if (&item != &items_.front()) list += item[kSeparator].bytes();
      list += item[kItem].bytes();
    }
    return Value::Bytes(std::move(list), domain);
  }

  const BoundSlot& bound_;
  const FoldSlot& fold_;
  Session& session_;
  std::set<Row, RowOrder> seen_;
  int64_t count_ = 0;
  Value total_;
  std::vector<Row> items_;
};

void Step(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto** state =
      static_cast<Accumulator**>(sqlite3_aggregate_context(context, sizeof(Accumulator*)));
  if (state == nullptr) return sqlite3_result_error_nomem(context);
  const BoundSlot& bound = BoundSlot::From(arguments[0]);
  const bool succeeded = bound.Attempt([&] {
    // SQLite zeroes the context when it allocates it, so null marks a group's first row. If Add
    // fails, the accumulator stays there for Finish to delete.
    if (*state == nullptr) *state = new Accumulator(bound);
    return (*state)->Add(arguments);
  });
  if (!succeeded) sqlite3_result_error_code(context, SQLITE_ERROR);
}

// SQLite calls it for every group that it has begun, also when the statement is cut short.
void Finish(sqlite3_context* context) {
  // Size 0 allocates nothing, so a group without rows yields null here and the SQL result is NULL.
  auto** state = static_cast<Accumulator**>(sqlite3_aggregate_context(context, 0));
  if (state == nullptr || *state == nullptr) return;
  const std::unique_ptr<Accumulator> accumulator(*state);
  const bool succeeded = accumulator->bound().Attempt([&]() -> Status {
    ReturnValue(context, TRY(accumulator->Finish()));
    return {};
  });
  if (!succeeded) sqlite3_result_error_code(context, SQLITE_ERROR);
}

}  // namespace

int RegisterFold(sqlite3* db) {
  return sqlite3_create_function(db, "fold", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                 Step, Finish);
}

}  // namespace dbserver
