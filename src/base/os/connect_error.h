#pragma once

#include <sqlca.h>

namespace admintool {

// The result with which a tool ends when connecting failed with `sqlcode`.
int MapConnectError(an_sql_code sqlcode);

inline int MapConnectError(const SQLCA& sqlca) { return MapConnectError(sqlca.sqlcode); }

}  // namespace admintool
