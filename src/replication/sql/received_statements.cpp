// Statements that arrive in messages, with the connection variables that they create.
#include <algorithm>
#include <string>

#include "base/text/ascii.h"
#include "replication/sql/statements.h"

namespace admintool {
namespace {

constexpr std::string_view kCreateVariable = "CREATE VARIABLE";
constexpr std::string_view kDropVariable = "DROP VARIABLE";

constexpr std::string_view kPassthrough = "PASSTHROUGH";

bool EndsName(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view NextWord(std::string_view& text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  const size_t length = std::ranges::find_if(text, EndsName) - text.begin();
  const std::string_view word = text.substr(0, length);
  text.remove_prefix(length);
  return word;
}

// Any PASSTHROUGH but a successful PASSTHROUGH STOP may leave the connection passing statements on.
void NotePassthrough(a_sql_connect& conn, std::string_view statement, an_sql_result result) {
  if (!EqualsIgnoreCase(NextWord(statement), kPassthrough)) return;
  conn.passthrough = result != SQL_SUCCESS || !EqualsIgnoreCase(NextWord(statement), "STOP");
}

// The word after "CREATE VARIABLE ", read from the statement as it stands.
std::string_view CreatedName(std::string_view statement) {
  std::string_view rest = statement.substr(std::min(statement.size(), kCreateVariable.size() + 1));
  return rest.substr(0, std::ranges::find_if(rest, EndsName) - rest.begin());
}

auto FindVariable(std::vector<std::string>& variables, std::string_view name) {
  return std::ranges::find_if(
      variables, [&](const std::string& known) { return EqualsIgnoreCase(known, name); });
}

}  // namespace

an_sql_result SQL_ExecuteOp(a_sql_connect& conn, std::string_view statement) {
  conn.deadlock = false;
  const std::string text(statement);
  if (StartsWithIgnoreCase(statement, kCreateVariable)) {
    const std::string_view name = CreatedName(statement);
    // A message may create a variable again that this connection already has.
    if (FindVariable(conn.variables, name) != conn.variables.end()) return SQL_SUCCESS;
    const an_sql_result result = SQL_ExecuteImmediate(conn, text);
    if (result == SQL_SUCCESS) conn.variables.emplace_back(name);
    return result;
  }
  const an_sql_result result = SQL_ExecuteImmediate(conn, text);
  NotePassthrough(conn, statement, result);
  if (result == SQL_SUCCESS && StartsWithIgnoreCase(statement, kDropVariable)) {
    const std::string_view name =
        statement.substr(std::min(statement.size(), kDropVariable.size() + 1));
    if (auto known = FindVariable(conn.variables, name); known != conn.variables.end()) {
      conn.variables.erase(known);
    }
  }
  return result;
}

}  // namespace admintool
