/*
 * Turns SQL text into a list of tokens that ends with kEnd, and writes names and strings back in
 * quoted form. Tokenize calls Tokenizer::Next until the end: it skips blanks and comments, lets
 * Scan choose a scanner by the first characters, and then cuts the token's source from the
 * distance moved. Scanners fill in the value themselves where it differs from the source, except
 * for words, which Next folds to lower case. Reading and quoting share CharacterSize, so both
 * agree on where a two-byte character ends.
 */
#include "dbserver/sql/tokenizer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text/ascii.h"
#include "base/text/byte_set.h"

namespace dbserver {
namespace {

using admintool::HexDigitValue;
using admintool::IsAsciiDigit;
using admintool::kUpperHexDigits;
using Kind = Token::Kind;

constexpr auto kReservedWords = std::to_array<std::string_view>({
    "all",     "and",       "any",     "as",         "asc",      "begin",      "between", "by",
    "call",    "case",      "cast",    "check",      "commit",   "constraint", "create",  "cross",
    "current", "default",   "delete",  "desc",       "distinct", "drop",       "else",    "elseif",
    "end",     "endif",     "escape",  "except",     "exists",   "first",      "for",     "foreign",
    "from",    "full",      "grant",   "group",      "having",   "if",         "in",      "inner",
    "insert",  "intersect", "into",    "is",         "join",     "key",        "left",    "like",
    "limit",   "loop",      "natural", "not",        "null",     "on",         "option",  "or",
    "order",   "outer",     "primary", "references", "right",    "rollback",   "select",  "set",
    "some",    "table",     "then",    "to",         "top",      "union",      "unique",  "update",
    "user",    "values",    "verify",  "when",       "where",    "while",      "with",
});
// The table of ranges below needs the words of each letter to stand together, so a new word has to
// go in its sorted place.
static_assert(std::is_sorted(kReservedWords.begin(), kReservedWords.end()));

constexpr size_t kLetters = 26;
static_assert(kReservedWords.size() < UINT8_MAX);
// For each letter a to z, the range of the reserved words that begin with it.
constexpr auto kReservedByFirstLetter = [] {
  // Walking backwards, the first word met for a letter fixes `end`, and each further one lowers
  // `first`. The five words with "a" give {0, 5} and the three with "b" give {5, 8}. A letter
  // without words keeps {0, 0}, an empty range. As `end` is at least 1 once set, 0 can mean that
  // it is not set yet.
  std::array<std::pair<uint8_t, uint8_t>, kLetters> ranges{};
  for (size_t i = kReservedWords.size(); i-- > 0;) {
    auto& [first, end] = ranges[static_cast<size_t>(kReservedWords[i].front() - 'a')];
    if (end == 0) end = static_cast<uint8_t>(i + 1);
    first = static_cast<uint8_t>(i);
  }
  return ranges;
}();

constexpr auto kPairedSymbols = std::to_array<std::string_view>({"<=", ">=", "<>", "!=", "||"});
constexpr std::string_view kSingleSymbols = "()+-*/%,.;=<>&|^~:";
constexpr int kBitsPerHexDigit = 4;
constexpr unsigned char kFirstNonAscii = 0x80;

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }
bool IsLetter(char c) { return admintool::IsAsciiAlpha(c) || c == '_'; }
bool StartsWord(char c) {
  // All bytes of a UTF-8 character beyond ASCII are 0x80 or higher, so such characters stay whole
  // within a word.
  return IsLetter(c) || c == '@' || c == '#' || static_cast<unsigned char>(c) >= kFirstNonAscii;
}

// The bytes that go on a word: those that start one, digits and "$".
constexpr auto kWordBytes = [] {
  admintool::ByteSet bytes("_@#$");
  bytes.AddRange('a', 'z').AddRange('A', 'Z').AddRange('0', '9').AddRange(kFirstNonAscii,
                                                                          UINT8_MAX);
  return bytes;
}();

char HexByte(char high, char low) {
  return static_cast<char>(HexDigitValue(high) << kBitsPerHexDigit | HexDigitValue(low));
}

// No character set has a quote as a second byte, so a stray lead byte cannot swallow one.
size_t CharacterSize(std::string_view text, size_t at, const LeadBytes& lead_bytes) {
  // A lead byte at the end of the text, or before a byte below '0', counts as a character of its
  // own.
  const bool paired = lead_bytes[static_cast<unsigned char>(text[at])] && at + 1 < text.size() &&
                      static_cast<unsigned char>(text[at + 1]) >= '0';
  return paired ? 2 : 1;
}

class Tokenizer {
 public:
  Tokenizer(std::string_view sql, const LeadBytes& lead_bytes)
      : sql_(sql), lead_bytes_(lead_bytes) {}

