// Entries in the audit trail of a running server. Whatever the server answers, each function gives
// true, unless the operating system's user has no name.
#pragma once

#include <sqlca.h>

#include <string_view>

namespace admintool {

// Records that the user has run the tool.
bool AuditUsageOnline(std::string_view tool_name, SQLCA& sqlca);

// Records that the user has truncated the transaction log.
bool AuditTruncationOnline(SQLCA& sqlca);

}  // namespace admintool
