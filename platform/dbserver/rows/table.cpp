/*
 * Carries inserts, updates and deletes to a table's store and applies the table's rules on the
 * way. ChangeRows finds and locks the table and hands it to the caller's work. A row is then
 * converted, given its defaults, shown to the BEFORE triggers, validated and passed to Write, and
 * the AFTER triggers run last. Apart from InsertTogether, Write is the one place here that changes
 * the store, and it also tells counters, listeners and foreign keys of the row. A step that fails
 * ends the change, and ChangeRows then undoes the statement.
 */
#include "dbserver/rows/table.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/txn/transaction.h"
#include "dbserver/values/compare.h"

namespace dbserver {
namespace {

bool Contains(std::span<const size_t> positions, size_t position) {
  return std::ranges::find(positions, position) != positions.end();
}

// Takes the table's lock and the writer. Others may change the table while we wait for those.
Result<TableDefPtr> Acquire(Frame& frame, const QualifiedName& name, Privilege privilege,
                            const TableNameCache* names) {
  Session& session = frame.session;
  for (;;) {
    // The epoch is read before the look-up and compared after the last wait. If it moved in
    // between, the definition may be stale, so the name and the privilege are looked up again.
    const uint64_t epoch = session.epoch();
    TableDefPtr table =
        TRY(names ? names->Get(frame, name) : session.catalog().GetTable(name, frame.user));
    TRY(session.catalog().Require(frame.user, privilege, *table));
    if (table->kind != TableKind::kBase) return table;
    if (!table->in_catalog()) TRY(session.transaction().LockTable(table->id, LockMode::kWrite));
    TRY(session.transaction().Writer());
    TRY(session.Refresh());
    if (session.epoch() == epoch) return table;
  }
}

}  // namespace

Result<TableDefPtr> TableNameCache::Get(Frame& frame, const QualifiedName& name) const {
  Session& session = frame.session;
  // The name is not part of this test, so one cache must serve one name only. Another session,
  // user or epoch forces a new look-up.
  if (table_ && session_ == &session && epoch_ == session.epoch() && user_ == frame.user) {
    return table_;
  }
  // Emptied first, so that a failing look-up leaves nothing behind that a later call could return.
  table_.reset();
  // The look-up may itself read the catalog anew and so begin a new epoch: its answer is then kept
  // for the epoch before, in which it will not be used again.
  const uint64_t epoch = session.epoch();
  TableDefPtr table = TRY(session.catalog().GetTable(name, frame.user));
  table_ = table;
  session_ = &session;
  epoch_ = epoch;
  user_ = frame.user;
  return table;
}

// The frame points to the table and the row and copies neither, so both must outlive it.
Frame RowFrame(Session& session, const TableDef& table, Row& row) {
  Frame frame(session, table.owner_id);
  frame.rows = {{"", &table, &row}, {table.name, &table, &row}};
  return frame;
}

Status ChangeRows(Frame& frame, const QualifiedName& name, Privilege privilege,
                  FunctionRef<Status(Table&)> work, const TableNameCache* names) {
  Session& session = frame.session;
  return session.Atomically([&]() -> Status {
    const auto table = TRY(session.tables().Open(TRY(Acquire(frame, name, privilege, names))));
    // Counted before the work runs, so that CheckStatement can tell the doubts this statement adds
    // from those that were there already.
    const size_t first_doubt = session.references().doubt_count();
    TRY(work(*table));
    return session.references().CheckStatement(first_doubt);
  });
}

// The triggers take the definition from the member, since the parameter has been moved from by
// then. This relies on definition_ being declared before triggers_.
Table::Table(Session& session, TableDefPtr definition, std::shared_ptr<RowStore> store)
    : session_(session),
      definition_(std::move(definition)),
      store_(std::move(store)),
      triggers_(session, *definition_) {}

// Loading can fail, which a constructor could not report as a Status, so the table is built first
// and filled here. defaults_ and checks_ keep the order of the definition's columns and checks,
// and other methods use one index for both.
Result<std::shared_ptr<Table>> Table::Make(Session& session, TableDefPtr definition,
                                           std::shared_ptr<RowStore> store) {
  std::shared_ptr<Table> table(new Table(session, std::move(definition), std::move(store)));
  const TableDef& own = table->definition();
  for (const ColumnDef& column : own.columns) {
    table->defaults_.push_back(TRY(ColumnDefault::Make(session, own, column)));
    table->has_counter_ |= table->defaults_.back().counts();
  }
  for (const CheckDef& check : own.checks) {
    table->checks_.push_back(TRY(Formula::Parse(session, check.condition)));
  }
  TRY(table->triggers_.Load());
  return table;
}

Result<bool> Table::Insert(Assignments given, OnExisting on_existing) {
  TRY(session_.transaction().CheckInterrupt());
  // The spare row is taken out while this insert runs, so an insert into the same table from a
  // trigger does not work on the same row.
  Row row = std::move(spare_row_);
  if (given.whole != nullptr) {
    row.swap(*given.whole);
    for (size_t i = 0; i < row.size(); ++i) TRY(Convert(row[i], i));
  } else {
    // The buffers may still hold values of the row before. Place swaps out those of the given
    // columns and Complete overwrites the others.
    row.resize(definition_->columns.size());
    TRY(Place(given, row));
  }
  TRY(Complete(given.positions, row));

  if (on_existing != OnExisting::kError) {
    if (TRY(InsertNew(row))) {
      spare_row_ = std::move(row);
      return true;
    }
    // With no existing row, the insert goes on below and meets its failure there. A row that
    // breaks a CHECK, or doubles only a unique index other than the primary key, is reported that
    // way.
    if (const std::optional<RowId> existing = TRY(FindExisting(row))) {
      if (on_existing == OnExisting::kSkip) return false;
      if (given.whole != nullptr) return TRY(Update(*existing, {given.positions, row})).has_value();
      // Place swapped the values into the row, so they go back to where Update expects them: with
      // positions {2, 0}, values[0] gets row[2] and values[1] gets row[0]. Columns filled from
      // defaults are left out, so the existing row keeps its own values there.
      for (size_t i = 0; i < given.positions.size(); ++i) {
        given.values[i] = std::move(row[given.positions[i]]);
      }
      return TRY(Update(*existing, given)).has_value();
    }
  }

  TRY(triggers_.Fire(TriggerTime::kBefore, TriggerEvent::kInsert, {.after = &row}));
  // Validated only now, because the BEFORE triggers were handed the row itself and the check must
  // see it as they leave it.
  TRY(Validate(row));
  RowId no_id = 0;
  TRY(Write({*definition_, nullptr, &row, {}}, no_id));
  TRY(triggers_.Fire(TriggerTime::kAfter, TriggerEvent::kInsert, {.after = &row}));
  spare_row_ = std::move(row);
  return true;
}

Result<bool> Table::TakesRowsTogether() const {
  const TableDef& table = *definition_;
  if (!triggers_.empty() || !checks_.empty() || has_counter_ || !table.foreign_keys.empty() ||
      !table.referenced_by.empty() || table.kind != TableKind::kBase) {
    return false;
  }
  if (table.in_catalog()) return true;  // the listeners follow no row of it
  for (const auto& listener : session_.listeners()) {
    if (!TRY(listener->TakesRowsTogether(table))) return false;
  }
  return true;
}

// The listeners learn of each row once all are written, as they would have right after its write:
// no rule here looks at the rows in between.
Result<bool> Table::InsertTogether(std::span<Row> rows, bool fresh_only) {
  // All rows are converted and checked before the first write, so a bad value is found while the
  // store is still untouched. NOT NULL is enough here, as TakesRowsTogether refuses tables with
  // CHECK conditions.
  for (Row& row : rows) {
    TRY(session_.transaction().CheckInterrupt());
    for (size_t i = 0; i < row.size(); ++i) TRY(Convert(row[i], i));
    TRY(CheckNotNull(row));
  }
  if (!TRY(store_->InsertMany(rows, fresh_only))) return false;
  if (definition_->in_catalog()) return true;
  for (const Row& row : rows) {
    const RowChange change{*definition_, nullptr, &row, {}};
    for (const auto& listener : session_.listeners()) TRY(listener->BeforeRow(change));
    for (const auto& listener : session_.listeners()) TRY(listener->AfterRow(change));
    TRY(session_.references().Follow(change));
  }
  return true;
}

Status Table::Load(Row& row, bool checks, const LongValue* long_value) {
  TRY(session_.transaction().CheckInterrupt());
  for (size_t i = 0; i < row.size(); ++i) TRY(Convert(row[i], i));
  // NOT NULL holds even without `checks`; only the CHECK conditions are left out.
  TRY(checks ? Validate(row) : CheckNotNull(row));
  RowId no_id = 0;
  return Write({*definition_, nullptr, &row, {}, long_value}, no_id);
}

Result<std::optional<RowId>> Table::Update(RowId id, Assignments given,
                                           const Assignments* expected) {
  TRY(session_.transaction().CheckInterrupt());
  Row before;
  if (!TRY(store_->Read(id, before))) return std::nullopt;
  Row after = before;
  TRY(Place(given, after));
  // Some defaults apply to updates too. They replace the old value unless the statement assigns
  // the column itself.
  for (size_t i = 0; i < defaults_.size(); ++i) {
    if (defaults_[i].applies_to_updates() && !Contains(given.positions, i)) {
      after[i] = TRY(DefaultOf(i));
    }
  }

  if (expected != nullptr) TRY(Resolve(before, after, given.positions, *expected));
  // Holds pointers, so the AFTER triggers below see what Reread and Write worked with, not the
  // rows as they were at this point.
  const TriggerRows rows{.before = &before, .after = &after, .assigned = given.positions};
  TRY(triggers_.Fire(TriggerTime::kBefore, TriggerEvent::kUpdate, rows));
  if (!TRY(Reread(id, before, &after))) return std::nullopt;
  TRY(Validate(after));
  // The store may give the row another id. Write puts it into `id`, which is why that is what the
  // caller gets back.
  TRY(Write({*definition_, &before, &after, given.positions}, id));
  TRY(triggers_.Fire(TriggerTime::kAfter, TriggerEvent::kUpdate, rows));
  return id;
}

Result<bool> Table::Delete(RowId id) {
  TRY(session_.transaction().CheckInterrupt());
  Row before;
  if (!TRY(store_->Read(id, before))) return false;
  TRY(triggers_.Fire(TriggerTime::kBefore, TriggerEvent::kDelete, {.before = &before}));
  // Refreshes `before`, so that listeners and AFTER triggers get the row as it was when deleted.
  // If a trigger has deleted it already, nothing is left to do.
  if (!TRY(Reread(id, before, nullptr))) return false;
  TRY(Write({*definition_, &before, nullptr, {}}, id));
  TRY(triggers_.Fire(TriggerTime::kAfter, TriggerEvent::kDelete, {.before = &before}));
  return true;
}

Status Table::FireStatementTriggers(TriggerEvent event, std::span<const size_t> assigned) {
  return triggers_.Fire(TriggerTime::kStatement, event, {.assigned = assigned});
}

// Runs for every value of every row, so that the failure, which names the column, is made apart.
inline Status Table::Convert(Value& value, size_t position) const {
  Status status = session_.caster().Assign(value, definition_->columns[position].type);
  return status.ok() ? status : ConversionFailure(status, position);
}

Status Table::ConversionFailure(const Status& status, size_t position) const {
  return Fail(status.code(), "Column '", definition_->columns[position].name,
              "': ", status.error().message);
}

// Swaps instead of copying, so the caller's values hold the row's old ones afterwards. A failing
// conversion leaves the earlier columns already placed.
Status Table::Place(Assignments given, Row& row) {
  for (size_t i = 0; i < given.positions.size(); ++i) {
    TRY(Convert(given.values[i], given.positions[i]));
    swap(row[given.positions[i]], given.values[i]);
  }
  return {};
}

// A NULL asks an AUTOINCREMENT column for its next value, unless the column can hold it: a row that
// is copied from another database must stay as it is.
Status Table::Complete(std::span<const size_t> given, Row& row) {
  if (given.size() >= row.size() && !has_counter_) return {};  // every column is given
  for (size_t i = 0; i < row.size(); ++i) {
    // The size stands for the set of columns only if no position is given twice. In a row of three
    // with positions {0, 2}, just column 1 is missing.
    const bool missing = given.size() < row.size() && !Contains(given, i);
    const bool asks =
        defaults_[i].counts() && row[i].is_null() && !definition_->columns[i].nullable;
    if (missing || asks) row[i] = TRY(DefaultOf(i));
  }
  return {};
}

Result<Value> Table::DefaultOf(size_t position) {
  Value value = TRY(defaults_[position].Next(session_));
  TRY(session_.caster().Assign(value, definition_->columns[position].type));
  return value;
}

// Without triggers, which would see an insert before the key is known to be free, a row that
// meets the rules goes in unless its key is taken, with one write and no look-up. The rest, and
// the row whose key is taken, take the longer way, which reports what fails.
Result<bool> Table::InsertNew(Row& row) {
  if (!triggers_.empty() || definition_->primary_key() == nullptr || !Validate(row).ok()) {
    return false;
  }
  RowId no_id = 0;
  bool fresh = false;
  // The store also refuses a row that doubles another unique index, so false does not prove that
  // the primary key is taken. Insert looks that up next.
  TRY(Write({*definition_, nullptr, &row, {}}, no_id, &fresh));
  return fresh;
}

Result<std::optional<RowId>> Table::FindExisting(const Row& row) {
  const IndexDef* primary_key = definition_->primary_key();
  if (primary_key == nullptr) {
    return Fail(Code::kNoPrimaryKey, "ON EXISTING needs a primary key, and table '",
                definition_->name, "' has none.");
  }
  const Row key = KeyOf(row, definition_->PositionsOf(*primary_key));
  if (key.empty()) return std::nullopt;
  const std::vector<RowId> found = TRY(store_->Find(*primary_key, key, 1));
  return found.empty() ? std::nullopt : std::optional(found.front());
}

Status Table::Resolve(Row& before, Row& after, std::span<const size_t> assigned,
                      const Assignments& expected) {
  // Builds the row the statement believed it would find: the stored row with the expected values
  // laid over it. If (1, 5) is stored and 4 is expected in the second column, this is (1, 4),
  // which differs and counts as a conflict. Place converts the expected values first, so both
  // sides have the column's type.
  Row remote = before;
  TRY(Place(expected, remote));
  if (CompareRows(remote, before, session_.text()) == 0) return {};
  if (definition_->kind == TableKind::kBase) {
    for (const auto& listener : session_.listeners()) {
      TRY(listener->Conflict({*definition_, &before, &after, assigned}, expected.positions,
                             remote));
    }
  }
  return triggers_.Fire(TriggerTime::kResolve, TriggerEvent::kUpdate,
                        {&before, &after, &remote, assigned});
}

// A trigger that has just run may have changed or deleted the row itself. What it changed stays,
// where the statement leaves the column alone.
Result<bool> Table::Reread(RowId id, Row& before, Row* after) {
  if (triggers_.empty()) return true;
  Row current;
  if (!TRY(store_->Read(id, current))) return false;
  // Suppose (1, 2) is stored, the statement makes it (5, 2) and a trigger stores (1, 9). Column 0
  // differs from `before` and keeps 5, column 1 does not and takes 9, so (5, 9) is written. Delete
  // passes no `after` and skips this.
  for (size_t i = 0; after != nullptr && i < current.size(); ++i) {
    if ((*after)[i] == before[i]) (*after)[i] = current[i];
  }
  before = std::move(current);
  return true;
}

Status Table::CheckNotNull(const Row& row) const {
  const TableDef& table = *definition_;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i].is_null() && !table.columns[i].nullable) {
      return Fail(Code::kColumnCannotBeNull, "Column '", table.columns[i].name, "' of table '",
                  table.name, "' cannot be NULL.");
    }
  }
  return {};
}

