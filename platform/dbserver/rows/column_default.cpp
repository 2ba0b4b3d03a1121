/*
 * Turns the text of a column default into values, either by evaluating a formula or by counting.
 * Make parses the stored text and, for a counting column, attaches a counter; for a base table it
 * is shared through the engine's state. Next hands out a value, and Follow moves the counter up to
 * a value that was stored. Both go through PrepareCounter, which loads the counter when its range
 * has changed. SaveIdentityCounters then writes the moved counters of base tables to
 * SYS.SYSIDENTITY.
 */
#include "dbserver/rows/column_default.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "dbserver/engine/session.h"
#include "dbserver/sql/parser.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/number_text.h"
#include "dbserver/values/text_rules.h"

namespace dbserver {

// It hands out the values above `floor` up to `ceiling`. Only the holder of the writer uses the
// counter of a permanent table. A rollback does not turn it back.
struct IdentityCounter {
  ObjectId table_id = 0;
  uint32_t column_id = 0;
  uint64_t floor = 0;
  uint64_t ceiling = 0;  // 0 until it is loaded
  // The highest value handed out or followed so far. It equals floor while there is none, so the
  // first value is floor + 1.
  uint64_t last = 0;
};

namespace {

constexpr uint64_t kNarrowPartition = uint64_t{1} << 16;
constexpr uint64_t kWidePartition = uint64_t{1} << 32;

// The mutex guards the map only, not the numbers inside the counters.
struct DatabaseCounters {
  std::mutex mutex;
  std::map<std::pair<ObjectId, uint32_t>, std::shared_ptr<IdentityCounter>> counters;
};

struct MovedCounters {
  std::vector<std::shared_ptr<IdentityCounter>> counters;
};

Expr SpecialValue(std::string name) { return {.kind = Expr::Kind::kCall, .name = std::move(name)}; }

}  // namespace

// An empty table and column are enough here, since only the extent of the text is wanted and the
// parsed default is thrown away.
std::string ColumnDefault::ParseText(Parser& parser) {
  const TableDef table;
  const ColumnDef column;
  const size_t mark = parser.Mark();
  ColumnDefault(table, column).Parse(parser);
  return parser.TextSince(mark);
}

void ColumnDefault::Parse(Parser& parser) {
  if (parser.Accept("autoincrement")) {
    counts_ = true;
  } else if (parser.Accept("global autoincrement")) {
    counts_ = true;
    // A column of up to four bytes gets partitions of 65536 values, a wider one of 4294967296.
    partition_size_ = column_->type.width <= sizeof(int32_t) ? kNarrowPartition : kWidePartition;
    if (!parser.Accept("(")) return;
    // A size of 0 is raised to 1, because 0 in partition_size_ means a plain AUTOINCREMENT without
    // partitions.
    partition_size_ = std::max<uint64_t>(1, parser.Unsigned(INT64_MAX));
    parser.Expect(")");
  } else if (parser.Accept("timestamp")) {
    on_update_ = true;
    formula_.emplace(SpecialValue("current timestamp"));
  } else if (parser.Accept("utc timestamp")) {
    on_update_ = true;
    formula_.emplace(SpecialValue("current utc timestamp"));
  } else if (parser.Accept("last user")) {
    on_update_ = true;
    formula_.emplace(SpecialValue("current user"));
  } else {
    formula_.emplace(parser.Operand());
  }
}

Result<ColumnDefault> ColumnDefault::Make(Session& session, const TableDef& table,
                                          const ColumnDef& column) {
  ColumnDefault made(table, column);
  if (column.default_text.empty()) return made;
  Parser parser(column.default_text, session.engine().registry(), session.text().lead_bytes());
  made.Parse(parser);
  TRY(parser.status());
  if (!made.counts_) return made;

  // This test cannot be in Parse, which ParseText also runs on a column without a real type.
  if (!IsNumeric(column.type.family())) {
    return Fail(Code::kConversion, "Column '", column.name, "' is not numeric and cannot count.");
  }
  made.counter_ = std::make_shared<IdentityCounter>(IdentityCounter{table.id, column.id});
  if (table.kind == TableKind::kBase) {
    auto& shared = session.engine().State<DatabaseCounters>();
    const std::lock_guard lock(shared.mutex);
    // If the column already has a counter, try_emplace keeps it and the new one is dropped, so all
    // sessions count on the same object. Tables of other kinds keep their own.
    made.counter_ = shared.counters.try_emplace({table.id, column.id}, made.counter_).first->second;
  }
  return made;
}

// False for GLOBAL AUTOINCREMENT in a database without an id.
Result<bool> ColumnDefault::PrepareCounter(Session& session) {
  uint64_t floor = 0;
  uint64_t ceiling = UINT64_MAX;
  if (partition_size_ != 0) {
    // Database 3 with a partition size of 65536 gets floor 196608 and ceiling 262144, hence the
    // values 196609 to 262144. A product or sum that does not fit, as with a negative id, counts
    // as having no id.
    const std::optional<int64_t> database = session.options().frequent().global_database_id;
    if (!database || __builtin_mul_overflow(*database, partition_size_, &floor) ||
        __builtin_add_overflow(floor, partition_size_, &ceiling)) {
      return false;
    }
  }
  // A new counter has ceiling 0, which no computed range has, so its first use loads it. A changed
  // database id also leads to a reload.
  if (counter_->floor != floor || counter_->ceiling != ceiling) {
    TRY(LoadCounter(session, floor, ceiling));
  }
  return true;
}

Status ColumnDefault::LoadCounter(Session& session, uint64_t floor, uint64_t ceiling) {
  // The start is the highest of the floor, the column's maximum and the saved identity, the latter
  // two only within the range. With rows up to 40 and a saved 50, the next value is 51, so numbers
  // of deleted rows are not reused.
  uint64_t last = floor;
  if (table_->kind == TableKind::kBase) {
    const LeadBytes& lead_bytes = session.text().lead_bytes();
    const std::string column = QuoteName(column_->name, lead_bytes);
    const std::string query =
        Concat("select cast(max(", column, ") as unsigned bigint) from ",
               QuoteName(table_->owner, lead_bytes), '.', QuoteName(table_->name, lead_bytes),
               " where ", column,
               " between :floor and :ceiling union all select max_identity from SYS.SYSIDENTITY "
               "where max_identity between :floor and :ceiling and table_id = ? and column_id = ?");
    const Row inputs{Value::Unsigned(floor), Value::Unsigned(ceiling), Value::Integer(table_->id),
                     Value::Integer(column_->id)};
    for (const Row& row : TRY(session.Query(query, inputs))) {
      last = std::max(last, row[0].unsigned_integer());
    }
  }
  *counter_ = {table_->id, column_->id, floor, ceiling, last};
  return {};
}

Result<Value> ColumnDefault::Next(Session& session) {
  if (formula_) {
    Frame frame(session, table_->owner_id);
    return formula_->Evaluate(frame);
  }
  // The order matters: a column that does not count has no counter to prepare, and last is only
  // meaningful once the range is loaded. A counter at its ceiling stops instead of running into
  // the next partition.
  if (!counts_ || !TRY(PrepareCounter(session)) || counter_->last == counter_->ceiling) {
    return Value();
  }
  return Value::Unsigned(++counter_->last);
}

Status ColumnDefault::Follow(Session& session, const Value& value, bool inserted) {
  Value number = value;
  // A value that cannot become an unsigned integer is ignored, not reported. The conversion works
  // on a copy, so the caller's value stays as it is.
  if (value.is_null() || !session.caster().ToDomain(number, Domain::kUnsignedBigInt).ok())
    return {};
  const uint64_t stored = number.unsigned_integer();
  if (inserted) session.last_identity = stored;
  // A value equal to last must pass: it is the one that Next has just handed out, and the counter
  // still has to be listed for saving.
  if (!TRY(PrepareCounter(session)) || stored < counter_->last || stored > counter_->ceiling) {
    return {};
  }
  counter_->last = stored;
  if (table_->kind != TableKind::kBase) return {};
  auto& moved = session.State<MovedCounters>().counters;
  if (std::ranges::find(moved, counter_) == moved.end()) moved.push_back(counter_);
  return {};
}

Status SaveIdentityCounters(Session& session) {
  if (!session.transaction().has_changes()) return {};
  // The exchange empties the session's list as it is taken, so a later call saves only counters
  // moved since.
  for (const auto& counter : std::exchange(session.State<MovedCounters>().counters, {})) {
    TRY(session.transaction().Writer());
    TRY(session.Run("insert into SYS.SYSIDENTITY on existing update values (?, ?, ?)",
                    {Value::Integer(counter->table_id), Value::Integer(counter->column_id),
                     Value::Unsigned(counter->last)}));
  }
  return {};
}

}  // namespace dbserver
