// Records that a tool was used on an audited database. For a running one, see sql/audit.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admintool {

// Says which user runs the tool. Nothing when the user has no name.
std::optional<std::string> AuditText(std::string_view toolName);

// Appends that text, with the time, to the audit file that goes with a database or log file, and
// leaves the audit file read-only. When this fails, the tool must report msg::kCannotAuditUse
// (messages/storage.h) and do nothing more.
[[nodiscard]] bool AuditUsage(std::string_view toolName, std::string_view filename);

}  // namespace admintool
