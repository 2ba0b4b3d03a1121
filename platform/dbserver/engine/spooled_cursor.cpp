/*
 * Serves a client's cursor from spooled result sets and carries its changes to the table that the
 * rows came from. Reading takes a row from the spool, or from changed_ once it was updated here;
 * Read keeps one row and its id in row_ and row_id_. Updates and deletes by index pass through
 * Change, which sets up the frame and ends in the commit, and then Locate, which checks that the
 * spooled row still matches the stored one. Resume moves on to the next result set.
 */
#include "dbserver/engine/spooled_cursor.h"

#include <algorithm>

#include "dbserver/engine/session.h"
#include "dbserver/query/stored_form.h"
#include "dbserver/rows/physical_schema.h"
#include "dbserver/sql/tokenizer.h"

namespace dbserver {
namespace {

Status NoCurrentRow() { return Fail(Code::kNoCurrentRow, "The cursor is on no row that exists."); }

}  // namespace

SpooledCursor::SpooledCursor(Session& session, std::string_view name,
                             std::vector<ResultSet> results, Prepared insert)
    : session_(session),
      name_(FoldName(name)),
      results_(std::move(results)),
      insert_(std::move(insert)) {
  // A raw pointer, so the destructor must take it out. A cursor opened later under the same name
  // replaces it, hence the test there for `this`.
  session_.cursors[name_] = this;
}

SpooledCursor::~SpooledCursor() {
  const auto entry = session_.cursors.find(name_);
  if (entry != session_.cursors.end() && entry->second == this) session_.cursors.erase(entry);
}

const std::vector<Column>& SpooledCursor::columns() const {
  static const std::vector<Column> kNone;
  return result() != nullptr ? result()->columns : kNone;
}

int64_t SpooledCursor::row_count() const {
  // Without a result this is 0, so an index that passes the range check of a reading method also
  // proves that result() is not null.
  return result() != nullptr ? result()->rows->size() : 0;
}

Result<const Row*> SpooledCursor::Read(int64_t index) {
  if (index < 0 || index >= row_count()) return NoCurrentRow();
  if (index == loaded_) return &row_;
  // row_ is about to be overwritten; if the read fails, no row counts as loaded.
  loaded_ = -1;
  if (const auto changed = changed_.find(index); changed != changed_.end()) {
    row_ = changed->second;
  } else {
    TRY(result()->rows->Read(index, row_));
  }
  if (const std::optional<ResultBase>& base = result()->base) {
    // With 3 columns and a hidden id the spooled row has 4 values: the id is taken from position 3
    // and then removed, so that row_ matches columns(). Rows in changed_ have the same form.
    row_id_ = StoredInteger(row_[base->id_column.value_or(row_.size() - 1)]);
    if (!base->id_column) row_.pop_back();
  }
  loaded_ = index;
  return &row_;
}

// Straight from the spool, but for a row that was updated: that one is as Read makes it.
Result<std::span<const ValueView>> SpooledCursor::ViewHeads(int64_t index, size_t head) {
  if (index < 0 || index >= row_count()) return NoCurrentRow();
  if (index == loaded_ || changed_.contains(index)) {
    const Row& row = *TRY(Read(index));
    views_.assign(row.begin(), row.end());
    return views_;
  }
  TRY(result()->rows->Read(index, views_, head));
  return std::span<const ValueView>(views_).first(views_.size() - HiddenColumns());
}

// A row that was updated, or that Read holds, is left to the other ways.
Result<Cursor::PlainRows> SpooledCursor::ViewPlainRows(int64_t first, size_t most) {
  if (first < 0 || first >= row_count()) return NoCurrentRow();
  if (!changed_.empty() || first == loaded_) return PlainRows();
  // From row 10 with row 25 loaded, at most 15 rows are given.
  if (loaded_ > first) most = std::min<uint64_t>(most, loaded_ - first);
  RowSpool& rows = *result()->rows;
  const size_t count = TRY(rows.ReadRun(first, most, views_));
  // Three rows of 3 columns and a hidden id are 12 views: width 3, stride 4.
  return PlainRows{.views = std::span<const ValueView>(views_).first(count * rows.width()),
                   .rows = count,
                   .width = rows.width() - HiddenColumns(),
                   .stride = rows.width()};
}

Result<std::string_view> SpooledCursor::ReadPiece(int64_t index, size_t column, uint64_t offset,
                                                  size_t room) {
  if (index < 0 || index >= row_count()) return NoCurrentRow();
  if (index == loaded_ || changed_.contains(index)) {
    const std::string_view bytes = TRY(Read(index))->at(column).bytes();
    // The offset is cut to the length, as substr throws beyond it: of 10 bytes, offset 8 gives the
    // last 2 and offset 12 gives none.
    return bytes.substr(std::min<uint64_t>(offset, bytes.size()), room);
  }
  return result()->rows->ReadPiece(index, column, offset, room);
}

bool SpooledCursor::Resume() {
  if (result() != nullptr) results_[set_++].rows.reset();
  current_ = loaded_ = -1;
  // The indexes belong to the set that was left.
  changed_.clear();
  return result() != nullptr;
}

// A row of the base has its id after its values in the spool, unless one of the columns is it.
size_t SpooledCursor::HiddenColumns() const {
  const std::optional<ResultBase>& base = result()->base;
  return base && !base->id_column ? 1 : 0;
}

Result<const ResultBase*> SpooledCursor::Base() const {
  if (result() != nullptr && result()->base) return &*result()->base;
  return Fail(Code::kNotUpdatable, "Only a cursor on the rows of one table can change them.");
}

// Where in the table the values of a PUT or an UPDATE go.
Result<std::vector<size_t>> SpooledCursor::Positions(size_t values) const {
  const ResultBase& base = *TRY(Base());
  if (values != base.positions.size()) {
    return Fail(Code::kWrongValueCount, "The cursor has ", base.positions.size(), " columns, not ",
                values, '.');
  }
  std::vector<std::string> names;
  for (const std::optional<size_t>& position : base.positions) {
    if (!position) return Fail(Code::kNotUpdatable, "A computed column cannot be set.");
    names.push_back(base.table->columns[*position].name);
  }
  // By name, since the table may have been altered since the cursor was opened.
  return TRY(session_.tables().Open(base.table))->definition().GetColumns(names);
}

Status SpooledCursor::Change(Privilege privilege, FunctionRef<Status(Table&)> work) {
  const TableDef& table = *TRY(Base())->table;
  Frame frame(session_, session_.user().id);
  TRY(session_.Refresh());
  TRY(ChangeRows(frame, {table.owner, table.name}, privilege, work));
  return session_.CommitIfUnchained();
}

Result<RowId> SpooledCursor::Locate(Table& table, int64_t index) {
  const ResultBase& base = *TRY(Base());
  const TableDef& definition = table.definition();
  // A temporary table must be the very definition that the cursor was opened on. The definition of
  // another table may have been read anew, so its id and layout are compared: base.positions index
  // the stored row below.
  const bool same_table =
      definition.kind == TableKind::kTemporary
          ? &definition == base.table.get()
          : definition.id == base.table->id && SameLayout(definition, *base.table);
  if (!same_table) {
    return Fail(Code::kNotUpdatable, "The cursor is not on table '", definition.name,
                "' as it is now.");
  }
  TRY(Read(index));

  // The id of a deleted row can pass to a new one. Its key gives that away, or in a table without
  // a key, any value.
  Row stored;
  if (!TRY(table.store().Read(row_id_, stored))) return NoCurrentRow();
  const IndexDef* key = definition.primary_key();
  for (const size_t position : key ? definition.PositionsOf(*key) : definition.AllColumns()) {
    for (size_t i = 0; i < base.positions.size(); ++i) {
      // With the key at position 0 and cursor columns at positions 2 and 0, row_[1] is compared
      // with stored[0]. A key column that the cursor does not show is passed over.
      if (base.positions[i] == position && row_[i] != stored[position]) return NoCurrentRow();
    }
  }
  return row_id_;
}

Result<RowId> SpooledCursor::CurrentRow(Table& table) { return Locate(table, current_); }

Status SpooledCursor::Update(Table& table, int64_t index, Assignments given) {
  // The update gives back the row's id, and the row is read again under it: the cursor then shows
  // what the table holds, not what was given.
  const std::optional<RowId> id = TRY(table.Update(TRY(Locate(table, index)), given));
  Row stored;
  if (!id || !TRY(table.store().Read(*id, stored))) return NoCurrentRow();
  TRY(table.FireStatementTriggers(TriggerEvent::kUpdate, given.positions));

  // Locate has loaded row_. Computed columns keep their old values.
  Row shown = row_;
  const ResultBase& base = *result()->base;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (base.positions[i]) shown[i] = stored[*base.positions[i]];
  }
  // Back in the form of the spool, where Read expects the id last.
  if (!base.id_column) shown.push_back(Value::Integer(*id));
  changed_[index] = std::move(shown);
  loaded_ = -1;
  return {};
}