  // Fills `token`, which is as a Token is made.
  Status Next(Token& token) {
    TRY(SkipBlanksAndComments());
    const size_t start = at_;
    // Peek returns a zero byte past the end, but the text may hold one too. Only the position
    // tells the two apart; at the end the token keeps its kind kEnd.
    if (at_ < sql_.size()) TRY(Scan(token));
    token.source = sql_.substr(start, at_ - start);
    if (token.kind == Kind::kWord) token.value = FoldName(token.source);
    if (token.kind == Kind::kNumber || token.kind == Kind::kSymbol) token.value = token.source;
    return {};
  }

 private:
  char Peek(size_t ahead = 0) const { return at_ + ahead < sql_.size() ? sql_[at_ + ahead] : '\0'; }

  // Looks at characters before it compares texts: every token passes through here.
  Status SkipBlanksAndComments() {
    for (;;) {
      const char c = Peek();
      if (admintool::IsAsciiSpace(c)) {
        ++at_;
      } else if ((c == '-' || c == '/') && Peek(1) == c) {  // "--" or "//"
        at_ = std::min(sql_.find('\n', at_), sql_.size());
      } else if (c == '/' && Peek(1) == '*') {
        const size_t end = sql_.find("*/", at_ + 2);
        if (end == std::string_view::npos) return Fail(Code::kSyntax, "A comment is not closed.");
        at_ = end + 2;
      } else {
        return {};
      }
    }
  }

  Status Scan(Token& token) {
    const char c = Peek();
    if (c == '\'') return ScanQuoted(token, Kind::kString, '\'');
    if (c == '"') return ScanQuoted(token, Kind::kQuotedName, '"');
    if (c == '[') return ScanQuoted(token, Kind::kQuotedName, ']');
    // Several tests have to come before more general ones. N'abc' would otherwise be the word N
    // and a string, 0x1F a number running into a letter, ".5" a dot and a number, and ":name" a
    // colon and a word.
    if ((c == 'N' || c == 'n') && Peek(1) == '\'') {
      ++at_;
      return ScanQuoted(token, Kind::kNationalString, '\'');
    }
    if (c == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) return ScanBinary(token);
    if (IsAsciiDigit(c) || (c == '.' && IsAsciiDigit(Peek(1)))) return ScanNumber(token);
    if (StartsWord(c)) {
      token.kind = Kind::kWord;
      ScanWord();
    } else if (c == '?' || (c == ':' && Peek(1) == '?')) {
      token.kind = Kind::kMarker;
      at_ += c == '?' ? 1 : 2;
    } else if (c == ':' && IsLetter(Peek(1))) {
      token.kind = Kind::kMarker;
      ++at_;
      token.value = ScanWord();
    } else {
      return ScanSymbol(token);
    }
    return {};
  }

  std::string_view ScanWord() {
    const size_t start = at_;
    while (at_ < sql_.size() && kWordBytes.contains(sql_[at_])) {
      // The second byte of a pair is stepped over unseen, since it may be a bracket or a
      // backslash, which would end the word.
      at_ += CharacterSize(sql_, at_, lead_bytes_);
    }
    return sql_.substr(start, at_ - start);
  }

