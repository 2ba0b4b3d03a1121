// Single calls on a bare communication area, for code that keeps statement numbers and descriptors
// itself. None reports anything. Each gives true only if there was not even a warning.
#pragma once

#include <sqlca.h>

#include <cstdint>

#include "base/text/zstring.h"

namespace admintool {

struct a_cursor_state;

// With `ignore_flagger`, also lets this connection use SQL beyond the standard where the database
// forbids that.
bool tools_string_connect(SQLCA& ca, ZString connstr, bool ignore_flagger);
bool simpleConnect(SQLCA& ca, ZString connstr);
void dropConnection(SQLCA& ca, int64_t conn_id);

// `userName` may be null, and a null `optVal` removes the setting.
bool setOption(SQLCA& ca, const char* userName, ZString optName, const char* optVal,
               bool temporary);
bool setOption(a_cursor_state& cs, const char* userName, ZString optName, const char* optVal,
               bool temporary);

bool commitWork(SQLCA& ca);
bool rollbackWork(SQLCA& ca);
bool executeImmediate(SQLCA& ca, ZString stmt);

bool prepareStatement(SQLCA& ca, ZString stmt, a_sql_statement_number& stmtnum, bool for_update);
// `da`, which may be null, holds `da_width` rows.
bool executeStatement(SQLCA& ca, a_sql_statement_number stmtnum, const SQLDA* da, int da_width);
bool dropStatement(SQLCA& ca, a_sql_statement_number statement);

// The result columns, to be released with dropDescriptor. Null without memory.
SQLDA* describeStatement(SQLCA& ca, a_sql_statement_number stmtnum);
bool dropDescriptor(SQLCA& ca, SQLDA* da);

bool openCursor(SQLCA& ca, ZString curs, a_sql_statement_number statement, const SQLDA* da);
bool fetchNextNoData(SQLCA& ca, ZString curs);
bool putCursor(SQLCA& ca, ZString curs, const SQLDA* da, int da_width);
bool updateCursor(SQLCA& ca, ZString curs, const SQLDA* da);
bool closeCursor(SQLCA& ca, ZString curs);

}  // namespace admintool
