/*
 * Turns the scanner's pieces into parser tokens, one for each call of yylex, and passes them on to
 * the output comment, the statement's text and the compound tracker. EXEC SQL leaves the reset to
 * the next call, which clears the collected text and opens a new comment, so until then the old
 * text can still be read. A semicolon ends a statement, goes on inside a compound one or separates
 * declarations, as the tracker and var_decls_ decide. The end of a file takes two calls: one gives
 * the end token, the next a semicolon.
 */
#include "esqlprep/scanner/token_builder.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "base/text/ascii.h"
#include "esqlprep/scanner/keywords.h"
#include "esqlprep/scanner/tokens.h"
#include "locale/decimal/conversions.h"

namespace admintool::esqlprep {
namespace {

constexpr size_t kMaxNameLength = 80;  // characters

// A string without the backslashes and line ends that continue it.
std::string remove_escnewline(std::string_view text) {
  std::string result;
  for (size_t line_end; (line_end = text.find('\n')) != text.npos;) {
    // For a string of ab, a backslash, a line end and cd, this adds the part up to ab and the loop
    // goes on at cd. Anything between the backslash and the line end is dropped as well.
    result += text.substr(0, text.rfind('\\', line_end));
    text.remove_prefix(line_end + 1);
  }
  return result += text;
}

// What a string or a quoted name stands for. Its closing quote may be missing.
std::string remove_quotes(std::string_view text) {
  const char quote = text.front();
  std::string result;
  for (size_t i = 1; i < text.size(); ++i) {
    // At a doubled quote the increment steps to the second one, which is then added, so 'a''b'
    // gives a'b. If nothing follows the quote, it was the closing one.
    if (text[i] == quote && ++i == text.size()) break;
    result += text[i];
  }
  return result;
}

std::optional<int32_t> IntegerValue(std::string_view text, int radix) {
  int32_t value = 0;
  const auto [end, failure] = std::from_chars(text.begin(), text.end(), value, radix);
  // from_chars stops at the first character that is no digit of the radix, and reports overflow as
  // a failure. In both cases the decimal conversion below has the last word.
  if (end == text.end() && failure == std::errc()) return value;

  // Such as 1.0 and 2e3.
  constexpr unsigned kPrecision = 28;
  size_t used = 0;
  const ap number = s_to_num(text, kPrecision, &used);
  if (used != text.size() || number.is_null() || !numisl(number)) return std::nullopt;
  return numtol(number);
}

}  // namespace

TokenBuilder::TokenBuilder(const Settings& settings, const SourceCharset& charset,
                           InputStack& input, Diagnostics& diagnostics, Output& output,
                           const Conformance& conformance, Arena& arena)
    : charset_(charset),
      input_(input),
      output_(output),
      conformance_(conformance),
      arena_(arena),
      scanner_(settings, charset, input, diagnostics, output) {}

Token TokenBuilder::yylex() {
  if (file_ended_) return LeaveFile();
  // This must come before the next scan, because StartStatement shows the scanner's current text,
  // which is still the EXEC SQL.
  if (starting_) StartStatement();
  const int number = put_back_ ? *std::exchange(put_back_, std::nullopt) : ScanSignificant();
  if (number == token::kEndOfInput) return {number};
  if (number == token::kExecSql) return BuildExecSql();
  if (number == token::kEndOfFile) return BuildEndOfFile();
  Show(scanner_.text());
  return Build(number);
}

void TokenBuilder::StartStatement() {
  // var_decls_ has to be down before Show is called below, since Show writes nothing in a
  // declaration section.
  starting_ = var_decls_ = false;
  in_statement_ = true;
  statement_.Clear();
  compounds_ = {};
  output_.OpenComment();
  Show(scanner_.text());
}

int TokenBuilder::ScanSignificant() {
  for (;;) {
    const int number = scanner_.cpp_scan();
    const bool line_comment = number == token::kLineComment;
    if (!line_comment && number != token::kWhiteSpace && number != token::kComment) return number;
    Show(scanner_.text());
    // A line comment leaves only a line end in the statement's text, which keeps its neighbours
    // apart, while Show gets it whole.
    statement_.AddBlank(line_comment ? "\n" : scanner_.text());
  }
}

void TokenBuilder::Show(std::string_view text) {
  if (!var_decls_) output_.put_comment(text);
}

Token TokenBuilder::Build(int number) {
  switch (number) {
    case ';':
      return BuildSemicolon();
    case token::kIdentifier:
      return BuildWord();
    case token::kNumberLiteral:
      return BuildNumber();
    case token::kStringLiteral:
    case token::kQuotedName:
      return BuildQuoted(number);
    case token::kHostVariable:
      return BuildHostVariable();
    case token::kEndCase:
    case token::kWithAuto:
    case token::kWithCube:
    case token::kWithOrdinality:
    case token::kWithRollup:
    case token::kWithTime:
    case token::kSynchronizationProfile:
      return BuildWordPair(number);
    case '{':
      // A brace begins C code only among declarations or in a statement whose first word is
      // WHENEVER; elsewhere it is an ordinary token.
      if (!var_decls_ && statement_.first_token() != Keyword("whenever")) break;
      return BuildCCode(token::kCBlock);
    case token::kEqual:
      if (!var_decls_) break;
      return BuildCCode(token::kInitializer);
    default:
      break;
  }
  return Plain(number);
}

Token TokenBuilder::Plain(int number, std::string_view value) {
  statement_.AddToken(number, scanner_.text());
  compounds_.Note(number, scanner_.text());
  return {number, value};
}

Token TokenBuilder::BuildExecSql() {
  // in_statement_ is down in a declaration section, so an EXEC SQL that follows declarations does
  // not count as cutting a statement short.
  cut_short_ = in_statement_;
  starting_ = true;
  statement_.AddToken(token::kExecSql, "");  // so that the last declaration has a token behind it
  return {token::kExecSql};
}

Token TokenBuilder::BuildSemicolon() {
  if (var_decls_) return Plain(';');
  // The tracker must see the semicolon before it is asked whether a compound statement is still
  // open.
  compounds_.Note(';', ";");
  if (compounds_.in_compound()) {
    statement_.AddToken(';', ";");
    return {token::kInnerSemicolon};
  }

  // The final semicolon is already in the comment, through Show in yylex, but it is not added to
  // the statement's text.
  output_.CloseComment();
  output_.LineInfo();
  in_statement_ = false;
  var_decls_ = compounds_.opens_declaration_section();
  if (!var_decls_) scanner_.ResumeCText();
  return {';'};
}

Token TokenBuilder::BuildEndOfFile() {
  file_ended_ = true;
  if (in_statement_) output_.CloseComment();
  return {token::kEndOfFile};
}

Token TokenBuilder::LeaveFile() {
  file_ended_ = false;
  // After a declaration section this is false, so var_decls_ and the scanner's mode carry over
  // into the including file.
  if (in_statement_) {
    in_statement_ = false;
    scanner_.ResumeCText();
  }
  scanner_.LeaveFile();
  return {';'};
}

Token TokenBuilder::BuildWord() {
  const std::string_view word = scanner_.text();
  // Only the token's name is cut to 80 characters; the keyword lookup and the statement's text use
  // the whole word.
  const std::string_view name = arena_.Copy(charset_.Left(word, kMaxNameLength));
  if (!var_decls_) return Plain(find_token(word), name);
  if (word == "#define") return Plain(token::kDefine);

  const a_decl_token* const type_word = FindTypeWord(word);
  if (!type_word || (!type_word->ansi_compliant && conformance_.IgnoreVendorKeyword())) {
    return Plain(token::kIdentifier, name);
  }
  const bool sized = type_word->role == a_decl_token::kSizedType;
  Token result = Plain(sized ? token::kSizedTypeWord : token::kTypeWord);
  result.type_word = type_word;
  return result;
}

// Whatever stands between the two words is folded to a space.
Token TokenBuilder::BuildWordPair(int number) {
  const std::string_view text = scanner_.text();
  const std::string_view first(text.begin(),
                               std::find_if_not(text.begin(), text.end(), IsAsciiAlpha));
  // The search runs backward from the end, and base() turns its result into the start of the last
  // word.
  const std::string_view second(std::find_if_not(text.rbegin(), text.rend(), IsAsciiAlpha).base(),
                                text.end());
  statement_.AddToken(number, arena_.Join({first, " ", second}));
  compounds_.Note(number, text);
  return {number};
}

Token TokenBuilder::BuildNumber() {
  // A size in a declaration must be the one that the compiler reads.
  const bool octal = var_decls_ && scanner_.text().starts_with('0');
  // In a declaration 010 gives 8, in a statement 10. A text without an integer value stays a
  // number literal, with 0 in `integer`.
  const std::optional<int32_t> value = IntegerValue(scanner_.text(), octal ? 8 : 10);
  Token result = Plain(value ? token::kIntegerLiteral : token::kNumberLiteral);
  result.integer = value.value_or(0);
  return result;
}

Token TokenBuilder::BuildQuoted(int number) {
  const std::string text = remove_escnewline(scanner_.text());
  const std::string value = remove_quotes(text);
  const bool is_name = number == token::kQuotedName;
  if (is_name) number = token::kIdentifier;
  // The statement's text keeps the quotes and the full length; only the token gets the bare value.
  statement_.AddToken(number, text);
  compounds_.Note(number, text);
  return {number, arena_.Copy(is_name ? charset_.Left(value, kMaxNameLength) : value)};
}

Token TokenBuilder::BuildHostVariable() {
  if (scanner_.text() == "?") return Plain(token::kHostVariable, "?");
  // The mention holds a mere view of the name, so it is given the arena's copy.
  const std::string_view name = arena_.Copy(scanner_.text().substr(1));
  statement_.AddHostVariable(name, input_.Source_Line());
  compounds_.Note(token::kHostVariable, scanner_.text());
  return {token::kHostVariable, name};
}

// A block runs to its closing brace, and an initializer to the next declarator or declaration.
Token TokenBuilder::BuildCCode(int number) {
  const bool is_block = number == token::kCBlock;
  std::string text(scanner_.text());
  scanner_.set_rules(Scanner::Rules::kC);
  // The opening brace is already scanned, so a block starts at depth 1. In the initializer = {1,
  // 2}, b the first comma is at depth 1 and belongs to it; the second is at depth 0 and ends it.
  for (int depth = is_block ? 1 : 0; depth > 0 || !is_block;) {
    const int piece = scanner_.cpp_scan();
    // The scanner hands out the end again.
    if (piece == token::kEndOfInput || piece == token::kEndOfFile) break;
    if (depth == 0 && (piece == ';' || piece == ',' || piece == token::kExecSql)) {
      // The piece remains the scanner's current text, so the next yylex can build its token
      // without scanning.
      put_back_ = piece;
      break;
    }
    if (piece == '{' || (piece == '(' && !is_block)) ++depth;
    if (depth > 0 && (piece == '}' || (piece == ')' && !is_block))) --depth;
    Show(scanner_.text());
    text += scanner_.text();
  }
  scanner_.set_rules(Scanner::Rules::kSql);
  statement_.AddToken(number, text);
  compounds_.Note(number, text);
  return {number, arena_.Copy(text)};
}

}  // namespace admintool::esqlprep
