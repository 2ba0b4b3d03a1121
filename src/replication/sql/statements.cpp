// The generic cursor: columns bound at run time, values, and long values in pieces.
#include "replication/sql/statements.h"

#include <algorithm>
#include <string>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/sql/generic_cursor.h"

namespace admintool {
namespace {

// Columns whose text is longer than this start with a buffer of this size and grow on demand.
constexpr size_t kLongestFirstBuffer = 200;

// The type in which a long column travels in pieces: the short counterpart of its own type, so
// that binary and national character data are not converted to plain text. It must be asked before
// BindColumns, which overwrites the described types.
uint16_t PieceTypeOf(sql::Variable column) {
  if (column.is_binary()) return DT_BINARY;
  return column.type() == DT_LONGNVARCHAR ? DT_NVARCHAR : DT_VARCHAR;
}

// Also the answer for a column number out of range and for a column of the wrong kind, short where
// a long one is needed or the reverse.
an_sql_result NoCursor(a_sql_connect& conn) {
  MessageByID(conn.sqlinfo->error_rtn, msg::kReplSqlFailed, SQLC_CURSOR_NOT_OPEN, "");
  return SQL_FAILURE;
}

an_sql_result OutOfMemory(a_sql_connect& conn) {
  MessageByID(conn.sqlinfo->error_rtn, msg::kReplOutOfMemory);
  return SQL_OUT_OF_MEMORY;
}

// The generic cursor and a column of it, or null when there is no such column.
a_generic_cursor* CursorWith(a_sql_connect& conn, size_t column) {
  a_generic_cursor* generic = conn.generic.get();
  // long_columns and piece_types have as many entries as sqlda, so callers may index all three
  // after this one check.
  return generic != nullptr && column < generic->sqlda.size() ? generic : nullptr;
}

// Binds a long column. For an insert its value is assembled in a connection variable, which the
// row then names.
an_sql_result BindLongColumn(a_sql_connect& conn, a_generic_cursor& generic, size_t index,
                             bool insert) {
  const sql::Variable column = generic.sqlda[index];
  a_long_column& long_column = generic.long_columns[index].emplace();
  // One single-entry descriptor serves all long columns of the cursor; it is made with the first
  // of them.
  if (generic.piece.size() == 0) generic.piece = sql::Descriptor(1);
  if (insert) {
    // The column index makes the name unique within the cursor: column 3 uses V3. SQL_Close drops
    // it, so the next cursor can create the same name again.
    long_column.variable = "V" + std::to_string(index);
    const std::string& name = long_column.variable;
    if (const an_sql_result result =
            SQL_ExecuteImmediate(conn, "CREATE VARIABLE " + name + " LONG BINARY");
        result != SQL_SUCCESS) {
      long_column.variable.clear();  // nothing to drop
      return result;
    }
    // Prepared once here and run for every row. For column 3 they are "SET V3 = NULL" and "SET V3
    // = V3 || ? ", the marker taking one piece.
    for (auto [statement, text] :
         {std::pair{&long_column.set_null, "SET " + name + " = NULL"},
          std::pair{&long_column.append, "SET " + name + " = " + name + " || ? "}}) {
      *statement = conn.db.Prepare(text);
      if (const an_sql_result result = sqlcode_okay_call(conn, statement->status(), text.c_str());
          result != SQL_SUCCESS) {
        return result;
      }
    }
    // The row carries the variable's name instead of a value, so the server takes whatever the
    // variable holds when the row is put.
    column.Assign(DT_VARIABLE, name);
  } else {
    // Without data the row leaves the value in the server, for GET DATA.
    SQLDA_VARIABLE& entry = column.entry();
    // Frees the text buffer that BindColumns gave this column. The pointer becomes null in the
    // same step, so the buffer is not freed again with the descriptor.
    DBFree(std::exchange(entry.sqldata, nullptr));
    entry.sqltype = DT_VARIABLE | (entry.sqltype & DT_NULLS_ALLOWED);
    entry.sqllen = 0;
  }
  return SQL_SUCCESS;
}

// Every column as text, in a buffer that fits its described length up to kLongestFirstBuffer.
bool BindColumns(a_generic_cursor& generic) {
  SQLDA* sqlda = generic.sqlda.get();
  for (size_t i = 0; i < generic.sqlda.size(); ++i) {
    SQLDA_VARIABLE& entry = generic.sqlda[i].entry();
    // The length has to be taken before the type is changed below, since it depends on the type
    // that the server described. A column of 40 characters gets room for 40, one of 5000 starts
    // with 200.
    const size_t text_length = sqlda_string_length(sqlda, static_cast<int>(i));
    entry.sqltype = DT_VARCHAR | (entry.sqltype & DT_NULLS_ALLOWED);
    entry.sqllen = static_cast<a_sql_int32>(std::min(text_length, kLongestFirstBuffer));
  }
  return fill_sqlda_ex(sqlda, 0) != nullptr;
}

// After a fetch that cut values: makes room for each cut value that is not long. False when there
// is no memory.
bool GrowCutColumns(a_generic_cursor& generic, bool& grown) {
  grown = false;
  for (size_t i = 0; i < generic.sqlda.size(); ++i) {
    const sql::Variable column = generic.sqlda[i];
    // Long columns are cut by design and are left alone. If only they were cut, the result is true
    // with grown still false, which tells SQL_Fetch that no second read is needed.
    if (generic.long_columns[i] || !column.is_cut()) continue;
    if (!column.TryAllocate(DT_VARCHAR, column.whole_length())) return false;
    grown = true;
  }
  return true;
}

bool AnyShortIsCut(const a_generic_cursor& generic) {
  for (size_t i = 0; i < generic.sqlda.size(); ++i) {
    if (!generic.long_columns[i] && generic.sqlda[i].is_cut()) return true;
  }
  return false;
}

}  // namespace

an_sql_result SQL_Open(a_sql_connect& conn, std::string_view cursor, ZString stmt, size_t& columns,
                       bool isolation_lvl_3, bool insert) {
  // A connection holds one generic cursor, so the earlier one goes first, with its variables. If
  // closing fails, nothing new is opened.
  if (const an_sql_result result = SQL_Close(conn); result != SQL_SUCCESS) return result;
  // Stays 0 on every failure from here on; the real count is set only when all columns are bound.
  columns = 0;
  sql::Statement statement = conn.db.Prepare(stmt, insert);
  if (!statement.status()) return sqlcode_okay_call(conn, statement.status(), stmt.c_str());

  auto generic = std::make_unique<a_generic_cursor>();
  if (const sql::Status described = statement.Describe(generic->sqlda); described.failed()) {
    return sqlcode_okay_call(conn, described, stmt.c_str());
  }
  const size_t count = generic->sqlda.size();
  std::vector<bool> is_long(count);
  generic->piece_types.resize(count);
  generic->long_columns.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Both facts come from the described types, which BindColumns replaces with DT_VARCHAR, so
    // they are saved first.
    is_long[i] = generic->sqlda[i].is_long();
    generic->piece_types[i] = PieceTypeOf(generic->sqlda[i]);
  }
  if (!BindColumns(*generic)) return OutOfMemory(conn);

