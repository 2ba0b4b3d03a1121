/*
 * Runs ExtendedStateParser over short texts of key=value entries joined by semicolons and compares
 * what it then holds or returns with fixed tables. Each table row gets a parser of its own from
 * Parsed, so no row depends on the one before it. The first test edits a text and checks the text,
 * its length and the result of the drops. The second reads strings and hexadecimal numbers back,
 * and the third tries the length limit and values that a later read would split.
 */
#include "sync/local/database/extended_state.h"

#include <gtest/gtest.h>

#include <string>

namespace admintool::sync {
namespace {

// The text goes to SetParseStr as it is, null included, and the parser is returned by value. The
// read tests call a getter on that temporary, which works because the result lands in a variable
// of the caller.
ExtendedStateParser Parsed(const char* text) {
  ExtendedStateParser parser;
  parser.SetParseStr(text);
  return parser;
}

TEST(ExtendedStateParser, DropAndAddKeepTheOtherEntries) {
  struct Case {
    const char* before;
    bool drop_fname;
    bool drop_id;
    const char* add_fname;  // null: nothing added
    const char* after;
    // True if at least one of the requested drops found an entry. With "df=old;x=1;df=older" the
    // drop of di finds nothing, yet the result is true because df was found.
    bool dropped;
  };
  // DropValue takes out every entry of its key together with one separator, and AddStrValue
  // appends at the end. So "df=old;x=1;df=older" shrinks to "x=1" and then grows to "x=1;df=new".
  // The key must match whole: "xdf=a" is left alone.
  const Case cases[] = {
      {"df=a;di=1F", true, false, nullptr, "di=1F", true},
      {"df=a;di=1F", false, true, nullptr, "df=a", true},
      {"di=1F;df=a;x=y", true, false, nullptr, "di=1F;x=y", true},
      {"di=1F", false, false, "name", "di=1F;df=name", false},
      {"", false, false, "name", "df=name", false},
      {nullptr, false, false, "name", "df=name", false},
      {"xdf=a", true, false, nullptr, "xdf=a", false},
      // An empty entry goes too, so that it cannot shadow the entry added after it.
      {"df=;x=1", true, false, "new", "x=1;df=new", true},
      {"df=old;x=1;df=older", true, true, "new", "x=1;df=new", true},
      {"df=a", true, true, nullptr, "", true},
      {"noequals;df=a", true, false, nullptr, "noequals", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before == nullptr ? "(null)" : c.before);
    ExtendedStateParser parser = Parsed(c.before);
    bool dropped = false;
    if (c.drop_fname) dropped |= parser.DropValue(EXTST_DNLD_FNAME);
    if (c.drop_id) dropped |= parser.DropValue(EXTST_DNLD_ID);
    if (c.add_fname != nullptr) {
      EXPECT_TRUE(parser.AddStrValue(EXTST_DNLD_FNAME, c.add_fname));
    }
    EXPECT_STREQ(parser.GetParseStr(), c.after);
    EXPECT_EQ(parser.GetParseStrLen(), std::string(c.after).size());
    EXPECT_EQ(dropped, c.dropped);
  }
}

TEST(ExtendedStateParser, ReadsValues) {
  struct Case {
    const char* text;
    bool has_fname;
    const char* fname;
  };
  // An entry is split at its first "=", so "df=a=b" yields "a=b". An entry without a value counts
  // as missing, and "dff=a" is not taken for df although it begins with the same letters.
  const Case cases[] = {
      {"df=a=b", true, "a=b"},          {"xdf=a", false, ""},      {"df=", false, ""},
      {"di=1;df=f.dat", true, "f.dat"}, {"dff=a;df=b", true, "b"}, {"d=a;f=b", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A failed string read empties the output, unlike a failed number read, which leaves it alone.
    // The old content shows the difference.
    std::string value = "stale";
    EXPECT_EQ(Parsed(c.text).GetStrValue(EXTST_DNLD_FNAME, value), c.has_fname);
    EXPECT_EQ(value, c.fname);
  }

  struct Number {
    const char* text;
    bool ok;
    uint32_t value;
  };
  // Numbers are bare hexadecimal digits in either case: 1F is 1 * 16 + 15 = 31. Eight digits fill
  // 32 bits, and a ninth, as in 100000000, is refused instead of wrapping. Signs, blanks and a 0x
  // prefix are refused too.
  const Number numbers[] = {
      {"di=1F", true, 31},        {"di=1G", false, 0}, {"di=ffffffff", true, 0xFFFFFFFF},
      {"di=100000000", false, 0}, {"di=-1", false, 0}, {"di=0x1", false, 0},
      {"di= 1", false, 0},        {"di=", false, 0},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.text);
    uint32_t value = 7;
    EXPECT_EQ(Parsed(n.text).GetUIntValue(EXTST_DNLD_ID, &value), n.ok);
    EXPECT_EQ(value, n.ok ? n.value : 7u);  // unchanged on failure
  }

  ExtendedStateParser parser;
  ASSERT_TRUE(parser.AddUIntValue(EXTST_DNLD_ID, 0xABCDEF01));
  EXPECT_STREQ(parser.GetParseStr(), "di=ABCDEF01");
}

TEST(ExtendedStateParser, RefusesWhatCannotBeStoredOrReadBack) {
  // 1023 characters at most: key, "=", ";" and the value must fit.
  ExtendedStateParser parser = Parsed("x=1");
  // "x=1" takes 3 characters, the separator and "df=" take 4, so with a limit of 1023 the longest
  // value that fits has 1016. One more character must be refused with the stored text unchanged.
  const std::string fits(ExtendedStateParser::kMaxLen - 3 - 2 - 2, 'v');
  EXPECT_FALSE(parser.AddStrValue(EXTST_DNLD_FNAME, fits + "v"));
  EXPECT_STREQ(parser.GetParseStr(), "x=1");
  ASSERT_TRUE(parser.AddStrValue(EXTST_DNLD_FNAME, fits));
  EXPECT_EQ(parser.GetParseStrLen(), ExtendedStateParser::kMaxLen);

  // A value with ";" would read back as two entries.
  parser.SetParseStr("x=1");
  EXPECT_FALSE(parser.AddStrValue(EXTST_DNLD_FNAME, "a;di=5"));
  // The explicit length 3 keeps the zero byte inside the string; built from the literal alone it
  // would end after "a".
  EXPECT_FALSE(parser.AddStrValue(EXTST_DNLD_FNAME, std::string("a\0b", 3)));
  EXPECT_STREQ(parser.GetParseStr(), "x=1");

  // A stored text that is too long is not ours to cut: it counts as empty.
  const std::string longest = "df=" + std::string(ExtendedStateParser::kMaxLen - 3, 'a');
  parser.SetParseStr(longest.c_str());
  EXPECT_EQ(parser.GetParseStrLen(), ExtendedStateParser::kMaxLen);
  const std::string too_long = longest + "a";
  parser.SetParseStr(too_long.c_str());
  EXPECT_STREQ(parser.GetParseStr(), "");
  std::string value;
  EXPECT_FALSE(parser.GetStrValue(EXTST_DNLD_FNAME, value));
}

}  // namespace
}  // namespace admintool::sync