  Status ScanQuoted(Token& token, Kind kind, char quote) {
    token.kind = kind;
    for (++at_; at_ < sql_.size();) {
      if (const size_t plain = PlainRun(quote); plain > 0) {
        token.value.append(sql_.substr(at_, plain));
        at_ += plain;
        continue;
      }
      const char c = Peek();
      if (c == quote) {
        ++at_;
        // A closing quote ends the token unless another follows. Of such a pair the first is
        // skipped here and the second is appended below, so 'it''s' gives it's.
        if (Peek() != quote) return {};
      } else if (c == '\\') {
        // A backslash does not escape a quote: in 'a\' it stands for itself, and the quote after
        // it closes the string.
        token.value += ScanEscape();
        continue;
      } else if (CharacterSize(sql_, at_, lead_bytes_) == 2) {
        // Appends the lead byte here and its partner below, so that a partner that looks like "]"
        // or a backslash has no effect.
        token.value += sql_[at_++];
      }
      token.value += sql_[at_++];
    }
    return Fail(Code::kSyntax, "A string or a quoted name is not closed.");
  }

  // The bytes from here that stand for themselves in a quoted token: none is the quote, a
  // backslash or a lead byte.
  size_t PlainRun(char quote) const {
    size_t end = at_;
    while (end < sql_.size() && sql_[end] != quote && sql_[end] != '\\' &&
           !lead_bytes_[static_cast<unsigned char>(sql_[end])]) {
      ++end;
    }
    return end - at_;
  }

  // A backslash that begins no escape stands for itself.
  char ScanEscape() {
    ++at_;
    const char c = Peek();
    if (c == '\\' || c == 'n') {
      ++at_;
      return c == 'n' ? '\n' : '\\';
    }
    // "\x41" gives the letter A. In "\x4g" only the backslash is taken, and "x4g" follows as
    // ordinary text.
    if ((c != 'x' && c != 'X') || !IsHexDigit(Peek(1)) || !IsHexDigit(Peek(2))) return '\\';
    at_ += 3;
    return HexByte(sql_[at_ - 2], sql_[at_ - 1]);
  }

  Status ScanBinary(Token& token) {
    token.kind = Kind::kBinary;
    at_ += 2;
    size_t digits = 0;
    while (IsHexDigit(Peek(digits))) ++digits;
    // An odd number of digits is filled up with a zero in front: 0x123 becomes the bytes 01 and
    // 23. A bare 0x gives an empty value.
    if (digits % 2 != 0) token.value += HexByte('0', sql_[at_++]);
    for (size_t i = 0; i < digits / 2; ++i, at_ += 2) token.value += HexByte(Peek(), Peek(1));
    return CheckLiteralEnd();
  }

  Status ScanNumber(Token& token) {
    token.kind = Kind::kNumber;
    SkipDigits();
    if (Peek() == '.') {
      ++at_;
      SkipDigits();
    }
    const size_t sign = Peek(1) == '+' || Peek(1) == '-' ? 1 : 0;
    // The "e" belongs to the number only if a digit follows, with or without a sign: "1e5" and
    // "1e-5" are numbers. In "1e" it is left standing, and CheckLiteralEnd rejects it.
    if ((Peek() == 'e' || Peek() == 'E') && IsAsciiDigit(Peek(1 + sign))) {
      at_ += 1 + sign;
      SkipDigits();
    }
    return CheckLiteralEnd();
  }

  void SkipDigits() {
    while (IsAsciiDigit(Peek())) ++at_;
  }

  // Otherwise the rest of a mistyped number would pass for an alias.
  Status CheckLiteralEnd() const {
    return IsLetter(Peek()) ? Fail(Code::kSyntax, "A number runs into the letter '", Peek(), "'.")
                            : Status();
  }

  Status ScanSymbol(Token& token) {
    token.kind = Kind::kSymbol;
    // Pairs are tried first, as "<=" would otherwise come out as "<" and "=".
    if (SeesPairedSymbol()) {
      at_ += 2;
    } else if (kSingleSymbols.find(Peek()) != std::string_view::npos) {
      ++at_;
    } else {
      return Fail(Code::kSyntax, "The character ", QuoteString(sql_.substr(at_, 1)),
                  " has no meaning in SQL.");
    }
    return {};
  }

