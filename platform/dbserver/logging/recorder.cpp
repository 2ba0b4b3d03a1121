#include "dbserver/logging/recorder.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/store/store.h"
#include "dbserver/txn/transaction.h"

namespace dbserver {
namespace {

struct RecorderSlot {
  LogRecorder* recorder = nullptr;
};

std::vector<size_t> ChangedColumns(const RowChange& change, bool or_assigned) {
  std::vector<size_t> columns;
  for (size_t i = 0; i < change.after->size(); ++i) {
    if ((*change.after)[i] != (*change.before)[i] ||
        (or_assigned && std::ranges::count(change.assigned, i) > 0)) {
      columns.push_back(i);
    }
  }
  return columns;
}

void WriteIdentity(FieldWriter& out, const RowChange& change, std::span<const size_t> key) {
  if (key.empty()) return WriteRow(out, change.table, *change.before);
  for (const size_t position : key) WriteValue(out, (*change.before)[position]);
}

}  // namespace

LogRecorder::LogRecorder(Session& session)
    : session_(session), records_(session.transaction().log_records()) {}

std::unique_ptr<LogRecorder> LogRecorder::Make(Session& session) {
  if (!session.transaction().store().log()) return nullptr;
  std::unique_ptr<LogRecorder> recorder(new LogRecorder(session));
  session.State<RecorderSlot>().recorder = recorder.get();
  return recorder;
}

LogRecorder* LogRecorder::Of(Session& session) { return session.State<RecorderSlot>().recorder; }

LogRecorder::~LogRecorder() {
  Transaction& transaction = session_.transaction();
  transaction.store().EndConnection(transaction.party().connection_id());
}

void LogRecorder::WriteUser(std::string& records) const {
  RecordBuilder record(records, RedoOp::kConnect);
  WriteName(record, session_.user().name);
}

// Comes before every addition, and so notices whenever the records have been cut back.
void LogRecorder::Open() {
  if (records_.size() < defined_up_to_) {
    std::erase_if(defined_, [&](const auto& entry) { return entry.second >= records_.size(); });
    defined_up_to_ = records_.size();
    last_.defined = false;
  }
  if (is_open()) return;
  WriteUser(records_.tail());
  for (LogExtension* extension : extensions_) extension->OpenTransaction();
}

void LogRecorder::Add(RedoOp operation, Body body) {
  Open();
  RecordBuilder record(records_.tail(), operation);
  body(record);
}

void LogRecorder::AddText(std::string_view statement, Reach reach) {
  Add(RedoOp::kText, [&](FieldWriter& out) {
    WriteName(out, session_.user().name);
    out.String(statement);
    out.String({});
    for (const bool flag : {reach.local, reach.remote, /*hidden=*/false}) out.Number<uint8_t>(flag);
  });
}

Status LogRecorder::AddNow(RedoOp operation, Body body) {
  std::string records;
  WriteUser(records);
  {
    RecordBuilder record(records, operation);
    body(record);
  }
  Transaction& transaction = session_.transaction();
  return transaction.store().Append(transaction.party().connection_id(), records);
}

// Most rows are of the table of the row before, which these two see first.
inline Result<const LogRecorder::LoggedTable*> LogRecorder::Describe(const TableDef& table) {
  if (last_.described != nullptr && last_.table == table.id && epoch_ == session_.epoch()) {
    return last_.described;
  }
  return DescribeAnew(table);
}

// The table of the last row is still defined while nothing has cut the records back.
inline void LogRecorder::Define(const TableDef& table, const LoggedTable& logged) {
  if (!last_.defined || last_.table != table.id || records_.size() < defined_up_to_ || !is_open()) {
    DefineAnew(table, logged);
  }
}

Result<const LogRecorder::LoggedTable*> LogRecorder::DescribeAnew(const TableDef& table) {
  if (std::exchange(epoch_, session_.epoch()) != session_.epoch()) {
    tables_.clear();
    defined_.clear();
    last_ = {};
  }
  if (const auto known = tables_.find(table.id); known != tables_.end()) {
    last_ = {table.id, known->second.get()};
    return last_.described;
  }

  auto logged = std::make_shared<LoggedTable>();
  for (LogExtension* extension : extensions_) {
    TRY(extension->DescribeTable(table, logged->publishing));
  }
  FieldWriter definition(logged->definition);
  WriteDefinition(definition, table, logged->publishing);
  if (table.primary_key() && !table.replicate && logged->publishing.articles.empty()) {
    logged->key = table.PositionsOf(*table.primary_key());
  }
  last_ = {table.id, logged.get()};
  return (tables_[table.id] = std::move(logged)).get();
}

void LogRecorder::DefineAnew(const TableDef& table, const LoggedTable& logged) {
  Open();
  last_.defined = last_.described == &logged;
  if (!defined_.try_emplace(table.id, records_.size()).second) return;
  defined_up_to_ = records_.size() + 1;
  RecordBuilder(records_.tail(), table.replicate ? RedoOp::kReplicateTable : RedoOp::kDefineTable,
                table.id)
      .Raw(logged.definition);
}

Status LogRecorder::AddDefinition(const TableDef& table) {
  Define(table, *TRY(Describe(table)));
  records_.Settle();
  return {};
}

// The place of a row in an article with a condition is found by a query, which could look at the
// table's rows.
Result<bool> LogRecorder::TakesRowsTogether(const TableDef& table) {
  return std::ranges::none_of(
      TRY(Describe(table))->publishing.articles, [](const Article& article) {
        return article.where.has_value() || article.subscribe_by.has_value();
      });
}

Status LogRecorder::AfterRow(const RowChange& change) {
  if (change.long_value != nullptr) return AddLongInsert(change);
  if (change.before == nullptr) return AddRow(RedoOp::kInsert, change, {});
  if (change.after == nullptr) return AddRow(RedoOp::kDelete, change, {});

  bool unfiltered = false;
  for (LogExtension* extension : extensions_) unfiltered |= extension->IsUnfiltered(change);
  const std::vector<size_t> columns = ChangedColumns(change, unfiltered);
  if (columns.empty()) return {};
  return AddRow(unfiltered ? RedoOp::kUnfilteredUpdate : RedoOp::kUpdate, change, columns);
}

Status LogRecorder::AddRow(RedoOp operation, const RowChange& change,
                           std::span<const size_t> columns) {
  const LoggedTable* logged = TRY(Describe(change.table));
  // Placing may run SQL, so no record is begun before it is done; and that SQL may describe tables
  // anew, so the description is held meanwhile.
  std::string placements;
  std::shared_ptr<const LoggedTable> held;
  if (!logged->publishing.articles.empty()) held = tables_.at(change.table.id);
  FieldWriter placed(placements);
  for (const Article& article : logged->publishing.articles) {
    WritePlacement(placed, article, TRY(article.place(change)));
  }

  Define(change.table, *logged);
  {
    RecordBuilder record(records_.tail(), operation, change.table.id);
    record.Raw(placements);
    if (change.before == nullptr) {
      AppendRow(records_.tail(), change.table, *change.after);
    } else {
      WriteIdentity(record, change, logged->key);
      if (change.after != nullptr) WriteColumns(record, columns, *change.after, *change.before);
    }
  }
  records_.Settle();
  return {};
}

// The record goes to the transaction's records with the long value read in pieces. An article's
// place may look at any value, and so it is given the row whole.
Status LogRecorder::AddLongInsert(const RowChange& change) {
  const LoggedTable* logged = TRY(Describe(change.table));
  const LongValue& value = *change.long_value;
  if (!logged->publishing.articles.empty()) {
    Row whole = *change.after;
    std::string& bytes = whole[value.position].mutable_bytes();
    bytes.resize(value.bytes->size());
    TRY(value.bytes->Read(0, bytes));
    return AddRow(RedoOp::kInsert, {change.table, nullptr, &whole, {}}, {});
  }

  Define(change.table, *logged);
  std::string record;
  {
    RecordBuilder head(record, RedoOp::kInsert, change.table.id);
    WriteRowUpTo(head, change.table, *change.after, value.position, value.bytes->size());
  }
  std::string rest;
  FieldWriter after(rest);
  WriteRowAfter(after, *change.after, value.position);
  return records_.AddInPieces(std::move(record), *value.bytes, rest);
}

Status LogRecorder::AddConflict(const RowChange& change, std::span<const size_t> verified,
                                const Row& expected) {
  const LoggedTable* logged = TRY(Describe(change.table));
  std::vector<size_t> ascending(verified.begin(), verified.end());
  std::ranges::sort(ascending);
  ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());

