// The table-valued function row_source(slot, arguments...), whose columns are v0, v1, and so on.
// It shows SQLite the rows of a temporary table or of a procedure.
#include <algorithm>

#include "dbserver/query/execution.h"
#include "dbserver/query/stored_form.h"

namespace dbserver {
namespace {

// Column a0 is the slot and the rest are its arguments, so v0 has the column number
// kHiddenColumns.
constexpr int kHiddenColumns = 1 + kMaxSourceArguments;
// A scan costs its whole length each time, which steers SQLite to make it the outer loop.
constexpr double kScanCost = 1000;

// Holds all rows of one call at once. SQLite sees only the base class, and Own casts back.
struct SourceCursor : sqlite3_vtab_cursor {
  const BoundSlot* bound = nullptr;
  std::vector<SourceRow> rows;
  size_t position = 0;
};

SourceCursor& Own(sqlite3_vtab_cursor* cursor) { return *static_cast<SourceCursor*>(cursor); }

// Static, because RegisterRowSource gives SQLite a bare pointer to the text, which Connect reads
// later.
const std::string& Declaration() {
  static const std::string kText = [] {
    std::string text = "CREATE TABLE x(";
    for (int i = 0; i < kHiddenColumns; ++i) text += Concat('a', i, " HIDDEN,");
    for (size_t i = 0; i < kMaxSourceColumns; ++i) text += Concat('v', i, ',');
    // Turns the last comma into the closing bracket: "v0,v1," becomes "v0,v1)".
    text.back() = ')';
    return text;
  }();
  return kText;
}

int Connect(sqlite3* db, void* declaration, int, const char* const*, sqlite3_vtab** table, char**) {
  const int result = sqlite3_declare_vtab(db, static_cast<const char*>(declaration));
  if (result != SQLITE_OK) return result;
  *table = new (std::nothrow) sqlite3_vtab{};
  return *table != nullptr ? SQLITE_OK : SQLITE_NOMEM;
}

int Disconnect(sqlite3_vtab* table) {
  delete table;
  return SQLITE_OK;
}

// The function's arguments arrive as conditions on the hidden columns.
int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  bool has_slot = false;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.op != SQLITE_INDEX_CONSTRAINT_EQ || constraint.iColumn < 0 ||
        constraint.iColumn >= kHiddenColumns) {
      continue;
    }
    // The argument depends on a table that this join order reads later. SQLITE_CONSTRAINT rejects
    // the order, and SQLite tries another.
    if (!constraint.usable) return SQLITE_CONSTRAINT;
    has_slot = has_slot || constraint.iColumn == 0;
    // argvIndex counts from 1, so a0 becomes arguments[0] in Filter and a2 becomes arguments[2].
    // `omit` stops SQLite from testing the condition itself, which would fail, since ReadColumn
    // gives NULL for hidden columns.
    info->aConstraintUsage[i] = {.argvIndex = constraint.iColumn + 1, .omit = 1};
  }
  info->estimatedCost = kScanCost;
  // Without a slot there is nothing that could produce rows.
  return has_slot ? SQLITE_OK : SQLITE_CONSTRAINT;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  *cursor = new (std::nothrow) SourceCursor{};
  return *cursor != nullptr ? SQLITE_OK : SQLITE_NOMEM;
}

int Close(sqlite3_vtab_cursor* cursor) {
  delete &Own(cursor);
  return SQLITE_OK;
}

// SQLite may call this repeatedly on one cursor, with new arguments each time, so the position and
// the rows start afresh.
int Filter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value** arguments) {
  SourceCursor& cursor = Own(base);
  cursor.bound = &BoundSlot::From(arguments[0]);
  cursor.position = 0;
  const bool succeeded = cursor.bound->Attempt([&]() -> Status {
    const auto& source = std::get<SourceSlot>(*cursor.bound->slot);
    Row values = ReadArguments(arguments, source.argument_types);
    cursor.rows = TRY(source.produce(cursor.bound->execution->frame, values));
    return {};
  });
  return succeeded ? SQLITE_OK : SQLITE_ERROR;
}

int Next(sqlite3_vtab_cursor* cursor) {
  ++Own(cursor).position;
  return SQLITE_OK;
}

int AtEnd(sqlite3_vtab_cursor* cursor) { return Own(cursor).position >= Own(cursor).rows.size(); }

int ReadColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const SourceCursor& cursor = Own(base);
  const Row& row = *cursor.rows[cursor.position].values;
  const int position = column - kHiddenColumns;
  // With no result set, SQLite takes the column as NULL. This covers the hidden columns and those
  // past the width of the row: a row of two values has NULL from v2 on.
  if (position < 0 || position >= std::ssize(row)) return SQLITE_OK;
  const bool succeeded = cursor.bound->Attempt([&] {
    ReturnValue(context, row[position]);
    return Status();
  });
  return succeeded ? SQLITE_OK : SQLITE_ERROR;
}

// The id is the one that `produce` gave the row, not its position in the cursor.
int ReadRowId(sqlite3_vtab_cursor* cursor, sqlite3_int64* id) {
  *id = Own(cursor).rows[Own(cursor).position].id;
  return SQLITE_OK;
}

// Without xCreate, the table is there on every handle and needs no place in any schema.
constexpr sqlite3_module kModule = {
    .xConnect = Connect,
    .xBestIndex = BestIndex,
    .xDisconnect = Disconnect,
    .xOpen = Open,
    .xClose = Close,
    .xFilter = Filter,
    .xNext = Next,
    .xEof = AtEnd,
    .xColumn = ReadColumn,
    .xRowid = ReadRowId,
};

}  // namespace

int RegisterRowSource(sqlite3* db) {
  // The cast is needed only because SQLite takes a void*; Connect reads the text as const.
  return sqlite3_create_module(db, "row_source", &kModule,
                               const_cast<char*>(Declaration().c_str()));
}

}  // namespace dbserver
