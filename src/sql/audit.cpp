/*
 * Builds an audit text, then has the server record it through qd_audit_string; without a text or a
 * user name no SQL is run.
 */
#include "sql/audit.h"

#include "base/os/user.h"
#include "locale/messages/lang_string.h"
#include "messages/sql.h"
#include "sql/client/connection.h"
#include "storage/file/audit.h"

namespace admintool {
namespace {

bool Audit(SQLCA& sqlca, const std::string& text) {
  // The temporary Connection borrows the caller's area, so its destructor leaves the connection
  // open.
  return static_cast<bool>(sql::Connection(sqlca).Execute("CALL qd_audit_string( :string )", text));
}

}  // namespace

bool AuditUsageOnline(std::string_view tool_name, SQLCA& sqlca) {
  const std::optional<std::string> text = AuditText(tool_name);
  return text && Audit(sqlca, *text);
}

bool AuditTruncationOnline(SQLCA& sqlca) {
  const std::optional<std::string> user = ut_GetUserName();
  return user && Audit(sqlca, OSLangString.Format(msg::kAuditLogTruncated, *user));
}

}  // namespace admintool