Status SpooledCursor::Delete(Table& table, int64_t index) {
  if (!TRY(table.Delete(TRY(Locate(table, index))))) return NoCurrentRow();
  return table.FireStatementTriggers(TriggerEvent::kDelete, {});
}

Status SpooledCursor::Update(int64_t index, std::span<const Value> values) {
  return Change(Privilege::kUpdate, [&](Table& table) -> Status {
    const std::vector<size_t> positions = TRY(Positions(values.size()));
    Row copies(values.begin(), values.end());
    return Update(table, index, {positions, copies});
  });
}

Status SpooledCursor::Delete(int64_t index) {
  return Change(Privilege::kDelete, [&](Table& table) { return Delete(table, index); });
}

Status SpooledCursor::Put(std::span<const Value> values, size_t rows) {
  // ExecuteArray has its own refresh, commit and checks, and refuses 0 rows. Without `insert_`, 0
  // rows are nothing to do, and must be caught before the division.
  if (insert_) return session_.ExecuteArray(*insert_, values, rows).status();
  if (rows == 0) return {};
  return Change(Privilege::kInsert, [&](Table& table) -> Status {
    const size_t width = values.size() / rows;
    // Six values for 3 rows are 2 each. If they do not divide evenly, 0 is passed, which Positions
    // refuses for a cursor with columns.
    const std::vector<size_t> positions = TRY(Positions(values.size() % rows == 0 ? width : 0));
    Row copies(width);
    for (size_t row = 0; row < rows; ++row) {
      std::ranges::copy(values.subspan(row * width, width), copies.begin());
      TRY(table.Insert({positions, copies}));
    }
    // Once for the whole Put, after its last row.
    return table.FireStatementTriggers(TriggerEvent::kInsert, {});
  });
}

}  // namespace dbserver
