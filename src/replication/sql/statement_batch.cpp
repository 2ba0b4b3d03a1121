#include "replication/sql/statement_batch.h"

#include <array>
#include <charconv>
#include <limits>

#include "base/text/ascii.h"
#include "base/text/byte_set.h"

namespace admintool {
namespace {

using Kind = BatchOutcome::Kind;

constexpr size_t kNone = std::string_view::npos;
// The connection variable in which a request notes how far it has got.
constexpr std::string_view kProgress = "duzoderu_applied";
constexpr std::string_view kKeywords[] = {"insert", "update", "delete"};

bool BeginsWithChange(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  for (const std::string_view keyword : kKeywords) {
    if (text.size() > keyword.size() && StartsWithIgnoreCase(text, keyword) &&
        IsAsciiSpace(text[keyword.size()])) {
      return true;
    }
  }
  return false;
}

// The bytes that IsOneWholeStatement looks at; it steps over the others.
constexpr ByteSet kStatementMarks("'\"-/;?:[]");

// Reads quotes and comments as the server does. It does so byte by byte, and none of the bytes
// looked at here is ever the second byte of a double-byte character, except the square brackets
// of a quoted name: a statement with one outside strings and comments is left alone. A line comment
// may end the text, since the request puts a line feed behind each statement.
bool IsOneWholeStatement(std::string_view text) {
  for (size_t i = kStatementMarks.Next(text, 0); i < text.size();
       i = kStatementMarks.Next(text, i + 1)) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (c) {
      case '\'':
      case '"':  // a doubled quote closes and opens again, which ends in the same place
        i = text.find(c, i + 1);
        if (i == kNone) return false;
        break;
      case '-':
      case '/':
        if (next == c) {
          i = text.find('\n', i);
          if (i == kNone) return true;
        } else if (c == '/' && next == '*') {
          i = text.find("*/", i + 2);
          if (i == kNone) return false;
          ++i;
        }
        break;
      case ';':
      case '?':
      case ':':
      case '[':
      case ']':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Appends the statement that makes the variable, or sets it, to `value`.
void AppendNote(std::string& text, bool create, int64_t value) {
  std::array<char, std::numeric_limits<int64_t>::digits10 + 2> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  text.append(create ? "CREATE OR REPLACE VARIABLE " : "SET ")
      .append(kProgress)
      .append(create ? " BIGINT = " : " = ")
      .append(digits.data(), end);
}

std::string Note(bool create, int64_t value) {
  std::string text;
  AppendNote(text, create, value);
  return text;
}

}  // namespace

// A request's text ends at its first zero byte, which would take the statements behind it along.
bool StatementBatch::Takes(const a_sql_connect& conn, std::string_view statement) {
  return !conn.passthrough && statement.find('\0') == kNone && BeginsWithChange(statement) &&
         IsOneWholeStatement(statement);
}

BatchOutcome StatementBatch::Run(a_sql_connect& conn,
                                 std::span<const std::string_view> statements) {
  conn.deadlock = false;
  if (!conn.progress_variable) {
    if (const sql::Status made = conn.db.Execute(Note(true, 0)); made.failed()) {
      return {Kind::kNoneRan, 0, made};
    }
    conn.progress_variable = true;
  }
  // Each request notes numbers above those of every request before it, so that one which did not
  // begin is told from one whose first statement failed.
  const int64_t base = conn.progress_noted + 1;
  conn.progress_noted = base + static_cast<int64_t>(statements.size());

  // The first note makes the variable, with its type; each other one sets it, between "\n;" twice.
  constexpr size_t kFirstNoteBytes = 80;
  constexpr size_t kNoteBytes = 48;
  size_t bytes = kFirstNoteBytes;
  for (const std::string_view statement : statements) bytes += statement.size() + kNoteBytes;
  std::string text;
  text.reserve(bytes);
  AppendNote(text, true, base);
  for (size_t i = 0; i < statements.size(); ++i) {
    text.append("\n;").append(statements[i]).append("\n;");
    AppendNote(text, false, base + static_cast<int64_t>(i) + 1);
  }
  const sql::Status status = conn.db.Execute(text);
  if (!status.failed()) return {Kind::kDone, statements.size(), status};

  int64_t noted = 0;
  const sql::Status read = conn.db.Select({noted}, "SELECT " + std::string(kProgress));
  if (read.failed() || !read.has_row()) return {Kind::kUnknown, 0, read.failed() ? read : status};
  if (noted < base) return {Kind::kNoneRan, 0, status};
  const auto stood = static_cast<size_t>(noted - base);
  if (stood >= statements.size()) return {Kind::kUnknown, 0, status};
  return {Kind::kFailedAt, stood, status};
}

}  // namespace admintool
