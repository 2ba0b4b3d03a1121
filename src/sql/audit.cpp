#include "sql/audit.h"

#include "base/os/user.h"
#include "locale/messages/lang_string.h"
#include "messages/sql.h"
#include "messages/storage.h"
#include "sql/client/connection.h"

namespace admintool {
namespace {

bool Audit(SQLCA& sqlca, uint32_t message, std::string_view tool_name) {
  const std::optional<std::string> user = ut_GetUserName();
  if (!user) return false;
  (void)sql::Connection(sqlca).Execute("CALL qd_audit_string( :string )",
                                       OSLangString.Format(message, *user, tool_name));
  return true;
}

}  // namespace

bool AuditUsageOnline(std::string_view tool_name, SQLCA& sqlca) {
  return Audit(sqlca, msg::kAuditedUse, tool_name);
}

bool AuditTruncationOnline(SQLCA& sqlca) { return Audit(sqlca, msg::kAuditLogTruncated, {}); }

}  // namespace admintool
