#include "sql/quoting.h"

#include "base/text/literal.h"

namespace admintool {
namespace {

std::string Literal(std::string_view text, bool enclose, const uint8_t* attributes) {
  std::string literal;
  print_ascii_string(
      text, "'", '\\', enclose, /*double_quotes=*/true,
      [&](std::string_view piece) { literal += piece; }, attributes);
  return literal;
}

}  // namespace

void AppendQuoted(std::string& sql, std::string_view text, char quote) {
  sql += quote;
  for (const char c : text) sql.append(c == quote ? 2 : 1, c);
  sql += quote;
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted;
  AppendQuoted(quoted, name, '"');
  return quoted;
}

std::string QuoteIdentifier(std::string_view owner, std::string_view name) {
  return QuoteIdentifier(owner) + '.' + QuoteIdentifier(name);
}

std::string QuoteLiteral(std::string_view text, const uint8_t* attributes) {
  return Literal(text, /*enclose=*/true, attributes);
}

std::string EscapeFileName(std::string_view filename) {
  return Literal(filename, /*enclose=*/false, nullptr);
}

void DynBAppStrSingleQuoted(std::string& statement, std::string_view text) {
  statement += QuoteLiteral(text);
}

bool StrCatSingleQuoted(char*& dest, size_t& remaining, std::string_view text) {
  if (remaining == 0) return false;
  const std::string literal = QuoteLiteral(text);
  const size_t written = literal.copy(dest, remaining - 1);
  dest += written;
  remaining -= written;
  *dest = '\0';
  return written == literal.size();
}

}  // namespace admintool