Status Table::Validate(Row& row) {
  TRY(CheckNotNull(row));
  if (checks_.empty()) return {};
  const TableDef& table = *definition_;
  Frame frame = RowFrame(session_, table, row);
  for (size_t i = 0; i < checks_.size(); ++i) {
    // A condition that gives NULL passes, as SQL has it: a > 0 does not reject a row whose a is
    // NULL.
    if (TRY(checks_[i].Test(frame)).value_or(true)) continue;
    const CheckDef& check = table.checks[i];
    return Fail(Code::kCheckFailed, "A row of table '", table.name, "' fails the check ",
                check.name.empty() ? check.condition : check.name, '.');
  }
  return {};
}

Status Table::CheckDefinition() {
  Row row;
  for (size_t i = 0; i < defaults_.size(); ++i) {
    // A counting column stands as NULL here, so that checking a definition does not ask its
    // counter for a value.
    row.push_back(defaults_[i].counts() ? Value() : TRY(DefaultOf(i)));
  }
  Frame frame = RowFrame(session_, *definition_, row);
  for (const Formula& check : checks_) TRY(check.Check(frame));
  return {};
}

Status Table::Write(const RowChange& change, RowId& id, bool* fresh) {
  const bool followed = definition_->kind == TableKind::kBase && !definition_->in_catalog();
  if (followed) {
    // A listener cannot take this call as proof of a write: the store may still fail or find the
    // key taken, and then no AfterRow follows.
    for (const auto& listener : session_.listeners()) TRY(listener->BeforeRow(change));
  }

  Status status;
  // The change's rows choose the operation: no `after` is a delete, no `before` an insert, and
  // both an update.
  if (change.after == nullptr) {
    status = store_->Delete(id);
  } else if (change.before == nullptr && fresh != nullptr) {
    const Result<bool> inserted = store_->InsertNew(*change.after);
    status = inserted.status();
    // The row was not stored, so counters, listeners and foreign keys must not follow it.
    if (inserted.ok() && !(*fresh = *inserted)) return {};
  } else if (change.before == nullptr) {
    status = change.long_value ? store_->Insert(*change.after, *change.long_value)
                               : store_->Insert(*change.after);
  } else {
    const Result<RowId> moved = store_->Update(id, *change.before, *change.after);
    status = moved.status();
    if (moved.ok()) id = *moved;
  }
  if (status.code() == Code::kIndexNotUnique) {
    // An update passes its own id, so that the row is not reported as a double of itself. If no
    // double is found, the store's own failure is returned below.
    TRY(ExplainDuplicate(*change.after, change.before ? std::optional(id) : std::nullopt));
  }
  TRY(status);

  // Only an AUTOINCREMENT column learns of the values written, and most tables have none.
  for (size_t i = 0; has_counter_ && change.after != nullptr && i < defaults_.size(); ++i) {
    if (defaults_[i].counts())
      TRY(defaults_[i].Follow(session_, (*change.after)[i], !change.before));
  }
  if (!followed) return {};
  for (const auto& listener : session_.listeners()) TRY(listener->AfterRow(change));
  return session_.references().Follow(change);
}

// Fails with the name of the index in which the row has a double.
Status Table::ExplainDuplicate(const Row& row, std::optional<RowId> own_id) {
  for (const IndexDef& index : definition_->indexes) {
    const Row key = KeyOf(row, definition_->PositionsOf(index));
    if (!index.unique || key.empty()) continue;
    const std::vector<RowId> found = TRY(store_->Find(index, key, 1));
    if (found.empty() || found.front() == own_id) continue;

    std::string shown;
    for (const Value& value : key)
      shown += (shown.empty() ? "" : ", ") + session_.caster().Show(value);
    if (index.id == kPrimaryKeyId) {
      return Fail(Code::kPrimaryKeyNotUnique, "Table '", definition_->name,
                  "' already has a row with the primary key ", shown, '.');
    }
    return Fail(Code::kIndexNotUnique, "Index '", index.name, "' of table '", definition_->name,
                "' already has the value ", shown, '.');
  }
  return {};
}

}  // namespace dbserver