  Define(change.table, *logged);
  {
    RecordBuilder record(records_.tail(), RedoOp::kConflict, change.table.id);
    WriteIdentity(record, change, logged->key);
    WriteColumns(record, ChangedColumns(change, /*or_assigned=*/true), *change.after,
                 *change.before);
    WriteColumns(record, ascending, expected, *change.before);
  }
  records_.Settle();
  return {};
}

LogRecorder::Bracket& LogRecorder::BracketOf(TriggerCause cause) {
  return cause == TriggerCause::kConflict ? resolutions_ : triggers_;
}

// Only the outermost bracket of each kind is logged, and only if something is inside.
void LogRecorder::EnterTrigger(TriggerCause cause) {
  Bracket& bracket = BracketOf(cause);
  if (bracket.depth++ > 0) return;
  bracket.before = records_.size();
  Add(cause == TriggerCause::kConflict ? RedoOp::kResolveBegin : RedoOp::kTriggerBegin,
      [](FieldWriter&) {});
  bracket.after = records_.size();
}

void LogRecorder::LeaveTrigger(TriggerCause cause) {
  Bracket& bracket = BracketOf(cause);
  if (--bracket.depth > 0) return;
  if (records_.size() == bracket.after) {
    records_.Truncate(bracket.before);
  } else if (records_.size() > bracket.after) {
    Add(cause == TriggerCause::kConflict ? RedoOp::kResolveEnd : RedoOp::kTriggerEnd,
        [](FieldWriter&) {});
  }
}

Status LogRecorder::AfterSchemaChange(std::string_view statement) {
  AddText(statement, {});
  return {};
}

// Also forgets a bracket that a lack of memory has left open.
void LogRecorder::AfterTransaction(bool /*committed*/) { triggers_ = resolutions_ = {}; }

}  // namespace dbserver
