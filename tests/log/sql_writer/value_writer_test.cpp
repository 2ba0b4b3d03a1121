/*
 * Feeds values, raw pieces of text and comment lines to a_log_bytes and compares what Take hands
 * back with literal text. Two writers share one table of values, one that escapes and one that
 * does not, and both live through the whole table, so anything left over from one row would spoil
 * the next. A made-up collation tells the escaping writers how many bytes belong to a character.
 */
#include "log/sql_writer/value_writer.h"

#include <gtest/gtest.h>

namespace admintool {
namespace {

using namespace std::literals;

// Bytes from 0xE0 begin a character of three, and from 0x81 one of two.
class WideStepper final : public CharStepper {
  unsigned nbytes_following(unsigned char lead) const override {
    return lead >= 0xE0 ? 2 : lead >= 0x81 ? 1 : 0;
  }
};
// The writers are given its address, so it has to outlive them.
const WideStepper kWide;

TEST(ValueWriter, WritesEachKindOfValueWithAndWithoutEscapes) {
  struct Case {
    a_log_value value;
    std::string escaped;
    // The default reads the field declared before it, so a row gives a second text only where the
    // two writers differ; the order of the fields must stay.
    std::string plain = escaped;
  };
  // The sv and s suffixes keep the zero byte, at which a conversion from a plain literal would
  // stop. A two-byte character such as 83 41 is kept as it is, but 83 5C is escaped whole, because
  // its second byte is a backslash. The row "after" follows a character that was cut short, to
  // show that no missing byte is carried over.
  const std::vector<Case> cases = {
      {{.data = "-1.5"}, "-1.5"},
      {{.data = "", .needs_quotes = true}, "''"},
      {{.data = "a'\"\\\t\0"sv, .needs_quotes = true}, R"('a''"\\\x09\x00')", "'a''\"\\\t\0'"s},
      {{.data = "a'\"\\", .needs_quotes = true, .identifier = true}, R"("a'""\\")", R"("a'""\")"},
      {{.data = "name", .identifier = true}, "name", "\"name\""},
      {{.data = "", .binary = true}, "''"},
      {{.data = "\x0A\xFF", .bitstr_bitlength = 16, .binary = true}, "0x0AFF"},
      {{.data = "\x0A\xF0", .bitstr_bitlength = 12, .binary = true}, "BIT_SUBSTR(0x0AF0,1,12)"},
      {{.data = "A", .nchar_charset = "UTF-8", .binary = true}, "TO_NCHAR(0x41,'UTF-8')", "0x41"},
      {{.data = "\x83\x41\x83\\", .needs_quotes = true},
       "'\x83\x41\\x83\\x5C'",
       "'\x83\x41\x83\\'"},
      // A byte that only looks like the start of a character must not hide a quote.
      {{.data = "\xE9' or", .needs_quotes = true}, R"('\xE9\x27\x20or')", "'\xE9'' or'"},
      {{.data = "\xE9", .needs_quotes = true}, R"('\xE9')", "'\xE9'"},
      {{.data = "after", .needs_quotes = true}, "'after'"},
  };
  a_log_bytes escaping({.escape_chars = true, .collation = &kWide});
  a_log_bytes plain({.log_nchar_as_binary = true});
  // Each row is copied because the table is const and is_null has to be cleared before the value
  // is written.
  for (Case c : cases) {
    c.value.is_null = false;
    escaping.LB_LogValueString(c.value);
    plain.LB_LogValueString(c.value);
    EXPECT_EQ(escaping.Take(), c.escaped);
    EXPECT_EQ(plain.Take(), c.plain);
  }
}

TEST(ValueWriter, EscapesBothHalvesOfACharacterSplitBetweenPieces) {
  a_log_bytes text({.escape_chars = true, .collation = &kWide});
  // After the first piece two bytes are still due; the second piece brings one and the third
  // begins with the other. The E2 82 AC behind them arrives in one piece and stays unescaped.
  for (const char* piece : {"a\xE2", "\x82", "\xAC\xE2\x82\xAC"}) text.LB_LogBuffer(piece, false);
  EXPECT_EQ(text.Take(), "a\\xE2\\x82\\xAC\xE2\x82\xAC");
}

TEST(ValueWriter, EveryLineOfACommentStaysOne) {
  a_log_bytes text({});
  // Each of \n, \r\n and a lone \r counts as one line end and gets its -- behind it. The line " --
  // d" is already a comment and gets none, while the empty rest after the last line end does.
  text.PutCommentText("a\ngo\r\nb\rc\n -- d\n");
  EXPECT_EQ(text.Take(), "a\n--go\r\n--b\r--c\n -- d\n--");
}

}  // namespace
}  // namespace admintool
