/*
 * Cuts the input window into tokens, in C text or in a statement. In C text cpp_scan loops in
 * CopyCText, which writes everything out until EXEC SQL switches to SQL rules; after that each
 * call returns one token, until ResumeCText switches back. Both ways go through scan, which passes
 * blanks and slash comments on in pieces, and has the Match functions find the end of anything
 * else before it consumes it. So a token must fit in the window, while a blank or slash comment
 * need not.
 */
#include "esqlprep/scanner/scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text/ascii.h"
#include "esqlprep/scanner/tokens.h"

namespace admintool::esqlprep {
namespace {

// So a token that reaches the end of a full window is known to be too long.
static_assert(InputStack::kWindowSize > Scanner::kMaxTokenLength + 1);

struct WordPair {
  std::string_view first;
  std::string_view second;
  int token;
};

constexpr WordPair kWordPairs[] = {
    {"exec", "sql", token::kExecSql},
    {"end", "case", token::kEndCase},
    {"with", "auto", token::kWithAuto},
    {"with", "rollup", token::kWithRollup},
    {"with", "cube", token::kWithCube},
    {"with", "time", token::kWithTime},
    {"with", "ordinality", token::kWithOrdinality},
    {"synchronization", "profile", token::kSynchronizationProfile},
};

struct Operator {
  std::string_view text;
  int token;
};

// The first match wins, so the longer operators stand first: with "<" ahead of it, "<=" would come
// out as two tokens. StartsWith compares no more than two characters, so an entry cannot be
// longer.
constexpr Operator kOperators[] = {
    {"==", token::kDoubleEqual}, {"<>", token::kNotEqual},    {"!=", token::kNotEqual},
    {"~=", token::kNotEqual},    {"<=", token::kLessOrEqual}, {">=", token::kGreaterOrEqual},
    {"||", token::kConcatenate}, {"=", token::kEqual},        {"<", token::kLessThan},
    {">", token::kGreaterThan},
};

// The first bytes of the entries of a table, which most words and operators are easily seen to
// lack.
template <typename Row, size_t kRows, typename Key>
constexpr std::array<bool, kByteValues> Leads(const Row (&rows)[kRows], Key key) {
  std::array<bool, kByteValues> leads{};
  for (const Row& row : rows) leads[static_cast<uint8_t>((row.*key).front())] = true;
  return leads;
}

constexpr auto kPairLeads = Leads(kWordPairs, &WordPair::first);
constexpr auto kOperatorLeads = Leads(kOperators, &Operator::text);

bool StartsWith(const char* text, std::string_view prefix) {
  // The second character is read only if the first matched, so this never looks behind the
  // terminator.
  return text[0] == prefix[0] && (prefix.size() == 1 || text[1] == prefix[1]);
}

const char* SkipDigits(const char* text) {
  while (IsAsciiDigit(*text)) ++text;
  return text;
}

// Behind the next `closer`, or at the terminator.
const char* SkipPast(const char* text, std::string_view closer) {
  while (*text != '\0' && !StartsWith(text, closer)) ++text;
  return *text != '\0' ? text + closer.size() : text;
}

}  // namespace

Scanner::Scanner(const Settings& settings, const SourceCharset& charset, InputStack& input,
                 Diagnostics& diagnostics, Output& output)
    : settings_(settings),
      charset_(charset),
      input_(input),
      diagnostics_(diagnostics),
      output_(output) {
  for (size_t value = 0; value < classes_.size(); ++value) {
    const auto byte = static_cast<char>(value);
    classes_[value] = charset.IsAlpha(byte) ? CL_ALPHA : charset.IsDigit(byte) ? CL_DIGIT : CL_CHAR;
  }
  for (const uint8_t byte : {' ', '\t', '\n', '\r'}) classes_[byte] = CL_WHITE;
  // These may begin or continue a word, but a host variable's name ends before them: ":a#b" gives
  // ":a", then "#b".
  for (const uint8_t byte : {'#', '@', '$'}) classes_[byte] = CL_ID;
  classes_['_'] = CL_ALPHA;
}

int Scanner::cpp_scan() {
  if (in_c_text_) return CopyCText();
  const int found = scan();
  return found == token::kEndOfFile && !input_.including() ? token::kEndOfInput : found;
}

void Scanner::ResumeCText() {
  in_c_text_ = true;
  rules_ = Rules::kC;
}

void Scanner::LeaveFile() {
  input_.Pop();
  // The last line may be a comment or a directive, which must not take in what follows.
  if (!input_.empty()) output_.EndLine();
  output_.LineInfo();
}

int Scanner::CopyCText() {
  while (!input_.empty()) {
    const int found = scan();
    if (found == token::kExecSql) {
      in_c_text_ = false;
      rules_ = Rules::kSql;
      return found;
    }
    if (found == token::kEndOfFile) {
      // Leaving the main file empties the stack, which ends the loop.
      LeaveFile();
    } else if (found == token::kQuotedName &&
               settings_.ConvertMBS == MultibyteEscapes::kInSqlAndC) {
      output_.Copy(charset_.PPTranExpand(text_, true));
    } else {
      // White space and slash comments arrive here with an empty text, as PassBlank has already
      // copied them.
      output_.Copy(text_);
    }
  }
  return token::kEndOfInput;
}

int Scanner::scan() {
  const char* const start = input_.Window();
  if (ClassOf(*start) == CL_WHITE) return ScanWhiteSpace();
  if (StartsWith(start, "//")) return ScanSlashComment("\n");
  if (StartsWith(start, "/*")) return ScanSlashComment("*/");

  const bool quoted = *start == '"' || *start == '\'';
  Match match = MatchToken(start);
  // The match of a string ends on its closing quote, or on the line end or terminator that stopped
  // the search. For 'ab' the end is at offset 3 and moves to 4, to take in the quote.
  const bool unclosed = quoted && *match.end != *start;
  if (quoted && !unclosed) ++match.end;
  text_ = input_.Consume(match.end);

  // Comes before the report of a missing quote, as a string that runs out of the window also looks
  // unclosed.
  if (text_.size() > kMaxTokenLength) {
    diagnostics_.error(ERROR_TOKEN_TOO_LONG);
    suicide(kExitErrors);
  }
  if (unclosed) diagnostics_.error(ERROR_MISSING_QUOTE);
  // Input that has failed also shows as an end of file, so it must be told apart here.
  if (match.token == token::kEndOfFile && input_.failed()) {
    diagnostics_.fatalerror(ERROR_INCLUDE_FILE, input_.Source_Name());
  }
  return match.token;
}

int Scanner::ScanWhiteSpace() {
  folded_.clear();
  char last = '\0';
  // The window is fetched again after each piece, as the blanks may go on behind its end.
  for (const char* end; ClassOf(*(end = input_.Window())) == CL_WHITE; PassBlank(end)) {
    while (ClassOf(*end) == CL_WHITE) last = *end++;
  }
  // Two blanks, a line end and three blanks become a line end and one blank.
  if (!in_c_text_ && last != '\n') folded_ += ' ';
  text_ = folded_;
  return token::kWhiteSpace;
}

int Scanner::ScanSlashComment(std::string_view closer) {
  folded_.clear();
  PassBlank(input_.Window() + std::size("/*") - 1);
  for (bool closed = false; !closed && *input_.Window() != '\0';) {
    const char* end = input_.Window();
    // Takes at most kMaxTokenLength bytes in a round, so the closer can still be seen whole where
    // the piece ends.
    const char* const limit = end + strnlen(end, kMaxTokenLength);
    while (end < limit && !StartsWith(end, closer)) end += charset_.CharLength(end);
    closed = StartsWith(end, closer);
    PassBlank(closed ? end + closer.size() : end);
  }
  if (!in_c_text_ && closer != "\n") folded_ += ' ';
  text_ = folded_;
  return token::kComment;
}

void Scanner::PassBlank(const char* end) {
  const int first_line = input_.Source_Line();
  const std::string_view piece = input_.Consume(end);
  if (in_c_text_) {
    output_.Copy(piece);
  } else if (input_.Source_Line() != first_line) {
    folded_.append(input_.Source_Line() - first_line, '\n');
  }
}

// A string is matched up to its closing quote.
Scanner::Match Scanner::MatchToken(const char* start) const {
  const char first = *start;
  if (ClassOf(first) == CL_ALPHA || ClassOf(first) == CL_ID) return MatchWord(start);
  if (IsAsciiDigit(first) || (first == '.' && IsAsciiDigit(start[1]))) {
    return {token::kNumberLiteral, SkipNumber(start)};
  }
  if (first == '"') return {token::kQuotedName, FindClosingQuote(start)};
  if (first == '\'') return {token::kStringLiteral, FindClosingQuote(start)};
  // Nothing is consumed, so the end is found again by each scan until LeaveFile pops the file.
  if (first == '\0') return {token::kEndOfFile, start};
  if (rules_ == Rules::kSql) {
    if (first == '?') return {token::kHostVariable, start + 1};
    if (first == ':' && ClassOf(start[1]) == CL_ALPHA) {
      return {token::kHostVariable, SkipWord(start + 1, CL_DIGIT)};
    }
    // Unlike a slash comment this is one token, its line end included, so the length limit holds
    // for it.
    if (BeginsLineComment(start)) return {token::kLineComment, SkipPast(start, "\n")};
  }
  return MatchOperator(start);
}

Scanner::Match Scanner::MatchWord(const char* start) const {
  const char* const end = SkipWord(start);
  const std::string_view word(start, end);
  if (StartsWith(end, "::")) return {token::kTypeScope, end + 2};
  // Only a parenthesis that directly follows the word is joined to it.
  if (*end == '(' && rules_ == Rules::kSql) {
    if (EqualsIgnoreCase(word, "with")) return {token::kWithParen, end + 1};
    if (EqualsIgnoreCase(word, "index")) return {token::kIndexParen, end + 1};
  }
  return MatchWordPair(word);
}

Scanner::Match Scanner::MatchWordPair(std::string_view first) const {
  const char* const first_end = first.data() + first.size();
  if (!kPairLeads[static_cast<uint8_t>(AsciiToLower(first.front()))]) {
    return {token::kIdentifier, first_end};
  }
  for (const WordPair& pair : kWordPairs) {
    if (!EqualsIgnoreCase(first, pair.first)) continue;
    // In C text the other pairs are ordinary words, and joining them would serve nothing.
    if (rules_ == Rules::kC && pair.token != token::kExecSql) break;
    const char* const second = SkipGap(first_end);
    const char* const end = SkipWord(second);
    // If the gap is too long to see the second word, the pair is assumed. The match is then over
    // the limit, and scan reports it instead of silently taking the first word alone.
    const bool out_of_sight = static_cast<size_t>(end - first.data()) > kMaxTokenLength;
    if (out_of_sight || EqualsIgnoreCase({second, end}, pair.second)) return {pair.token, end};
  }
  return {token::kIdentifier, first_end};
}

Scanner::Match Scanner::MatchOperator(const char* start) const {
  if (kOperatorLeads[static_cast<uint8_t>(*start)]) {
    for (const auto& [text, number] : kOperators) {
      if (StartsWith(start, text)) return {number, start + text.size()};
    }
  }
  const bool printable = *start > ' ' && *start <= '~';
  // A printable character is its own token number, which stays below kFirstKeyword. Any other is
  // taken whole, however many bytes it has.
  return {printable ? *start : token::kOtherCharacter, start + charset_.CharLength(start)};
}

// Relies on the order of CharClass: letters, digits and the other word characters come first, so
// one comparison admits all classes up to last_class.
const char* Scanner::SkipWord(const char* text, CharClass last_class) const {
  while (ClassOf(*text) <= last_class) text += charset_.CharLength(text);
  return text;
}

const char* Scanner::SkipGap(const char* text) const {
  for (;;) {
    if (ClassOf(*text) == CL_WHITE) {
      ++text;
    } else if (StartsWith(text, "/*")) {
      // Starts behind the opener, for the same reason as in ScanSlashComment.
      text = SkipPast(text + 2, "*/");
    } else if (StartsWith(text, "//") || (rules_ == Rules::kSql && BeginsLineComment(text))) {
      text = SkipPast(text, "\n");
    } else {
      return text;
    }
  }
}

const char* Scanner::SkipNumber(const char* text) const {
  if (text[0] == '0' && AsciiToLower(text[1]) == 'x') {
    text += 2;
    while (HexDigitValue(*text) >= 0) ++text;
    return text;
  }
  text = SkipDigits(text);
  if (*text == '.') text = SkipDigits(text + 1);
  if (AsciiToLower(*text) != 'e') return text;
  const char* const exponent = text + (text[1] == '+' || text[1] == '-' ? 2 : 1);
  // An "e" belongs to the number only if digits follow, with or without a sign: "1e+5" is taken
  // whole, but "12ex" ends behind "12".
  return IsAsciiDigit(*exponent) ? SkipDigits(exponent) : text;
}

// Stops at the end of the line or file if there is none.
const char* Scanner::FindClosingQuote(const char* text) const {
  const char quote = *text++;
  const bool sql = rules_ == Rules::kSql;
  for (; *text != '\0' && *text != '\n'; text += charset_.CharLength(text)) {
    if (*text == quote) {
      // In SQL a doubled quote stands for one inside the string. This steps onto the second and
      // the loop passes it, so 'it''s' is a single string.
      if (!sql || text[1] != quote) break;
      ++text;
    } else if (*text == '\\') {
      if (StartsWith(text + 1, "\r\n")) ++text;
      // A backslash before a line end continues the string under both rules; for "\r\n" the line
      // above has moved to the "\r" first. Before other characters it escapes only in C, so '\' is
      // a complete string in SQL. The terminator is never stepped over.
      if (text[1] == '\n' || (!sql && text[1] != '\0')) ++text;
    }
  }
  return text;
}

bool Scanner::BeginsLineComment(const char* text) const {
  return *text == '%' || StartsWith(text, "--");
}

}  // namespace admintool::esqlprep
