/*
 * Parses the file clauses that LOAD and UNLOAD share, and works out their values when the
 * statement runs. The name and the key are kept as formulas, so Name and Key evaluate them anew
 * for each execution, while the other settings are fixed by the parser. The free functions at the
 * end serve the transfer of the rows.
 */
#include "dbserver/transfer/file_clauses.h"

#include <algorithm>

#include "crypto/error.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/sql/parser.h"
#include "dbserver/transfer/channel.h"
#include "locale/messages/lang_string.h"

namespace dbserver {
namespace {

void RejectOtherFormat(Parser& parser) {
  parser.Reject(Fail(Code::kNotImplemented,
                     "A data file is always text with quotes, escapes and commas between values."));
}

Result<std::string> TextOf(Frame& frame, const Formula& formula, std::string_view what) {
  Value value = TRY(formula.Evaluate(frame));
  TRY(frame.session.caster().ToDomain(value, Domain::kLongVarchar));
  if (value.bytes().empty()) return Fail(Code::kInvalidExpression, "The ", what, " is empty.");
  return value.bytes();
}

}  // namespace

void FileClauses::ParseName(Parser& parser) { name_.emplace(parser.Operand()); }

// Takes one clause per call. Load calls it in a loop and tries its own options whenever it returns
// false; a clause given twice counts as it was given last.
bool FileClauses::Accept(Parser& parser) {
  if (parser.Accept("format")) {
    const std::string format = parser.SeesString() ? parser.String() : parser.AnyName();
    if (!SameName(format, "text") && !SameName(format, "ascii")) RejectOtherFormat(parser);
  } else if (parser.Accept("quotes") || parser.Accept("escapes")) {
    if (!parser.Switch()) RejectOtherFormat(parser);
  } else if (parser.Accept("delimited by")) {
    if (parser.String() != ",") RejectOtherFormat(parser);
  } else if (parser.Accept("escape character")) {
    ParseEscapeCharacter(parser);
  } else if (parser.Accept("order")) {
    ordered_ = parser.Switch();
  } else if (parser.Accept("compressed")) {
    compressed_ = true;
  } else if (parser.Accept("encrypted key") || parser.Accept("key")) {
    key_.emplace(parser.Operand());
  } else {
    return false;
  }
  return true;
}

// With a quote or an "x" in that role, a file could be read in two ways.
void FileClauses::ParseEscapeCharacter(Parser& parser) {
  const std::string text = parser.String();
  // RowReader looks for a doubled escape character before it looks for the x of a hexadecimal
  // escape. With x in that role, "xx41" would be read as "x41" and not as "A".
  if (text.size() == 1 && text != "'" && text != "x") {
    escape_ = text.front();
  } else {
    parser.Reject(
        Fail(Code::kSyntax, "The escape character must be one byte, and neither a quote nor x."));
  }
}

Result<std::string> FileClauses::Name(Frame& frame) const {
  // The right is checked before the formula is evaluated. ParseName must have run, as name_ is
  // used without a test.
  TRY(frame.session.catalog().RequireDba(frame.user, "read or write the server's files"));
  const std::string name = TRY(TextOf(frame, *name_, "name of the file"));
  return Channel::IsServerPipe(name) ? name : TRY(Connection::Of(frame.session))->FilePath(name);
}

Result<std::optional<std::string>> FileClauses::Key(Frame& frame) const {
  // No clause gives no key, which OpenRows can report as missing; a clause with an empty key is an
  // error instead.
  if (!key_) return std::nullopt;
  const std::string key = TRY(TextOf(frame, *key_, "key"));
  return TRY(Connection::Of(frame.session))->FileName(key);
}

// Without an ENCODING clause, Load reads the file as UTF-8 if this is true, and otherwise in the
// session's character set.
bool HasNationalColumn(const TableDef& table) {
  return std::ranges::any_of(table.columns, [](const ColumnDef& column) {
    return column.type.family() == Family::kNationalText;
  });
}

Result<std::string_view> RecodeExactly(Recoder& recoder, std::string_view text,
                                       std::string_view column_name) {
  // was_lossy tells of the latest conversion, so it is asked only after this one.
  const std::string_view converted = recoder(text);
  if (!recoder.was_lossy()) return converted;
  return Fail(Code::kConversion, "A value of column '", column_name,
              "' has a character that the other character set lacks.");
}

Status CipherFailure(const admintool::DBQDCIError& error) {
  return Fail(Code::kBadEncryptionKey, error.GetString(admintool::OSLangString));
}

}  // namespace dbserver
