// The array fetches and puts of rows.h.
#include <algorithm>
#include <new>
#include <vector>

#include "base/failure/exit_frame.h"
#include "locale/messages/output.h"
#include "messages/sql.h"
#include "sql/cursors/rows.h"

namespace admintool {
namespace {

constexpr int kPieceSize = 0x6000;

// Strings get a length prefix, so that neither padding nor a zero byte can change them.
uint16_t TransferType(uint16_t described) {
  switch (described) {
    case DT_DATE:
    case DT_FIXCHAR:
    case DT_STRING:
      return DT_VARCHAR;
    case DT_NSTRING:
    case DT_NFIXCHAR:
      return DT_NVARCHAR;
    default:
      return described;
  }
}

sql::Descriptor BuffersForRows(const sql::Descriptor& columns, size_t rows) {
  sql::Descriptor buffers(rows * columns.size());
  for (size_t i = 0; i < buffers.size(); ++i) {
    const sql::Variable column = columns[i % columns.size()];
    const a_sql_int32 length = column.entry().sqllen;  // of a decimal, its precision and scale
    SQLDA_VARIABLE& entry = buffers[i].entry();
    entry.sqltype = TransferType(column.type()) | (column.nullable() ? DT_NULLS_ALLOWED : 0);
    entry.sqllen = column.type() == DT_DECIMAL ? length : std::min(length, kPieceSize);
    entry.sqlname = column.entry().sqlname;
  }
  buffers.Fill();
  return buffers;
}

void MakeBuffers(a_cursor_state& cs, a_cursor_slot& slot, size_t rows) {
  try {
    sql::Descriptor columns;
    Require(cs, slot.cursor.Describe(columns));
    slot.sqlda = BuffersForRows(columns, rows);
  } catch (const std::bad_alloc&) {
    MessageByID(cs.errorrtn, msg::kNoMemoryForColumns);
    suicide(1);
  }
}

bool AnyIsCut(const sql::Descriptor& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].is_cut()) return true;
  }
  return false;
}

// A column whose value goes through a connection variable, and what its buffer was before.
struct LongColumn {
  size_t index;
  uint16_t type;
  size_t room;
  std::string variable;
};

// Assembles the whole value of a cut column in a new variable on `cs`.
LongColumn CopyToVariable(a_cursor_state& cs, a_cursor_state& from_cs, a_cursor_id cid,
                          size_t index) {
  const sql::Variable column = from_cs.cursor[cid].sqlda[index];
  const bool national = column.type() >= DT_NSTRING;  // long ones too
  const char* prefix = column.is_binary() ? "B" : national ? "N" : "V";
  const char* type = column.is_binary() ? "BINARY" : national ? "NVARCHAR" : "VARCHAR";
  const std::string name = prefix + ("__" + std::to_string(index));
  Require(cs, cs.connection.Execute("CREATE VARIABLE " + name + " LONG " + type));

  sql::Statement append = cs.connection.Prepare("SET " + name + " = " + name + " || :?");
  size_t offset = 0;
  for (std::string_view piece = column.bytes(); !piece.empty();
       piece = GetData(from_cs, cid, index + 1, offset, kPieceSize)) {
    cs.sqlda[0].Assign(column.type(), piece);
    Require(cs, append.ExecuteWith(cs.sqlda));
    offset += piece.size();
  }
  Require(cs, append.Drop());
  return {index, column.type(), column.room(), name};
}

void PutRowWithLongValues(a_cursor_state& cs, a_cursor_state& from_cs, a_cursor_id cid) {
  const sql::Descriptor& row = from_cs.cursor[cid].sqlda;
  std::vector<LongColumn> long_columns;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i].is_cut()) long_columns.push_back(CopyToVariable(cs, from_cs, cid, i));
  }
  for (const LongColumn& column : long_columns) {
    row[column.index].Assign(DT_VARIABLE, column.variable);
  }
  Require(cs, cs.cursor[cid].cursor.Put(row));
  for (const LongColumn& column : long_columns) {
    row[column.index].Allocate(column.type, column.room);
    Require(cs, cs.connection.Execute("DROP VARIABLE " + column.variable));
  }
}

}  // namespace

int WideFetch(a_cursor_state& cs, a_cursor_id cid, bool new_sqlda, int num_rows) {
  a_cursor_slot& slot = cs.cursor[cid];
  if (new_sqlda) MakeBuffers(cs, slot, num_rows);
  slot.sqlda.set_size(num_rows * slot.columns);
  const sql::Status& status = slot.cursor.Fetch(slot.sqlda, 1, num_rows);
  Require(cs, status);
  if (status.not_found()) return 0;
  if (!status.clean() && status.code() != SQLC_TRUNCATED) SQLFatalError(cs, cs.errorrtn, false);

  // The indicators decide, since another warning may hide the one about cut values.
  slot.sqlda.set_size(status.rows() * slot.columns);
  return !status.clean() && AnyIsCut(slot.sqlda) ? -status.rows() : status.rows();
}

bool WidePut(a_cursor_state& cs, a_cursor_state& from_cs, a_cursor_id cid, int num_rows_fetched) {
  if (num_rows_fetched > 0) {
    Require(cs, cs.cursor[cid].cursor.Put(from_cs.cursor[cid].sqlda, num_rows_fetched));
  } else if (num_rows_fetched == -1) {
    PutRowWithLongValues(cs, from_cs, cid);
  }
  return num_rows_fetched >= -1;
}

bool Refetch(a_cursor_state& cs, a_cursor_id cid, int num_fetched) {
  const sql::Status& status = cs.cursor[cid].cursor.Move(num_fetched);
  Require(cs, status);
  return status.clean() || status.not_found();
}

}  // namespace admintool
