#include "sql/cursors/rows.h"

#include <algorithm>

#include "base/failure/exit_frame.h"
#include "base/text/ascii.h"
#include "messages/sql.h"
#include "report/reports.h"

namespace admintool {
namespace {

constexpr std::array<const char*, NUM_CURSOR_IDS> CursorNames = {
    "TEMP",      "TABLELIST",         "TABLES",   "TABLEDATA", "DBSPACES", "PAGECOUNTS",
    "COLLATION", "COLLATIONMAPPINGS", "LONGDEFN", "COLUMNS",   "REMOTE"};

constexpr size_t kUsualRoom = 512 - SQL_SHORT_HEADER_SIZE;
constexpr size_t kMaxRoom = INT16_MAX;  // all that an indicator can tell

sql::Variable Column(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return cs.cursor[cid].sqlda[colno];
}

void AllocateOrLeave(const a_cursor_state& cs, sql::Variable variable, uint16_t type, size_t room) {
  if (variable.TryAllocate(type, room)) return;
  NoMemory(room, cs.errorrtn);
  suicide(1);
}

// `user_types` is empty unless UUIDs are wanted as text.
bool AllocateColumns(const sql::Descriptor& columns, const sql::Descriptor& user_types) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const bool is_uuid =
        i < user_types.size() && EqualsIgnoreCase(user_types[i].name(), "uniqueidentifier");
    const uint16_t type = columns[i].is_binary() && !is_uuid ? DT_BINARY : DT_VARCHAR;
    const size_t length = sqlda_string_length(columns.get(), static_cast<int>(i));
    if (!columns[i].TryAllocate(type, std::min(length, kUsualRoom))) return false;
  }
  return true;
}

// Without memory a buffer simply stays large.
void ShrinkColumns(const sql::Descriptor& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].room() > kUsualRoom) (void)columns[i].TryAllocate(columns[i].type(), kUsualRoom);
  }
}

// False if every value that was cut already has the largest buffer.
bool GrowCutColumns(const a_cursor_state& cs, const sql::Descriptor& columns) {
  bool grown = false;
  for (size_t i = 0; i < columns.size(); ++i) {
    const sql::Variable column = columns[i];
    const size_t room = std::min(column.whole_length(), kMaxRoom);
    if (!column.is_cut() || room <= column.room()) continue;
    AllocateOrLeave(cs, column, column.type(), room);
    grown = true;
  }
  return grown;
}

std::string_view ReadPiece(a_cursor_state& cs, a_cursor_id cid, size_t colno, size_t offset,
                           size_t size, uint16_t type) {
  const sql::Variable piece = cs.sqlda[0];
  if (piece.type() != type || piece.room() != size) AllocateOrLeave(cs, piece, type, size);
  const sql::Status& status = cs.cursor[cid].cursor.GetData(colno - 1, offset, cs.sqlda);
  Require(cs, status);
  return status.has_row() ? piece.bytes() : std::string_view();
}

}  // namespace

void OpenCursor(a_cursor_state& cs, a_cursor_id cid, ZString stmt, bool for_update) {
  EchoStatement(cs, stmt.c_str());
  sql::CursorOptions options{.name = CursorNames[cid], .for_update = for_update};
  if (cs.cursor_isolation_set) options.isolation = cs.cursor_isolation_level;

  a_cursor_slot& slot = cs.cursor[cid];
  slot = {};  // a fatal error may have left a cursor open
  slot.cursor = cs.connection.Open(options, stmt);
  Require(cs, slot.cursor.status());
  Require(cs, slot.cursor.Describe(slot.sqlda));
  slot.columns = slot.sqlda.size();

  sql::Descriptor user_types;
  if (cid == C_TABLEDATA) Require(cs, slot.cursor.Describe(user_types, /*user_types=*/true));
  if (!AllocateColumns(slot.sqlda, user_types)) {
    MessageByID(cs.errorrtn, msg::kNoMemoryForColumns);
    suicide(1);
  }
}

void CloseCursor(a_cursor_state& cs, a_cursor_id cid) {
  const sql::Status closed = cs.cursor[cid].cursor.Close();
  cs.cursor[cid] = {};
  Require(cs, closed);
}

bool NextRow(a_cursor_state& cs, a_cursor_id cid) {
  a_cursor_slot& slot = cs.cursor[cid];
  const bool wants_whole_values = cid != C_TABLEDATA && cid != C_LONGDEFN;
  ShrinkColumns(slot.sqlda);
  const sql::Status& status = slot.cursor.Fetch(slot.sqlda);
  while (wants_whole_values && status.code() == SQLC_TRUNCATED && GrowCutColumns(cs, slot.sqlda)) {
    (void)slot.cursor.Fetch(slot.sqlda, 0);
  }
  Require(cs, status);
  if (status.not_found()) return false;
  if (!status.clean() && status.code() != SQLC_TRUNCATED) SQLFatalError(cs, cs.errorrtn, false);
  return true;
}

size_t NBFields(const a_cursor_state& cs, a_cursor_id cid) { return cs.cursor[cid].columns; }

uint32_t NBRows(const a_cursor_state& cs, a_cursor_id cid) {
  return cs.cursor[cid].cursor.row_count();
}

bool IsNullField(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return Column(cs, cid, colno).is_null();
}

bool IsTruncField(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return Column(cs, cid, colno).is_cut();
}

bool IsBinField(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return Column(cs, cid, colno).is_binary();
}

std::string_view VCField(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return Column(cs, cid, colno).bytes();
}

ByteView BinField(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return AsBytes(VCField(cs, cid, colno));
}

const char* Field(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return Column(cs, cid, colno).c_str();
}

const char* NullField(const a_cursor_state& cs, a_cursor_id cid, size_t colno) {
  return IsNullField(cs, cid, colno) ? nullptr : Field(cs, cid, colno);
}

std::string_view GetData(a_cursor_state& cs, a_cursor_id cid, size_t colno, size_t offset,
                         size_t size) {
  return ReadPiece(cs, cid, colno, offset, size, Column(cs, cid, colno - 1).type());
}

std::string_view GetBinData(a_cursor_state& cs, a_cursor_id cid, size_t colno, size_t offset,
                            size_t size) {
  return ReadPiece(cs, cid, colno, offset, size, cs.sqlda[0].type());
}

size_t RowSize(a_cursor_state& cs, a_cursor_id cid, bool use_cursor) {
  a_cursor_slot& slot = cs.cursor[cid];
  sql::Descriptor described;
  if (!use_cursor) Require(cs, slot.cursor.Describe(described));
  const sql::Descriptor& columns = use_cursor ? slot.sqlda : described;
  size_t size = 0;
  for (size_t i = 0; i < slot.columns; ++i) size += columns[i].entry().sqllen;
  return size;
}

}  // namespace admintool
