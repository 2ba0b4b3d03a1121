// The tokens of texts that reach every branch of the scanner, and the reserved words.
#include "dbserver/sql/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbserver {
namespace {

using Kind = Token::Kind;
using namespace std::string_view_literals;

// Each token as kind letter, a colon and its value: W word, Q quoted name, S string, N national
// string, D number, B binary, M marker, Y symbol.
std::string Shown(std::string_view sql, const LeadBytes& lead_bytes = {}) {
  const Result<std::vector<Token>> tokens = Tokenize(sql, lead_bytes);
  if (!tokens.ok()) return "error: " + tokens.status().error().message;
  std::string shown;
  for (const Token& token : *tokens) {
    if (token.kind == Kind::kEnd) break;
    static constexpr std::string_view kLetters = "EWQSNDBMY";
    shown.append(shown.empty() ? "" : " ")
        .append(1, kLetters[static_cast<size_t>(token.kind)])
        .append(":")
        .append(token.value);
  }
  return shown;
}

TEST(TokenizerTest, CutsTextIntoTokens) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"SELECT Ab_1$, @x FROM t", "W:select W:ab_1$ Y:, W:@x W:from W:t"},
      {"a<=b>=c<>d!=e||f<g>h=i",
       "W:a Y:<= W:b Y:>= W:c Y:<> W:d Y:!= W:e Y:|| W:f Y:< W:g Y:> "
       "W:h Y:= W:i"},
      {"x|y!", "error: The character '!' has no meaning in SQL."},
      {"< >", "Y:< Y:>"},
      {"? :? :name :", "M: M: M:name Y::"},
      {"'it''s' 'a\\x41\\n\\\\\\q' ''", "S:it's S:aA\n\\\\q S:"},
      {"N'x' \"Q \"\"q\"\"\" [b]", "N:x Q:Q \"q\" Q:b"},
      {"0x0aBc 0x1 1.5e+3 .5 7", "B:\x0a\xbc B:\x01 D:1.5e+3 D:.5 D:7"},
      {"1 -- note\n2 // more\n3 /* and */ 4", "D:1 D:2 D:3 D:4"},
      {"'open", "error: A string or a quoted name is not closed."},
      {"/* open", "error: A comment is not closed."},
      {"12ab", "error: A number runs into the letter 'a'."},
      // A zero byte is text like any other inside quotes.
      {"'a\0b' [c\0d]"sv, "S:a\0b Q:c\0d"sv},
      // Every byte from 0x80 up goes on a word, "$" only after its start.
      {"\xc3\xa9t\xc3\xa9 \xff #t a$1# \x80", "W:\xc3\xa9t\xc3\xa9 W:\xff W:#t W:a$1# W:\x80"},
      {"$x", "error: The character '$' has no meaning in SQL."},
      {"b| a<", "W:b Y:| W:a Y:<"},
  };
  for (const auto& [sql, tokens] : cases) EXPECT_EQ(Shown(sql), tokens) << sql;
}

// With a double-byte character set, a lead byte takes the next byte along unless that is below
// '0': a backslash behind it belongs to the character, a quote never does.
TEST(TokenizerTest, QuotedTextKeepsDoubleByteCharacters) {
  LeadBytes lead_bytes;
  lead_bytes.set(0x81);
  EXPECT_EQ(Shown("'a\x81\\n' '\x81'", lead_bytes), "S:a\x81\\n S:\x81");
  EXPECT_EQ(Shown("'\x81''x'", lead_bytes), "S:\x81'x");
  EXPECT_EQ(Shown("'ab\x81", lead_bytes), "error: A string or a quoted name is not closed.");
  EXPECT_EQ(Shown("'a\x81\\n'"), "S:a\x81\n");  // without: the backslash begins an escape
}

TEST(TokenizerTest, KnowsReservedWords) {
  for (const std::string_view word : {"all", "and", "with", "while", "values", "natural"}) {
    EXPECT_TRUE(IsReservedWord(word)) << word;
  }
  for (const std::string_view word : {"", "a", "al", "alls", "wit", "zz", "value", "AND"}) {
    EXPECT_FALSE(IsReservedWord(word)) << word;
  }
}

}  // namespace
}  // namespace dbserver