  // A string_view need not end in a zero byte, and the cursor takes a C string, so the name is
  // copied.
  const std::string name(cursor);
  generic->cursor = sql::Cursor(
      std::move(statement), {.name = name.c_str(),
                             .isolation = isolation_lvl_3 ? std::optional<int>(3) : std::nullopt,
                             .for_update = insert});
  if (const sql::Status& opened = generic->cursor.status(); opened.failed()) {
    return sqlcode_okay_call(conn, opened, stmt.c_str());
  }
  // Once the cursor is the connection's, SQL_Close drops whatever variables binding has made.
  a_generic_cursor& bound = *(conn.generic = std::move(generic));
  // Only now do the long columns lose their text binding. For an insert this creates a variable
  // for each, which needs conn.generic in place for the clean-up on failure.
  for (size_t i = 0; i < count; ++i) {
    if (!is_long[i]) continue;
    if (const an_sql_result result = BindLongColumn(conn, bound, i, insert);
        result != SQL_SUCCESS) {
      (void)SQL_Close(conn);
      // The binding error is what the caller gets, not the outcome of the clean-up.
      return result;
    }
  }
  columns = count;
  return SQL_SUCCESS;
}

an_sql_result SQL_Fetch(a_sql_connect& conn) {
  a_generic_cursor* generic = conn.generic.get();
  if (generic == nullptr) return NoCursor(conn);
  // Moves to the next row. The buffers are the same for every row, so this overwrites what
  // SQL_GetValue handed out before.
  sql::Status status = generic->cursor.Fetch(generic->sqlda, 1);
  if (status.not_found()) return SQL_NO_DATA;
  if (status.failed()) return sqlcode_okay_call(conn, status);
  if (status.code() != SQLC_TRUNCATED) return SQL_SUCCESS;

  bool grown = false;
  if (!GrowCutColumns(*generic, grown)) return OutOfMemory(conn);
  if (!grown) return SQL_SUCCESS;  // only long values, which are read in pieces
  // Offset 0 reads the same row again into the larger buffers. A text of 900 bytes in a 200-byte
  // buffer is cut at first, then comes whole, and later rows up to that length need one fetch
  // only.
  status = generic->cursor.Fetch(generic->sqlda, 0);
  if (status.failed()) return sqlcode_okay_call(conn, status);
  // A value that is still cut after growing is reported as an error, so that a shortened value is
  // not passed on as whole.
  if (AnyShortIsCut(*generic)) {
    MessageByID(conn.sqlinfo->error_rtn, msg::kReplSqlFailed, status.code(), status.message());
    return SQL_FAILURE;
  }
  return SQL_SUCCESS;
}

