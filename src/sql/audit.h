// Entries in the audit trail of a running server. Each function gives false when nothing was
// recorded: the user has no name, or the area holds an SQL error. Neither is reported here.
#pragma once

#include <sqlca.h>

#include <string_view>

namespace admintool {

// Records that the user has run the tool.
bool AuditUsageOnline(std::string_view tool_name, SQLCA& sqlca);

// Records that the user has truncated the transaction log.
bool AuditTruncationOnline(SQLCA& sqlca);

}  // namespace admintool
