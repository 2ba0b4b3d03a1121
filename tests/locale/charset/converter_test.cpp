/*
 * Runs CharsetConverter over pairs of character sets and compares the text, the result and the
 * flags for the kinds of trouble it met. Tables of cases go through Check, which converts each
 * input in one go and then has ExpectSameHoweverCut repeat it in pieces, so that state carried
 * from one call to the next is tested as well. Locale can draw on ICU, while LocaleWithoutIcu()
 * leaves the converter to its own means. The flags in stop_at() decide whether a bad character is
 * replaced or ends the conversion.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>

#include "fixtures.h"
#include "locale/charset/unicode/utf8.h"
#include "support/conversion_pieces.h"

namespace admintool::test {
namespace {

using namespace std::string_literals;

constexpr uint32_t kIllegal = CharsetConversionFlags::illegal_character;
constexpr uint32_t kUnmappable = CharsetConversionFlags::unmappable_character;
constexpr uint32_t kTruncated = CharsetConversionFlags::truncated_character;

// encountered holds the flags expected afterwards, stop_at those that end the conversion. The
// defaults describe text that converts without trouble.
struct Case {
  const char* src;
  std::string input;
  const char* dest;
  std::string output;
  uint32_t encountered = 0;
  uint32_t stop_at = 0;
  ORV_CONV_RET result = ORV_CONV_OK;
};

// Cuts the input and the output at every position, and both into small pieces.
void ExpectSameHoweverCut(CharsetConverter& converter, std::string_view input,
                          const Converted& expected) {
  // Taken before the first repetition, because each further conversion replaces the converter's
  // flags.
  const CharsetConversionFlags flags = converter.encountered();
  const auto same = [&](Cuts in, Cuts out) {
    return ConvertInPieces(converter, input, in, out) == expected &&
           (expected.result != ORV_CONV_OK || converter.encountered() == flags);
  };
  for (size_t cut = 0; cut <= input.size(); ++cut) ASSERT_TRUE(same({cut}, {})) << cut;
  for (size_t cut = 0; cut <= expected.text.size(); ++cut) ASSERT_TRUE(same({}, {cut})) << cut;
  for (size_t in = 1; in <= 3; ++in) {
    for (size_t out = 1; out <= 9; ++out) ASSERT_TRUE(same({in, in}, {out, out})) << in << out;
  }
}

void Check(const UTLocale& locale, std::initializer_list<Case> cases) {
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.input) + " from " + test.src + " to " + test.dest);
    CharsetConverter converter(&locale, Charset(test.dest), Charset(test.src));
    // Has to be set before converting; the repetitions in pieces then run under the same setting.
    converter.stop_at() = test.stop_at;
    std::string output;
    EXPECT_EQ(converter.Convert(output, test.input), test.result);
    EXPECT_EQ(output, test.output);
    EXPECT_EQ(converter.encountered().word(), test.encountered);
    ExpectSameHoweverCut(converter, test.input, {test.output, test.result});
  }
}

TEST(Converter, UnicodeFormsNeedNoIcu) {
  // CESU-8 writes U+10000 as two surrogates of three bytes each and knows no four-byte form, so F0
  // 90 is read there as two characters, U+00F0 and U+0090. An odd byte at the end of UTF-16
  // becomes U+FFFD and counts as truncated.
  Check(LocaleWithoutIcu(),
        {
            {"UTF-8", "aé€😀", "UTF-16", Utf16(u"aé€😀")},
            {"UTF-16", Utf16(u"aé€😀\uFFFF"), "UTF-8", "aé€😀\uFFFF"},
            {"UTF-8", "\U00010000", "CESU-8", "\xED\xA0\x80\xED\xB0\x80"},
            {"CESU-8", "\xED\xA0\x80\xED\xB0\x80", "UTF-8", "\U00010000"},
            {"CESU-8", "\xF0\x90", "UTF-16", Utf16(u"\xF0\x90")},
            {"UTF-8", "é😀", "UTF-16BE", "\0\xE9\xD8\x3D\xDE\0"s},
            {"UTF-16BE", "\x20\xAC\x20", "UTF-16", Utf16(u"€\uFFFD"), kTruncated},
            {"UTF-16", "\xAC\x20\x20", "UTF-16BE", "\x20\xAC\xFF\xFD", kTruncated},
            {"cp1252", "\x80", "UTF-8", "€"},
            {"US-ASCII", "\x80", "UTF-16", Utf16(u"\uFFFD")},
        });
}

TEST(Converter, Utf8IsReadLeniently) {
  // A surrogate passes through, and stray bytes such as 80 and F5 stand for themselves. Overlong
  // forms are decoded: E0 81 81 gives 1 * 64 + 1, which is 'A'. The second byte is not checked
  // either: C3 and ')' give 3 * 64 + 0x29 = 0xE9, which is é.
  Check(Locale, {
                    {"UTF-8", "\xED\xA0\x80", "UTF-16", Utf16(u"\xD800")},
                    {"UTF-8", "\x80\xF5\xC0\x80\xC1", "UTF-16", Utf16(u"\x80\xF5\0\x80\1"s)},
                    {"UTF-8", "\xE0\x81\x81\xC3)", "UTF-16", Utf16(u"Aé")},
                });
}

TEST(Converter, BadCharactersAreReplacedOrStopAfterTheGoodText) {
  // F4 90 80 80 would be U+110000, one past the last code point. It is replaced as a single
  // character.
  const std::string beyond = "ab\xF4\x90\x80\x80z";
  // The low surrogate at the end is illegal at once. A high surrogate at the end, as in a case
  // below, is truncated instead, since its other half could still have followed.
  const std::string lone = Utf16(u"ab\xD800z\xDC00");
  Check(
      Locale,
      {
          {"UTF-8", beyond, "UTF-16", Utf16(u"ab\uFFFDz"), kIllegal},
          {"UTF-8", beyond, "UTF-16", Utf16(u"ab"), kIllegal, kIllegal, ORV_CONV_ILLEGAL_CHARACTER},
          {"UTF-8", beyond, "cp850", "ab", kIllegal, kIllegal, ORV_CONV_ILLEGAL_CHARACTER},
          {"UTF-16", lone, "UTF-8", "ab\uFFFDz\uFFFD", kIllegal, kUnmappable},
          {"UTF-16", lone, "UTF-8", "ab", kIllegal, kIllegal, ORV_CONV_ILLEGAL_CHARACTER},
          {"UTF-16", Utf16(u"a\xD83D"), "UTF-8", "a\uFFFD", kTruncated},
          {"UTF-8", "a\xC3", "UTF-16", Utf16(u"a\uFFFD"), kTruncated},
          {"UTF-8", "\xC3", "UTF-16", "", kTruncated, kTruncated, ORV_CONV_TRUNCATED_CHARACTER},
          {"UTF-8", "a\xE2\x82", "CESU-8", "a", kTruncated, kTruncated,
           ORV_CONV_TRUNCATED_CHARACTER},
      });
}

TEST(Converter, IcuCodecs) {
  // A character the destination lacks sets both flags when conversion goes on. If unmappable
  // characters are to stop it, that flag alone is set. A stop for illegal ones ends it as well,
  // yet the result still says unmappable.
  constexpr uint32_t kBoth = kIllegal | kUnmappable;
  // Each destination has its own substitute: two bytes FC in Shift_JIS, '?' in cp1256, 1A in
  // cp1252 and 7F in cp850.
  Check(
      Locale,
      {
          {"Shift_JIS", "A\x82\xA0", "EUC-JP", "A\xA4\xA2"},
          {"UTF-8", "😀", "GB18030", "\x94\x39\xFC\x36"},
          {"UTF-8", "a😀b", "Shift_JIS",
           "a\xFC\xFC"
           "b",
           kBoth},
          {"UTF-8", "a\u00ADあ", "cp1256", "a\xAD?", kBoth},
          {"UTF-8", "a\u00ADb", "US-ASCII",
           "a\x1A"
           "b",
           kBoth},
          {"UTF-8", "Ａ", "cp1252", "A"},  // a fallback mapping
          {"UTF-8", "aあb", "cp1252", "a", kUnmappable, kUnmappable, ORV_CONV_UNMAPPABLE_CHARACTER},
          {"UTF-8", "aあb", "cp1252", "a", kBoth, kIllegal, ORV_CONV_UNMAPPABLE_CHARACTER},
          {"UTF-16", Utf16(u"é\xD800z😀é\0z"s), "cp1252", "\xE9\x1Az\x1A\xE9\0z"s, kBoth},
          {"EUC-KR", "a\xFFz", "UTF-8", "a", kIllegal, kIllegal, ORV_CONV_ILLEGAL_CHARACTER},
          {"GBK", "a\x81", "UTF-8", "a\uFFFD", kIllegal | kTruncated},
          {"GBK", "a\x81", "UTF-8", "a", kTruncated, kTruncated, ORV_CONV_TRUNCATED_CHARACTER},
          {"cp1252", "\xE9\x80", "cp850", "\x82\x7F"},  // through a table, which reports nothing
          // ICU's table of this set swaps these three controls; a surrogate without its pair must
          // not hand the character after it to ICU.
          {"UTF-16", Utf16(u"\xD800\x1A\xD800\x1C\xD800\x7F"), "cp850", "\x7F\x1A\x7F\x1C\x7F\x7F",
           kIllegal},
          {"UTF-16", Utf16(u"a\xD800\x1A"), "cp850", "a", kIllegal, kIllegal,
           ORV_CONV_ILLEGAL_CHARACTER},
      });
}

TEST(Converter, WithoutIcuTheLastResortKeepsAscii) {
  const std::string lone = Utf16(u"a\xD800z😀");
  // The length of a multibyte character is still recognised, so 82 A0 gives one U+FFFD and the
  // four bytes from 8E on count as one character. Letters beyond ASCII are lost even where the
  // destination has them: é becomes 1A in cp1252.
  Check(LocaleWithoutIcu(),
        {
            {"Shift_JIS", "A\x82\xA0", "UTF-16", Utf16(u"A\uFFFD"), kUnmappable},
            {"Shift_JIS", "A\x82", "UTF-8", "A\uFFFD", kTruncated},
            {"EUC-TW", "A\x8E\xA2\xA1\xA1z", "UTF-8", "A", kUnmappable, kUnmappable,
             ORV_CONV_UNMAPPABLE_CHARACTER},
            {"UTF-16", Utf16(u"aé"), "cp1252", "a\x1A", kUnmappable},
            {"UTF-16", Utf16(u"aé"), "Shift_JIS", "a\xFC\xFC", kUnmappable},
            {"UTF-16", lone, "GBK", "a?z?", kIllegal | kUnmappable},
            {"UTF-16", lone, "GBK", "a", kIllegal, kIllegal, ORV_CONV_ILLEGAL_CHARACTER},
            {"UTF-16", Utf16(u"a\xD800"), "GBK", "a?", kTruncated},
            {"cp1252", "a\xE9", "cp850", "a\x7F", kUnmappable},
        });

  CharsetConverter converter(&LocaleWithoutIcu());
  for (const CharsetInfo& charset : AllCharsets()) {
    // Relies on the order of the ids: the Unicode forms come last, from kUtf8 on.
    const bool unicode = charset.id() >= CharsetId::kUtf8;
    // Single-byte sets can be read without ICU but not written, so the two directions differ.
    EXPECT_EQ(converter.SetEncodings(UTLocale::UTF8(), &charset), unicode || !charset.is_mbcs());
    EXPECT_EQ(converter.SetEncodings(&charset, UTLocale::UTF8()), unicode);
  }
}

TEST(Converter, EveryCharsetGivesTheSameBytesHoweverItIsCut) {
  // Ê with a combining macron is one code in Big5-HKSCS, so a codec may have to hold back the
  // first character until it has seen the second. The four bytes before the z lie beyond Unicode.
  const std::string text = "aé€Ωжשก あ漢字乂한ｱ Ê\u0304\U00020021😀\xF4\x90\x80\x80z";
  // as_const gives both pointers the same type, which the list needs.
  for (const UTLocale* locale : {&std::as_const(Locale), &LocaleWithoutIcu()}) {
    for (const CharsetInfo& charset : AllCharsets()) {
      SCOPED_TRACE(charset.orv_label());
      std::string encoded, decoded;
      CharsetConverter converter(locale, &charset, UTLocale::UTF8());
      ASSERT_EQ(converter.Convert(encoded, text), ORV_CONV_OK);
      // Callers can size a buffer by this bound, so no set may exceed it.
      EXPECT_LE(encoded.size(), converter.conv().max_dest_size(text.size()));
      // The expected text is the converter's own output in one go: this test is about cuts, not
      // about the right mapping.
      ExpectSameHoweverCut(converter, text, {encoded, ORV_CONV_OK});

      encoded += "\xFF\x8E\xA2";  // bad or cut off in most sets
      converter.SetEncodings(UTLocale::UTF8(), &charset);
      ASSERT_EQ(converter.Convert(decoded, encoded), ORV_CONV_OK);
      ExpectSameHoweverCut(converter, encoded, {decoded, ORV_CONV_OK});
    }
  }
}

// Each byte of a single-byte set that has a character of its own, and each ASCII byte, comes back
// as itself: alone, all in a row, and behind a character that the set lacks. A character that two
// bytes share comes back as one of them.
TEST(Converter, EverySingleByteSetGivesBackEachByte) {
  for (const CharsetInfo& charset : AllCharsets()) {
    if (charset.is_mbcs()) continue;
    SCOPED_TRACE(charset.orv_label());
    CharsetConverter to_utf16(&Locale, UTLocale::UTF16LE(), &charset);
    CharsetConverter from_utf16(&Locale, &charset, UTLocale::UTF16LE());
    std::map<std::string, std::string> bytes_of;  // by character
    for (int value = 0; value < 256; ++value) {
      std::string character;
      to_utf16.Convert(character, std::string(1, static_cast<char>(value)));
      // A byte without a character reads as U+FFFD and is left out. Bytes that share a character
      // are collected in rising order, so the first one is the lowest.
      if (character != Utf16(u"\uFFFD")) bytes_of[character] += static_cast<char>(value);
    }
    std::string characters, expected, back, again;
    for (const auto& [character, bytes] : bytes_of) {
      EXPECT_EQ(from_utf16.Convert(back, character), ORV_CONV_OK);
      to_utf16.Convert(again, back);
      EXPECT_EQ(again, character) << testing::PrintToString(bytes);
      std::string after_lone;
      from_utf16.Convert(after_lone, Utf16(u"\xD800") + character);
      // The lone surrogate turns into a substitute of one byte, which substr(1) drops. The
      // character behind it must come out as it does alone.
      EXPECT_EQ(after_lone.substr(1), back) << testing::PrintToString(bytes);
      // If one of the sharing bytes is ASCII, it stands first and must be the one that comes back.
      if (bytes.size() == 1 || static_cast<uint8_t>(bytes[0]) < 0x80) {
        EXPECT_EQ(back, bytes.substr(0, 1));
      }
      characters += character;
      expected += back;
    }
    EXPECT_EQ(from_utf16.Convert(back, characters), ORV_CONV_OK);
    EXPECT_EQ(back, expected);
    // U+4E00 is an ideograph, which no single-byte set holds.
    const std::string mixed = Utf16(u"\u4E00") + characters + Utf16(u"\xD800!") + characters;
    const ORV_CONV_RET result = from_utf16.Convert(back, mixed);
    // Taken from the output because it differs from set to set; the comparison then demands the
    // same byte for the surrogate.
    const std::string substitute = back.substr(0, 1);
    EXPECT_EQ(back, substitute + expected + substitute + "!" + expected);
    ExpectSameHoweverCut(from_utf16, mixed, {back, result});
  }
}

TEST(Converter, AfterAStopAResetConverterWritesWhatAFreshOneWrites) {
  // Latin letters that East Asian sets lack, where ICU may pick a one-byte substitute, then a lone
  // surrogate and a character that no set holds.
  const std::string stops = Utf16(u"\u00FB\u00B8\u0101");
  // The literal is split because the hex escape would otherwise take in the letter b as another
  // digit.
  const std::string bad = Utf16(
      u"a\xDCF1"
      u"b\U000E0100c\u00FB");
  for (const CharsetInfo& charset : AllCharsets()) {
    SCOPED_TRACE(charset.orv_label());
    CharsetConverter fresh(&Locale, &charset, UTLocale::UTF16LE());
    std::string expected;
    const ORV_CONV_RET result = fresh.Convert(expected, bad);

    CharsetConverter reused(&Locale, &charset, UTLocale::UTF16LE());
    // With every flag set, each of the letters that the set lacks ends its conversion early, which
    // is the state the reused converter has to shed.
    reused.stop_at() = CharsetConversionFlags::kAll;
    for (size_t at = 0; at < stops.size(); at += sizeof(char16_t)) {
      std::string ignored;
      reused.Convert(ignored, stops.substr(at, sizeof(char16_t)));
    }
    // The setting outlasts a conversion, and left in place it would stop this one at the first bad
    // character.
    reused.stop_at() = 0;
    std::string output;
    EXPECT_EQ(reused.Convert(output, bad), result);
    EXPECT_EQ(output, expected);
  }
}

TEST(Converter, APairThatStraddlesAnInnerBufferStaysWhole) {
  // With 255 units in front, the halves of the pair are units 255 and 256, on either side of a
  // multiple of 256. The other lengths put the pair just before or behind such a border, or across
  // it.
  for (size_t padding : {254, 255, 256, 510, 511, 512, 1023}) {
    const std::string start(padding, 'x');
    const std::u16string wide_start(padding, 'x');
    Check(Locale, {{"CESU-8", start + "\xED\xA0\xBD\xED\xB8\x80", "UTF-8", start + "😀"},
                   {"UTF-16", Utf16(wide_start + u"😀"), "GB18030", start + "\x94\x39\xFC\x36"}});
  }
}

TEST(Converter, ARunOfAsciiEndsAtEveryKindOfOtherCharacter) {
  // U+0141 and U+8041 have the low byte of 'A', so a test for ASCII that looked at the low byte
  // alone would take them for part of the run. U+0080 is the first character past ASCII.
  const std::pair<std::string, std::u16string> others[] = {
      {"\u0080", u"\u0080"}, {"\u0141", u"\u0141"}, {"\u8041", u"\u8041"}, {"😀", u"😀"}};
  for (const auto& [narrow, wide] : others) {
    // The lengths lie around 8 and 16, where code that takes several characters at a time would
    // end a block.
    for (size_t run : {1, 7, 8, 15, 16, 17}) {
      const std::string text = std::string(run, 'a') + narrow + std::string(20, 'z');
      const std::string units = Utf16(std::u16string(run, 'a') + wide + std::u16string(20, 'z'));
      Check(Locale, {{"UTF-8", text, "UTF-16", units}, {"UTF-16", units, "UTF-8", text}});
    }
  }
}

TEST(Converter, AResultIsOverrunExactlyWhenSomethingDidNotFit) {
  const Case cases[] = {
      {"UTF-8", "abcdefgh😀", "UTF-16", Utf16(u"abcdefgh😀")},
      {"UTF-8", "abcdefgh😀", "GB18030", "abcdefgh\x94\x39\xFC\x36"},
      {"GB18030", "abcdefgh\x94\x39\xFC\x36", "UTF-16", Utf16(u"abcdefgh😀")},
      {"GBK", "abcdefgh\x81", "UTF-16", Utf16(u"abcdefgh\uFFFD")},
      {"cp1252", "\xE9\xE9", "cp850", "\x82\x82"},
      {"UTF-8", "é", "UTF-8", "é"},
  };
  for (const Case& test : cases) {
    CharsetConverter converter(&Locale, Charset(test.dest), Charset(test.src));
    for (size_t room = 0; room <= test.output.size(); ++room) {
      // Has exactly the room that is announced, so the converter may not write even one byte more.
      std::vector<char> buffer(room);
      size_t written;
      EXPECT_EQ(
          converter.Convert(buffer.data(), room, &written, test.input.data(), test.input.size()),
          room < test.output.size() ? ORV_CONV_DST_BUFFER_OVERRUN : ORV_CONV_OK);
      // What fits is written to the last byte, even if that cuts a character in two.
      EXPECT_EQ(std::string(buffer.data(), written), test.output.substr(0, room));
    }
  }
}

TEST(Converter, PositionsAfterAStop) {
  const struct {
    const char* src;
    // The whole input is passed as final, so a character cut off at its end counts as truncated
    // instead of being awaited.
    std::string input;
    const char* dest;
    size_t unread;
  } cases[] = {
      {"UTF-8", "a\xF4\x90\x80\x80z", "UTF-16", 1},  // after the character
      {"UTF-16", Utf16(u"a\xD800z"), "UTF-8", 4},    // at it
      {"UTF-8", "a\xE2\x82", "UTF-16", 2},           // at it
      {"Shift_JIS", "a\x82\xA0z", "UTF-16", 1},      // after it
      {"UTF-16", Utf16(u"a😀z"), "Shift_JIS", 2},     // after it
  };
  for (const auto& [src, text, dest, unread] : cases) {
    CharsetConverter converter(&LocaleWithoutIcu(), Charset(dest), Charset(src));
    converter.stop_at() = CharsetConversionFlags::kAll;
    std::array<uint8_t, 32> buffer;
    MutableByteView room(buffer);
    ByteView input = AsBytes(text);
    PivotBuffer pivot;
    EXPECT_TRUE(ConversionStopped(converter.ContinueConvert(pivot, room, input, true)));
    // ContinueConvert moves input forward past what it has read, so its size is what is left. A
    // lone surrogate stays unread: D800 and z make 4 bytes.
    EXPECT_EQ(input.size(), unread) << src << " to " << dest;
  }
}

TEST(Converter, TerminatorHasTheDestinationsCharacterSize) {
  const struct {
    const char* dest;
    const char* input;
    // In UTF-16 the terminator takes two bytes. Of five bytes, "a" and the terminator use four;
    // "b" does not fit and the last byte stays untouched. One byte cannot even hold the
    // terminator, so nothing is written. The count in written leaves the terminator out.
    std::string buffer;  // '.' where nothing is written
    size_t written;
    ORV_CONV_RET result;
  } cases[] = {
      {"UTF-16", "", "\0\0"s, 0, ORV_CONV_OK},
      {"UTF-16", "", ".", 0, ORV_CONV_DST_BUFFER_OVERRUN},
      {"UTF-16", "ab", "a\0\0\0."s, 2, ORV_CONV_DST_BUFFER_OVERRUN},
      {"cp1252", "é", "\xE9\0."s, 1, ORV_CONV_OK},
      {"cp1252", "abc", "ab\0"s, 2, ORV_CONV_DST_BUFFER_OVERRUN},
  };
  for (const auto& test : cases) {
    CharsetConverter converter(&Locale, Charset(test.dest), UTLocale::UTF8());
    std::string buffer(test.buffer.size(), '.');
    size_t written;
    EXPECT_EQ(converter.ConvertNullTerm(buffer.data(), buffer.size(), &written, test.input),
              test.result);
    EXPECT_EQ(buffer, test.buffer);
    EXPECT_EQ(written, test.written);
  }
}

TEST(Converter, ChangingAndClosing) {
  CharsetConverter converter(&Locale, nullptr, Charset("GBK"));
  // Without a destination the converter is an unsupported identity, and it names ASCII as its
  // source although GBK was passed.
  EXPECT_TRUE(converter.is_identity() && !converter.is_supported());
  EXPECT_EQ(converter.SrcCharset(), UTLocale::AsciiCharset());

  ASSERT_TRUE(converter.SetEncodings(UTLocale::UTF8(), Charset("GBK")));
  EXPECT_TRUE(converter.support_reporting() && !converter.is_identity());
  converter.stop_at().set(kIllegal);
  ASSERT_TRUE(converter.SetEncodings(UTLocale::UTF8(), Charset("GBK")));
  // Setting the encodings again keeps the stop flags.
  EXPECT_TRUE(converter.stop_at().test(kIllegal));

  converter.close();
  // Closing twice is allowed. A closed converter fails every conversion until SetEncodings opens
  // it again.
  converter.close();
  std::string text;
  EXPECT_FALSE(converter.is_supported());
  EXPECT_EQ(converter.Convert(text, "a"), ORV_CONV_FATAL_ERROR);
  ASSERT_TRUE(converter.SetEncodings(UTLocale::UTF8(), Charset("GBK")));
  EXPECT_EQ(converter.Convert(text, "\xD6\xD0"), ORV_CONV_OK);
  EXPECT_EQ(text, "中");

  ASSERT_TRUE(converter.SetEncodings(UTLocale::UTF8(), Charset("cp1252")));
  // A single-byte source does not support reporting, unlike GBK above, so the answer has to change
  // with the encodings.
  EXPECT_FALSE(converter.support_reporting());
}

TEST(Utf8, SingleCharacters) {
  // The values lie on both sides of each point where the encoded length changes. 0x110000 is out
  // of range and yields no bytes, and decoding no bytes gives length 0 and character 0.
  const std::pair<char32_t, std::string_view> cases[] = {
      {0x7F, "\x7F"},     {0x80, "\u0080"},        {0x7FF, "\u07FF"},        {0x800, "\u0800"},
      {0xFFFF, "\uFFFF"}, {0x10000, "\U00010000"}, {0x10FFFF, "\U0010FFFF"}, {0x110000, ""},
  };
  for (const auto& [character, text] : cases) {
    std::array<uint8_t, 4> bytes;
    EXPECT_EQ(AsText(std::span(bytes).first(utf8_encode(bytes, character))), text);
    char32_t decoded;
    EXPECT_EQ(utf8_decode(AsBytes(text), decoded), text.size());
    EXPECT_EQ(decoded, text.empty() ? 0 : character);
  }
  std::array<uint8_t, 2> start;
  // The return value is the length needed, 3, though only the two bytes that fit are written.
  EXPECT_EQ(utf8_encode(start, U'€'), 3u);
  EXPECT_EQ(AsText(start), "\xE2\x82");
  // Starts at 1 so that the 0 below shows the decoder wrote it. An unfinished character uses up
  // both bytes and decodes to 0.
  char32_t decoded = 1;
  EXPECT_EQ(utf8_decode(start, decoded), 2u);
  EXPECT_EQ(decoded, 0u);
}

}  // namespace
}  // namespace admintool::test
