// The cursors of a handle. Every SQL error here is fatal, and so is a lack of memory for rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sql/cursors/cursor_state.h"

namespace admintool {

// Binary columns are fetched as binary and all others as text; in C_TABLEDATA, UUIDs as text too.
void OpenCursor(a_cursor_state& cs, a_cursor_id cid, ZString stmt, bool for_update = false);
void CloseCursor(a_cursor_state& cs, a_cursor_id cid);

// False at the end. Values arrive whole up to 32767 bytes; but in C_TABLEDATA and C_LONGDEFN only
// their first 510 bytes, and GetData has the rest.
bool NextRow(a_cursor_state& cs, a_cursor_id cid);

// ---- The current row. Columns count from 0, and texts are valid until the next fetch. ----

size_t NBFields(const a_cursor_state& cs, a_cursor_id cid);
// As the server gave it on opening.
uint32_t NBRows(const a_cursor_state& cs, a_cursor_id cid);

bool IsNullField(const a_cursor_state& cs, a_cursor_id cid, size_t colno);
bool IsTruncField(const a_cursor_state& cs, a_cursor_id cid, size_t colno);
bool IsBinField(const a_cursor_state& cs, a_cursor_id cid, size_t colno);

// Empty for NULL.
std::string_view VCField(const a_cursor_state& cs, a_cursor_id cid, size_t colno);
ByteView BinField(const a_cursor_state& cs, a_cursor_id cid, size_t colno);
const char* Field(const a_cursor_state& cs, a_cursor_id cid, size_t colno);
// Null for NULL.
const char* NullField(const a_cursor_state& cs, a_cursor_id cid, size_t colno);

// Up to `size` bytes (at most 65535) of column `colno`, counted from 1, from byte `offset` on.
// Empty when there is no more, and valid until the next call. GetData reads in the column's own
// type, GetBinData in that of the call before.
std::string_view GetData(a_cursor_state& cs, a_cursor_id cid, size_t colno, size_t offset,
                         size_t size);
std::string_view GetBinData(a_cursor_state& cs, a_cursor_id cid, size_t colno, size_t offset,
                            size_t size);

// The sum of the columns' declared lengths, or with `use_cursor` of their buffers' lengths.
size_t RowSize(a_cursor_state& cs, a_cursor_id cid, bool use_cursor);

// ---- Copying rows from one database to another, several at a time ----

// Fetches up to `num_rows` rows in the columns' own types. `new_sqlda` makes the buffers, and later
// calls may ask for fewer rows. Gives the number fetched, negated if a value was cut; 0 at the end.
int WideFetch(a_cursor_state& cs, a_cursor_id cid, bool new_sqlda, int num_rows);

// Inserts through the cursor `cid` of `cs` what WideFetch has just fetched on `from_cs`, which gave
// `num_rows_fetched`. The cut values of a single row are completed piece by piece. Several rows
// with a cut value give false: go back with Refetch, and fetch them one at a time.
bool WidePut(a_cursor_state& cs, a_cursor_state& from_cs, a_cursor_id cid, int num_rows_fetched);

// Moves by `num_fetched` rows without reading.
bool Refetch(a_cursor_state& cs, a_cursor_id cid, int num_fetched);

}  // namespace admintool
