#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/streams/memory_streams.h"
#include "base/text/literal.h"
#include "base/text/search.h"
#include "support/trickle_stream.h"

namespace admintool {
namespace {

// A double-byte character set whose trail bytes may look like ASCII.
class DoubleByte final : public CharStepper {
 public:
  unsigned nbytes_following(unsigned char lead) const override { return lead == 0x81 ? 1 : 0; }
};
constexpr DoubleByte kDoubleByte;

class TripleByte final : public CharStepper {
 public:
  unsigned nbytes_following(unsigned char lead) const override { return lead == 0x8F ? 2 : 0; }
};

// Shows where each piece of output ends.
struct Pieces {
  void operator()(std::string_view piece) { (text += piece) += '|'; }
  std::string text;
};

std::string Literal(std::string_view text, const uint8_t* attributes = nullptr) {
  std::string literal;
  print_ascii_string(
      text, "'", '\\', false, true, [&](std::string_view piece) { literal += piece; }, attributes);
  return literal;
}

TEST(Search, MatchesWholeCharactersOnly) {
  const std::string_view source = "\x81z\x81y Zoo";
  EXPECT_EQ(stristr(source, "z", kDoubleByte), &source[5]);
  EXPECT_EQ(stristr(source, "\x81y", kDoubleByte), &source[2]);
  EXPECT_EQ(stristr(source, "", kDoubleByte), &source[0]);
  EXPECT_EQ(stristr(source.substr(0, 7), "zoo", kDoubleByte), nullptr);
  EXPECT_EQ(stristr(source, {}, kDoubleByte), nullptr);
}

TEST(Search, ACutKeepsWholeCharacters) {
  EXPECT_EQ(kDoubleByte.WholeCharsWithin("a\x81zb", 2), 1U);
  EXPECT_EQ(kDoubleByte.WholeCharsWithin("a\x81zb", 3), 3U);
  EXPECT_EQ(kDoubleByte.WholeCharsWithin("a\x81zb", 9), 4U);
  EXPECT_EQ(kDoubleByte.WholeCharsWithin("\x81z", 1), 0U);
}

TEST(Search, AStreamDeliversWholeCharacters) {
  UTBufIStream stream("a\x81z\x81");
  std::array<uint8_t, 4> character;
  for (const size_t length : {1, 2, 1, 0})
    EXPECT_EQ(stream.do_get_mbcs(kDoubleByte, character), length);

  // A source that gives one byte at a time has not ended inside a character.
  test::TrickleIStream trickle("\x8F\xA1\xA2z", 1);
  for (const size_t length : {3, 1, 0})
    EXPECT_EQ(trickle.do_get_mbcs(TripleByte(), character), length);
}

TEST(Literal, ArrivesInRunsAndEscapes) {
  Pieces ascii, long_quote, no_quote, hex;
  print_ascii_string("a'b\nc\\", "'", '\\', true, true, ascii);
  EXPECT_EQ(ascii.text, R"('|a|''|b|\x0A|c|\\|'|)");
  print_ascii_string("a'b", "''", '\\', true, true, long_quote);
  EXPECT_EQ(long_quote.text, "''|a'b|''|");
  print_ascii_string("a'b", "", '\\', true, true, no_quote);
  EXPECT_EQ(no_quote.text, "a'b|");
  print_binary_string("\x01\xAB", hex);
  print_hex_string("\xFE", "\"", '%', true, hex);
  EXPECT_EQ(hex.text, R"(01AB|"|%xFE|"|)");
}

TEST(Literal, ALeadByteCannotHideAQuote) {
  SetOsCharStepper(&kDoubleByte);
  EXPECT_EQ(Literal("\x81\\"), "\x81\\");
  EXPECT_EQ(Literal("\x81' OR 1"), R"(\x81'' OR 1)");
  EXPECT_EQ(Literal("\x81\nz\x81"), R"(\x81\x0Az\x81)");
  SetOsCharStepper(nullptr);
}

TEST(Literal, AGivenCharacterSetProtectsItsLongCharacters) {
  std::array<uint8_t, 256> attributes{};
  attributes[0xC3] = 0x20 | 1;
  attributes[0xE2] = 0x20 | 2;
  EXPECT_EQ(Literal("\xC3\\", attributes.data()), "\xC3\\\\");
  EXPECT_EQ(Literal("\xE2\x82\xAC", attributes.data()), "\xE2\x82\xAC");
  EXPECT_EQ(Literal("\xE2z'!", attributes.data()), R"(\xE2\x7A\x27!)");
  EXPECT_EQ(Literal("\xE2'", attributes.data()), R"(\xE2'')");
}

}  // namespace
}  // namespace admintool