  // Compares bytes, not texts: every token that is no word passes here.
  bool SeesPairedSymbol() const {
    const char c = Peek();
    const char next = Peek(1);
    return std::ranges::any_of(
        kPairedSymbols, [&](std::string_view pair) { return pair[0] == c && pair[1] == next; });
  }

  std::string_view sql_;
  const LeadBytes& lead_bytes_;
  size_t at_ = 0;
};

std::string Quote(std::string_view text, char quote, const LeadBytes& lead_bytes) {
  std::string quoted(1, quote);
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    const size_t size = CharacterSize(text, at, lead_bytes);
    // Control bytes and lead bytes without a partner are written as escapes, a line feed as \x0A.
    // A lone lead byte left as it is in front of a control byte would, when read again, pair with
    // the backslash of that byte's escape.
    if (byte < ' ' || (lead_bytes[byte] && size == 1)) {
      quoted += {'\\', 'x', kUpperHexDigits[byte / kUpperHexDigits.size()],
                 kUpperHexDigits[byte % kUpperHexDigits.size()]};
    } else {
      // Quotes and backslashes are doubled, which ScanQuoted and ScanEscape undo.
      if (c == quote || c == '\\') quoted += c;
      quoted += text.substr(at, size);
    }
    at += size;
  }
  return quoted + quote;
}

}  // namespace

Result<std::vector<Token>> Tokenize(std::string_view sql, const LeadBytes& lead_bytes) {
  // A batch of statements has a token in every three or four bytes; a long literal, far fewer.
  constexpr size_t kTypicalTokenCount = 32;
  constexpr size_t kBytesPerToken = 3;
  constexpr size_t kMostReserved = size_t{1} << 15;
  Tokenizer tokenizer(sql, lead_bytes);
  std::vector<Token> tokens;
  // A text of 3000 bytes reserves 1000 tokens. The bounds are 32 and 32768; a text with more
  // tokens makes the vector grow.
  tokens.reserve(std::clamp(sql.size() / kBytesPerToken, kTypicalTokenCount, kMostReserved));
  do {
    // The first failure ends the loop and drops the tokens read so far. On success the last token
    // is kEnd, so the list is not empty.
    TRY(tokenizer.Next(tokens.emplace_back()));
  } while (tokens.back().kind != Kind::kEnd);
  return tokens;
}

// Every name that the parser meets is looked up, so only the words with its first letter are
// compared with it.
bool IsReservedWord(std::string_view word) {
  // Words may also start with "_", "@", "#" or a byte beyond ASCII, for which the table of ranges
  // has no entry.
  if (word.empty() || !admintool::IsAsciiLower(word.front())) return false;
  const auto [first, end] = kReservedByFirstLetter[static_cast<size_t>(word.front() - 'a')];
  return std::find(kReservedWords.begin() + first, kReservedWords.begin() + end, word) !=
         kReservedWords.begin() + end;
}

bool NameNeedsQuotes(std::string_view name) {
  // Stricter than the tokenizer, which also takes "@", "#", "$" and bytes beyond ASCII in a plain
  // word. The name is folded first, so that "Order" is found among the reserved words.
  return name.empty() || !IsLetter(name.front()) || IsReservedWord(FoldName(name)) ||
         !std::ranges::all_of(name, [](char c) { return IsLetter(c) || IsAsciiDigit(c); });
}

std::string QuoteName(std::string_view name, const LeadBytes& lead_bytes) {
  return Quote(name, '"', lead_bytes);
}

std::string QuoteString(std::string_view text, const LeadBytes& lead_bytes) {
  return Quote(text, '\'', lead_bytes);
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = admintool::AsciiToLower(c);
  return folded;
}

bool SameName(std::string_view a, std::string_view b) { return admintool::EqualsIgnoreCase(a, b); }

}  // namespace dbserver
