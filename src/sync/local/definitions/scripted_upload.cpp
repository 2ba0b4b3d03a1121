// Scripted upload: a user's procedure gives the rows of one table, which the upload encodes like
// rows from the log.
#include <new>
#include <string>

#include "sql/quoting.h"
#include "storage/log_records.h"
#include "sync/local/database/db_report.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {
namespace {

// A script's rows are read through one cursor of this name: OpenScriptResultSet opens it and
// prepares the row descriptor, NextScriptRow fetches into that descriptor, GetScriptBlobData reads
// further pieces of a long column in the current row, and CloseScriptResultSet ends the sequence.
// The cursor and the descriptors are members of SyncDB, so one script result set can be open at a
// time.
constexpr char kResultCursor[] = "ScriptResultCursor";
// The first piece of an unbounded long value comes with the row.
constexpr a_sql_int32 kFirstLongPiece = 100;
constexpr a_sql_int32 kTimestampZoneLength = 35;
constexpr a_sql_int32 kNationalExtra = 2;
// GetScriptBlobData subtracts this from the buffer size to get the room left for data, so a buffer
// of a long type must have at least this many bytes.
constexpr uint32_t kLongHeaderRoom = SQL_LONG_HEADER_SIZE + 1;

struct HostType {
  uint16_t type;       // DT_NOTYPE: as the cursor described it
  a_sql_int32 length;  // -1: as described
};

// The host type under which a column's values are fetched.
HostType HostTypeFor(const Column& col) {
  constexpr a_sql_int32 kDescribed = -1;
  const auto width = static_cast<a_sql_int32>(col._width);
  switch (col._domainId) {
    case DOMAIN_S_SHORT:
      return {DT_SMALLINT, kDescribed};
    case DOMAIN_S_LONG:
      return {DT_INT, kDescribed};
    case DOMAIN_NUMERIC:
    case DOMAIN_DECIMAL:
      // Width and scale share the one length field: width 10 with scale 2 gives 2 * 256 + 10 =
      // 522.
      return {DT_DECIMAL, col._scale * 256 + width};
    case DOMAIN_REAL:
      return {DT_FLOAT, kDescribed};
    case DOMAIN_DOUBLE:
      return {DT_DOUBLE, kDescribed};
    case DOMAIN_DATE:
    case DOMAIN_TIMESTAMP:
    case DOMAIN_TIME:
      return {DT_TIMESTAMP_STRUCT, kDescribed};
    case DOMAIN_STRING:
    case DOMAIN_FIXCHAR:
    case DOMAIN_VARCHAR:
    case DOMAIN_VARBITSTRING:
      // Bounded strings are fetched under a long type as well, with their own width as the length.
      // The mask keeps the low 16 bits of the width.
      return {DT_LONGVARCHAR, width & 0xFFFF};
    case DOMAIN_LONGVARCHAR:
    case DOMAIN_LONGBITSTRING:
    case DOMAIN_XML:
      return {DT_LONGVARCHAR, kFirstLongPiece};
    case DOMAIN_BINARY:
      return {DT_LONGBINARY, width};
    case DOMAIN_LONGBINARY:
    case DOMAIN_ST_GEOMETRY:
      return {DT_LONGBINARY, kFirstLongPiece};
    case DOMAIN_TINY:
      return {DT_TINYINT, kDescribed};
    case DOMAIN_S_BIG:
      return {DT_BIGINT, kDescribed};
    case DOMAIN_LONG:
      return {DT_UNSINT, kDescribed};
    case DOMAIN_SHORT:
      return {DT_UNSSMALLINT, kDescribed};
    case DOMAIN_BIG:
      return {DT_UNSBIGINT, kDescribed};
    case DOMAIN_BIT:
      return {DT_BIT, kDescribed};
    case DOMAIN_TIMESTAMP_ZONE:
      return {DT_VARCHAR, kTimestampZoneLength};
    case DOMAIN_NSTRING:
    case DOMAIN_NFIXCHAR:
    case DOMAIN_NVARCHAR:
      return {DT_LONGNVARCHAR, width + kNationalExtra};
    case DOMAIN_LONGNVARCHAR:
      return {DT_LONGNVARCHAR, kFirstLongPiece};
    default:
      return {DT_NOTYPE, kDescribed};
  }
}

// Strips the flag bits and turns the plain and long forms of a type into the long form, whose
// buffer starts with a length header. Other types pass through unchanged.
uint16_t PieceTypeFor(short coltype) {
  switch (coltype & DT_TYPE_MASK) {
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
      return DT_LONGVARCHAR;
    case DT_BINARY:
    case DT_LONGBINARY:
      return DT_LONGBINARY;
    case DT_NVARCHAR:
    case DT_LONGNVARCHAR:
      return DT_LONGNVARCHAR;
    default:
      return static_cast<uint16_t>(coltype & DT_TYPE_MASK);
  }
}

bool IsLong(uint16_t type) {
  return type == DT_LONGVARCHAR || type == DT_LONGBINARY || type == DT_LONGNVARCHAR;
}

}  // namespace

