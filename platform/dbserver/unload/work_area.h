// The connection variables and message tables through which the unload and the server talk.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/types/status.h"
#include "dbserver/types/value.h"

namespace dbserver {

class Session;

struct Setting {
  std::string_view variable;
  std::string_view initial;
};

// As texts, in place of any of the same names.
void CreateVariables(Session& session, std::span<const Setting> settings);

// Empty for NULL, and for a variable that does not exist.
std::string VariableText(Session& session, std::string_view name);
inline bool IsSet(Session& session, std::string_view name) {
  return VariableText(session, name) == "1";
}

// Runs a statement on work tables, which only the connection's own user can see.
Result<std::vector<Row>> Work(Session& session, std::string_view sql, const Row& inputs = {});

// A temporary table that outlasts transactions, in place of any of the same name.
Status CreateWorkTable(Session& session, std::string_view name, std::string_view columns);

enum class Severity : bool { kWarning, kError };

// A table of findings for the unload's report. The user sees them too.
Status CreateMessageTable(Session& session, std::string_view table);
Status AddMessage(Session& session, std::string_view table, Severity severity,
                  const std::string& text);

}  // namespace dbserver