an_sql_result SQL_GetValue(a_sql_connect& conn, size_t column, a_value& value) {
  a_generic_cursor* generic = CursorWith(conn, column);
  if (generic == nullptr) return NoCursor(conn);
  // The value is left unset; this code tells the caller to use SQL_GetPiece for the column.
  if (generic->long_columns[column]) return SQL_BLOB_VALUE;
  const sql::Variable variable = generic->sqlda[column];
  value.null = variable.is_null();
  const std::string_view bytes = variable.bytes();
  // No copy is made: the pointer leads into the cursor's own buffer and holds until the next fetch
  // or SQL_Close.
  value.data = bytes.data();
  value.len = static_cast<uint32_t>(bytes.size());
  return SQL_SUCCESS;
}

an_sql_result SQL_GetPiece(a_sql_connect& conn, size_t column, size_t offset, a_value& value) {
  a_generic_cursor* generic = CursorWith(conn, column);
  if (generic == nullptr || !generic->long_columns[column]) return NoCursor(conn);
  const sql::Variable piece = generic->piece[0];
  // The buffer is shared by all long columns, so it is made anew only when the previous piece had
  // another type or the room is too small.
  if (piece.type() != generic->piece_types[column] || piece.room() < kPieceSize) {
    piece.Allocate(generic->piece_types[column], kPieceSize);
  }
  const sql::Status& status = generic->cursor.GetData(column, offset, generic->piece);
  if (status.failed()) return sqlcode_okay_call(conn, status);
  // Reset first, so that the end of the data does not leave the caller with the pointer of an
  // earlier piece.
  value = {};
  if (!status.has_row() || piece.is_null()) {
    value.null = true;
    return SQL_NO_DATA;
  }
  const std::string_view bytes = piece.bytes();
  value.data = bytes.data();
  value.len = static_cast<uint32_t>(bytes.size());
  return SQL_SUCCESS;
}

an_sql_result SQL_SetValue(a_sql_connect& conn, size_t column, const a_value& value) {
  a_generic_cursor* generic = CursorWith(conn, column);
  if (generic == nullptr || generic->long_columns[column]) return NoCursor(conn);
  const sql::Variable variable = generic->sqlda[column];
  if (value.null) {
    variable.AssignNull();
    return SQL_SUCCESS;
  }
  // Checked before the buffer grows, so an oversized value is refused without allocating for it.
  if (value.len > kMaxShortValue) {
    MessageByID(conn.sqlinfo->error_rtn, msg::kReplValueTooLong, value.len, kMaxShortValue);
    return SQL_FAILURE;
  }
  // The buffer only grows: after a 500-byte value it keeps room for 500, and shorter values reuse
  // it.
  if (value.len > variable.room() && !variable.TryAllocate(DT_VARCHAR, value.len)) {
    return OutOfMemory(conn);
  }
  variable.Assign(DT_VARCHAR, value.bytes());
  return SQL_SUCCESS;
}

