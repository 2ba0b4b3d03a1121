// Statements whose tables the agent does not know in advance: one generic cursor per connection,
// whose columns are bound at run time, values as lengths and bytes, long values in pieces through
// connection variables, and the statements that arrive in messages.
//
//   SQL_Open(conn, "SYNCH", select, columns, true, false);
//   while (SQL_Fetch(conn) == SQL_SUCCESS)
//     for (size_t c = 0; c < columns; ++c)
//       if (SQL_GetValue(conn, c, value) == SQL_BLOB_VALUE)
//         for (size_t at = 0; SQL_GetPiece(conn, c, at, value) == SQL_SUCCESS && value.len > 0;
//              at += value.len) ...
//   SQL_Close(conn);
//
// Inserting: SQL_Open with `insert`; per row SQL_SetValue for the short columns and SQL_SetPiece
// for each piece of a long one, then SQL_Insert; SQL_Close at the end. Columns count from 0.
// Failures go through the error rule, with the statement shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/text/zstring.h"
#include "replication/sql/connection.h"

namespace admintool {

// The most bytes of a long value that one piece carries.
inline constexpr size_t kPieceSize = 2000;
// The longest value that a short column takes: its length and the 2-byte length prefix must fit a
// signed 16-bit length.
inline constexpr size_t kMaxShortValue = 32765;

// One column value. `data` is not owned: it is valid until the next call on the connection.
struct a_value {
  bool null = false;
  uint32_t len = 0;
  const char* data = nullptr;

  std::string_view bytes() const { return {data, len}; }
};

// Opens `stmt` as cursor `cursor`, at isolation level 3 if asked, and binds its columns: long ones
// to be read in pieces or, with `insert`, to be filled through connection variables "V<column>";
// all others as text. `columns` receives their count. A cursor already open is closed first.
an_sql_result SQL_Open(a_sql_connect& conn, std::string_view cursor, ZString stmt, size_t& columns,
                       bool isolation_lvl_3, bool insert);
// The next row: SQL_SUCCESS, SQL_NO_DATA after the last. A value longer than its buffer is
// fetched again whole.
an_sql_result SQL_Fetch(a_sql_connect& conn);
// SQL_BLOB_VALUE for a long column, which leaves `value` as it is.
an_sql_result SQL_GetValue(a_sql_connect& conn, size_t column, a_value& value);
// Up to kPieceSize bytes of a long column from `offset` on, none at the end; SQL_NO_DATA, with
// `null` set, for NULL.
an_sql_result SQL_GetPiece(a_sql_connect& conn, size_t column, size_t offset, a_value& value);
// The value of a short column for the next insert. A value above kMaxShortValue bytes is refused
// (reported, SQL_FAILURE).
an_sql_result SQL_SetValue(a_sql_connect& conn, size_t column, const a_value& value);
// Appends bytes to a long column's value for the next insert, kPieceSize at a time.
an_sql_result SQL_SetPiece(a_sql_connect& conn, size_t column, const a_value& value);
// Inserts the row, and empties the long columns' variables for the next one, also when the row
// was refused.
an_sql_result SQL_Insert(a_sql_connect& conn);
// Empties the long columns' variables without inserting: the row is given up.
an_sql_result SQL_ClearRow(a_sql_connect& conn);
// Whether column `column` of the open cursor is long; none without a cursor or such a column.
std::optional<bool> SQL_IsLongColumn(const a_sql_connect& conn, size_t column);
// Closes the cursor and drops its variables. Harmless without a cursor.
an_sql_result SQL_Close(a_sql_connect& conn);

// Executes one statement received in a message. A CREATE VARIABLE for a variable that this
// connection has already created is skipped, so a message may create it again; a variable is
// recorded only once its statement has succeeded, and forgotten with DROP VARIABLE. Clears the
// connection's deadlock flag first.
an_sql_result SQL_ExecuteOp(a_sql_connect& conn, std::string_view statement);

}  // namespace admintool
