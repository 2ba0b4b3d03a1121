#include "sql/cursors/sqlca_calls.h"

#include <algorithm>
#include <string>

#include "sql/client/connection.h"
#include "sql/cursors/cursor_state.h"

namespace admintool {
namespace {

bool IsClean(const SQLCA& ca) { return ca.sqlcode == SQLC_OK; }

// Whether that works is of no account: a statement that is flagged will say so.
void RelaxFlagger(sql::Connection& db) {
  const sql::KeptOutcome kept(db.ca());
  int found = 0;
  const sql::Status probe =
      db.Select({found},
                "SELECT 1 FROM SYS.SYSOPTIONS WHERE lower(\"option\") = 'sql_flagger_error_level'"
                " and user_name = 'PUBLIC'");
  if (probe.has_row()) (void)db.SetTemporaryOption("sql_flagger_error_level", "w");
}

}  // namespace

bool tools_string_connect(SQLCA& ca, ZString connstr, bool ignore_flagger) {
  sql::Connection db(ca);
  if (!db.Connect(connstr)) return false;
  if (ignore_flagger) RelaxFlagger(db);
  return true;
}

bool simpleConnect(SQLCA& ca, ZString connstr) {
  return sql::Connection(ca).Connect(connstr).clean();
}

void dropConnection(SQLCA& ca, int64_t conn_id) {
  executeImmediate(ca, "DROP CONNECTION " + std::to_string(conn_id));
}

bool setOption(SQLCA& ca, const char* userName, ZString optName, const char* optVal,
               bool temporary) {
  sql::Connection db(ca);
  const sql::Status status = temporary ? db.SetTemporaryOption(optName, optVal, userName)
                                       : db.SetOption(userName, optName, optVal);
  return status.clean();
}

bool setOption(a_cursor_state& cs, const char* userName, ZString optName, const char* optVal,
               bool temporary) {
  return setOption(cs.connection.ca(), userName, optName, optVal, temporary);
}

bool commitWork(SQLCA& ca) { return sql::Connection(ca).Commit().clean(); }

bool rollbackWork(SQLCA& ca) { return sql::Connection(ca).Rollback().clean(); }

bool executeImmediate(SQLCA& ca, ZString stmt) { return sql::Connection(ca).Execute(stmt).clean(); }

bool prepareStatement(SQLCA& ca, ZString stmt, a_sql_statement_number& stmtnum, bool for_update) {
  dbpp_prepare_describe_16(&ca, nullptr, nullptr, &stmtnum, stmt.c_str(), nullptr, nullptr, 0, 0,
                           for_update ? SQL_CURSOR_FOR_UPDATE : 0);
  return IsClean(ca);
}

bool executeStatement(SQLCA& ca, a_sql_statement_number stmtnum, const SQLDA* da, int da_width) {
  if (da != nullptr && da_width > 1) {
    dbpp_execute_array(&ca, nullptr, nullptr, &stmtnum, da, nullptr, da_width);
  } else {
    dbpp_execute_into(&ca, nullptr, nullptr, &stmtnum, da, nullptr);
  }
  return IsClean(ca);
}

bool dropStatement(SQLCA& ca, a_sql_statement_number statement) {
  dbpp_dropstmt(&ca, nullptr, nullptr, &statement);
  return IsClean(ca);
}

SQLDA* describeStatement(SQLCA& ca, a_sql_statement_number stmtnum) {
  constexpr int kFirstGuess = 25;
  for (int count = kFirstGuess;;) {
    SQLDA* da = alloc_descriptor(&ca, count);
    if (da == nullptr) return nullptr;
    dbpp_describe(&ca, nullptr, nullptr, &stmtnum, da, SQL_DESCRIBE_OUTPUT);
    if (da->sqld <= da->sqln) return da;
    count = da->sqld;
    dropDescriptor(ca, da);
  }
}

bool dropDescriptor(SQLCA& ca, SQLDA* da) {
  dealloc_descriptor(&ca, da);
  return true;
}

bool openCursor(SQLCA& ca, ZString curs, a_sql_statement_number statement, const SQLDA* da) {
  dbpp_declare(&ca, curs.c_str(), nullptr, nullptr, &statement, 0);
  if (!IsClean(ca)) return false;
  dbpp_open(&ca, curs.c_str(), nullptr, nullptr, nullptr, da, 0, 0, 0);
  return IsClean(ca);
}

bool fetchNextNoData(SQLCA& ca, ZString curs) {
  dbpp_fetch(&ca, curs.c_str(), SQL_FETCH_RELATIVE, 1, nullptr, 0, 0);
  return IsClean(ca);
}

bool putCursor(SQLCA& ca, ZString curs, const SQLDA* da, int da_width) {
  dbpp_put_array(&ca, curs.c_str(), da, nullptr, std::max(da_width, 1));
  return IsClean(ca);
}

bool updateCursor(SQLCA& ca, ZString curs, const SQLDA* da) {
  dbpp_update(&ca, curs.c_str(), da);
  return IsClean(ca);
}

bool closeCursor(SQLCA& ca, ZString curs) {
  dbpp_close(&ca, curs.c_str());
  return IsClean(ca);
}

}  // namespace admintool