an_sql_result SQL_SetPiece(a_sql_connect& conn, size_t column, const a_value& value) {
  a_generic_cursor* generic = CursorWith(conn, column);
  // A long column of a cursor opened for reading has no variable and no prepared append, so it is
  // refused too.
  if (generic == nullptr || !generic->long_columns[column] ||
      generic->long_columns[column]->variable.empty()) {
    return NoCursor(conn);
  }
  a_long_column& long_column = *generic->long_columns[column];
  const sql::Variable piece = generic->piece[0];
  // Sends the value in parts of at most kPieceSize bytes: one byte more than that takes two
  // statements. Each part is added behind what the variable holds, so several calls build one
  // value in call order, until SQL_ClearRow starts over.
  for (std::string_view rest = value.bytes(); !rest.empty();) {
    const std::string_view part = rest.substr(0, kPieceSize);
    rest.remove_prefix(part.size());
    piece.Assign(generic->piece_types[column], part);
    if (const an_sql_result result =
            sqlcode_okay_call(conn, long_column.append.ExecuteWith(generic->piece));
        result != SQL_SUCCESS) {
      return result;
    }
  }
  return SQL_SUCCESS;
}

an_sql_result SQL_ClearRow(a_sql_connect& conn) {
  a_generic_cursor* generic = conn.generic.get();
  if (generic == nullptr) return NoCursor(conn);
  // Resets only the variables of long columns. Short columns keep the value of the previous row
  // until SQL_SetValue replaces it.
  for (std::optional<a_long_column>& long_column : generic->long_columns) {
    if (!long_column || long_column->variable.empty()) continue;
    if (const an_sql_result result = sqlcode_okay_call(conn, long_column->set_null.Execute());
        result != SQL_SUCCESS) {
      return result;
    }
  }
  return SQL_SUCCESS;
}

an_sql_result SQL_Insert(a_sql_connect& conn) {
  a_generic_cursor* generic = conn.generic.get();
  if (generic == nullptr) return NoCursor(conn);
  const an_sql_result put = sqlcode_okay_call(conn, generic->cursor.Put(generic->sqlda));
  // A row that was refused must not leave its long values to the next one. After a retry or a
  // lost connection the cursor is closed, and its variables with it.
  if (put != SQL_SUCCESS && put != SQL_FAILURE) return put;
  const an_sql_result cleared = SQL_ClearRow(conn);
  // The failure of the row itself outranks one from the clearing.
  return put != SQL_SUCCESS ? put : cleared;
}

std::optional<bool> SQL_IsLongColumn(const a_sql_connect& conn, size_t column) {
  const a_generic_cursor* generic = conn.generic.get();
  // An empty result means no cursor or no such column, apart from false, which means a short
  // column.
  if (generic == nullptr || column >= generic->long_columns.size()) return std::nullopt;
  return generic->long_columns[column].has_value();
}

an_sql_result SQL_Close(a_sql_connect& conn) {
  // Taken off the connection before anything can fail, so a further SQL_Close finds nothing to do.
  // The cursor's memory is freed when this function returns.
  std::unique_ptr<a_generic_cursor> generic = std::move(conn.generic);
  if (!generic) return SQL_SUCCESS;
  // A failed close does not end the work: the variables belong to the connection, not to the
  // cursor, and one left behind would make the CREATE VARIABLE of a later insert fail.
  an_sql_result result = sqlcode_okay_call(conn, generic->cursor.Close());
  for (std::optional<a_long_column>& long_column : generic->long_columns) {
    if (!long_column || long_column->variable.empty()) continue;
    (void)long_column->set_null.Drop();
    (void)long_column->append.Drop();
    const an_sql_result dropped =
        SQL_ExecuteImmediate(conn, "DROP VARIABLE " + long_column->variable);
    // The first error is the one given back; later drops are still tried.
    if (result == SQL_SUCCESS) result = dropped;
  }
  return result;
}

}  // namespace admintool