// Replaces the described types with the host types for the article's columns. It must run after
// Describe, which sets sqld and the described types, and before Fill. An update script gives the
// column list twice, so the index wraps: with 3 columns, variables 3, 4 and 5 use columns 0, 1 and
// 2 again. An article without columns gives a count of 0, so the modulo is never reached.
void SyncDB::setSQLDATypes(const Article* art, SQLDA* sqlda, bool updateScript) {
  const uint32_t columns = art->_columnListCnt;
  const uint32_t count = updateScript ? 2 * columns : columns;
  for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(sqlda->sqld); ++i) {
    const Column& col = art->_columnList[i % columns];
    SQLDA_VARIABLE& var = sqlda->sqlvar[i];
    const HostType host = HostTypeFor(col);
    const uint16_t type = host.type != DT_NOTYPE ? host.type : (var.sqltype & DT_TYPE_MASK);
    // Whether nulls are allowed follows the catalog column, not the flag that the cursor
    // described.
    var.sqltype = static_cast<short>(type | (col.IsNullable() ? DT_NULLS_ALLOWED : 0));
    if (host.type != DT_NOTYPE && host.length >= 0) var.sqllen = host.length;
  }
}

// On true the cursor is open and the row descriptor is ready for NextScriptRow. On false the error
// has been reported and the cursor closed, so the caller has nothing to fetch.
bool SyncDB::OpenScriptResultSet(const char* owner, const char* procname, const Article* art,
                                 bool updateScript) {
  // Catalog names, quoted so that no name can change the statement.
  const std::string call = "call " + QuoteIdentifier(owner, procname) + "()";
  _scriptResultCursor = _mySqlca.Open({.name = kResultCursor}, call);
  const sql::Status opened = _scriptResultCursor.status();
  // Completion at this point means that the procedure ran to its end without giving a result set,
  // which is an error here even though the call itself may have worked.
  if (opened.failed() || opened.code() == SQLC_PROCEDURE_COMPLETE) {
    sqlFailed(opened);
    if (opened.code() == SQLC_PROCEDURE_COMPLETE) {
      _errObj->GeneralErrorMsg(msg::kSyncScriptNoResultSet, dbmsg::kScriptNoResultSet, owner,
                               procname);
    }
    _scriptResultCursor.Close().code();
    return false;
  }

  const uint32_t expected = art->_columnListCnt * (updateScript ? 2 : 1);
  const sql::Status described = _scriptResultCursor.Describe(_scriptResultDA);
  bool ok = described ? true : sqlFailed(described);
  if (ok && _scriptResultDA.size() == 0) {
    // The server may open the call and only then find that it gives no result set.
    _errObj->GeneralErrorMsg(msg::kSyncScriptNoResultSet, dbmsg::kScriptNoResultSet, owner,
                             procname);
    ok = false;
  } else if (ok && _scriptResultDA.size() != expected) {
    _errObj->GeneralErrorMsg(msg::kSyncScriptColumnCount, dbmsg::kScriptColumnCount, owner,
                             procname, static_cast<uint32_t>(_scriptResultDA.size()), expected);
    ok = false;
  }
  if (ok) {
    setSQLDATypes(art, _scriptResultDA.get(), updateScript);
    // Running out of memory becomes a reported error and a false result, so that the cursor is
    // still closed below.
    try {
      _scriptResultDA.Fill(/*keep_long_types=*/true);
    } catch (const std::bad_alloc&) {
      _errObj->GeneralErrorMsg(msg::kSyncScriptNoRowMemory, dbmsg::kScriptNoRowMemory);
      ok = false;
    }
  }
  if (!ok) {
    const sql::KeptOutcome kept(_mySqlca.ca());
    _scriptResultCursor.Close().code();
    _scriptResultDA = {};
  }
  return ok;
}

// A non-null result with done false is a row, a non-null result with done true is the end, and
// null is a reported error. Rows share one descriptor, so a row must be used before the next call
// overwrites it.
SQLDA* SyncDB::NextScriptRow(const Script* script, bool* done) {
  *done = false;
  for (;;) {
    const sql::Status fetched = _scriptResultCursor.Fetch(_scriptResultDA);
    // Truncation counts as success, because a long column brings just its first piece with the
    // row.
    if (fetched.code() == SQLC_OK || fetched.code() == SQLC_TRUNCATED) return _scriptResultDA.get();
    if (fetched.code() != SQLC_NOT_FOUND) {
      sqlFailed(fetched);
      return nullptr;
    }
    // Running out of rows ends one result set, not the procedure. Resume lets it go on to its next
    // result set or to its end.
    const sql::Status resumed = _scriptResultCursor.Resume();
    if (resumed.code() == SQLC_PROCEDURE_COMPLETE) {
      // The completion code is the normal end here, so it is cleared before a caller can read it
      // from the SQLCA as an outcome.
      _mySqlca.ca().sqlcode = SQLC_OK;
      *done = true;
      return _scriptResultDA.get();
    }
    if (resumed.failed()) {
      sqlFailed(resumed);
      return nullptr;
    }
    // A further result set: its rows count only if it has the same columns.
    const sql::Status described = _scriptResultCursor.Describe(_resultCheckDA);
    if (described.failed()) {
      sqlFailed(described);
      return nullptr;
    }
    // The further result set was described into its own descriptor, so the types and buffers
    // prepared for the first one stay in use. The number of columns is what is compared: 5 columns
    // after a first set of 4 end the upload with an error.
    if (_resultCheckDA.size() != _scriptResultDA.size()) {
      _errObj->GeneralErrorMsg(msg::kSyncScriptColumnCount, dbmsg::kScriptColumnCount,
                               script->_owner, script->_name,
                               static_cast<uint32_t>(_resultCheckDA.size()),
                               static_cast<uint32_t>(_scriptResultDA.size()));
      return nullptr;
    }
  }
}

// The result is a member descriptor whose data pointer is the caller's buffer. It holds until the
// next call, and the buffer must live as long as the result is used.
SQLDA* SyncDB::GetScriptBlobData(uint32_t gbdColindex, uint32_t gbdOffset, short coltype, void* buf,
                                 uint32_t bufLen, short* indic) {
  SQLCA& ca = _mySqlca.ca();
  if (!_scriptBlobDA) _scriptBlobDA.reset(alloc_sqlda(1));
  const uint16_t type = PieceTypeFor(coltype);
  if (!_scriptBlobDA || (IsLong(type) && bufLen < kLongHeaderRoom)) {
    // No database call has been made yet, so the code is set by hand for sqlFailed to report. The
    // size test also keeps the unsigned subtraction for array_len from wrapping round.
    ca.sqlcode = _scriptBlobDA ? SQLC_BAD_HOST_VARIABLE : SQLC_OUT_OF_MEMORY;
    sqlFailed(sql::Status(ca));
    return nullptr;
  }
  SQLDA& da = *_scriptBlobDA;
  da.sqld = 1;
  SQLDA_VARIABLE& var = da.sqlvar[0];
  var.sqltype = static_cast<short>(type | DT_NULLS_ALLOWED);
  var.sqllen = static_cast<a_sql_int32>(bufLen);
  var.sqldata = buf;
  if (IsLong(type)) static_cast<LONGVARCHAR*>(buf)->array_len = bufLen - kLongHeaderRoom;
  // The call counts columns from 1, so column index 0 is passed as 1. A truncated outcome is
  // accepted below, since a piece may end before the value does.
  dbpp_get_data(&ca, _scriptResultCursor.name().c_str(), static_cast<int>(gbdColindex + 1),
                static_cast<long>(gbdOffset), &da, 0);
  if (ca.sqlcode != SQLC_OK && ca.sqlcode != SQLC_TRUNCATED) {
    // The descriptor outlives this call, so it must not keep a pointer to the caller's buffer
    // after a failure.
    var.sqldata = nullptr;
    sqlFailed(sql::Status(ca));
    return nullptr;
  }
  *indic = *var.sqlind;
  return &da;
}

// The descriptors are emptied even when the close fails, so a pointer from NextScriptRow must not
// be used after this call.
bool SyncDB::CloseScriptResultSet() {
  const sql::Status closed = _scriptResultCursor.Close();
  _scriptResultDA = {};
  _resultCheckDA = {};
  return closed ? true : sqlFailed(closed);
}

}  // namespace admintool::sync
