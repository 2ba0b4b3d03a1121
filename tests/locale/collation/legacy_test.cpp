#include <gmock/gmock.h>

#include "base/streams/zip_streams.h"
#include "collation_fixtures.h"
#include "locale/collation/custom_collation.h"
#include "locale/collation/legacy_orders.h"
#include "locale/collation/mbcs_character.h"
#include "support/temp_dir.h"

namespace admintool::test {
namespace {

using testing::ElementsAre;

// In Shift-JIS, each of these has an ASCII letter for its second byte.
const std::string kKana1 = "\x83\x41";
const std::string kKana2 = "\x83\x61";

TEST(LegacyOrders, HoldEveryLegacyCollationButCInTableOrder) {
  UTBufIStream compressed(compressed_legacy_collations());
  std::string entries;
  StringOStream output(entries);
  UTZipDecompressIStream(compressed, UTZipAlgorithm::DECOMPRESS_ZIP).safe_append_to(output);
  EXPECT_EQ(entries.size(), 88905U);

  ByteReader reader(AsBytes(entries));
  for (const CollationInfo& info : AllCollations().subspan(2)) {
    const std::string_view label = info.orv_collation_label();
    ASSERT_EQ(reader.ReadText(reader.Read<uint8_t>()), label);
    reader.Skip(sizeof(a_packed_collation_order));

    a_packed_collation_order order;
    ASSERT_TRUE(info.get_packed_legacy_collation(&order));
    EXPECT_TRUE(
        std::ranges::equal(order.flags, info.required_charset()->get_packed_collation()->flags));
    EXPECT_TRUE(NamedCollation(std::string(label))->case_translation_preserves_sort_order())
        << label;
    EXPECT_EQ(order.sensitive[0], 0) << label;
  }
  EXPECT_EQ(reader.ReadText(reader.Read<uint8_t>()), "10xLegacyNCHAR");
}

TEST(LegacyOrders, LookupIgnoresCaseAndLeavesTheResultAloneOnFailure) {
  a_packed_collation_order order;
  ASSERT_TRUE(CollationInfo::get_packed_legacy_collation("1252latin1", &order));
  for (size_t byte = 0; byte < kByteValues; ++byte) {
    if (order.toupper[byte] == byte) continue;
    EXPECT_EQ(order.sensitive[byte] + 1, order.sensitive[order.toupper[byte]]) << byte;
  }
  const a_packed_collation_order before = order;
  EXPECT_FALSE(CollationInfo::get_packed_legacy_collation("C", &order));
  EXPECT_EQ(order, before);
  ASSERT_TRUE(CollationInfo::Get_10x_UTF8_nchar_bug_packed_legacy_collation(&order));
  EXPECT_EQ(order.character_size(0xE2), 3U);
}

TEST(SettingACollation, FollowsTheOperatingSystemOrIsC) {
  const ScopedEnv charset("VQCHARSET", "cp1252"), language("VQLANG", "sv");
  UTCollation collation(&Locale);
  EXPECT_STREQ(collation.collinfo()->orv_collation_label(), "1252SWEFIN");
  EXPECT_LT(collation.trancmp("\xE5", "z"), 0) << "the character set's tables, not Swedish ones";
  EXPECT_EQ(collation.trancmp("\xE5", "\xC5"), 0);
  collation.set_os_collation(CASE_SENSITIVE);
  EXPECT_EQ(collation.get_accent_sensitivity(), ACCENT_SENSITIVE);
  EXPECT_FALSE(collation.case_translation_preserves_sort_order());
  EXPECT_STREQ(UTCollation().collinfo()->orv_collation_label(), "C");
  EXPECT_EQ(OSCollation.trancmp("abc", "ABC"), 0);
}

TEST(SettingACollation, RefusesAWrongCharacterSetAndKeepsTheOldOne) {
  UTCollation collation;
  const CollationInfo* unicode = UTLocale::GetCollationInfoFromLabel("UCA");
  const CollationInfo* latin = UTLocale::GetCollationInfoFromLabel("1252LATIN1");
  EXPECT_FALSE(collation.do_set_collation(&Locale, latin, UTLocale::UTF8(), nullptr, {}));
  EXPECT_FALSE(collation.do_set_collation(&Locale, unicode, UTLocale::UTF16LE(), nullptr, {}));
  EXPECT_FALSE(collation.do_set_collation(nullptr, unicode, UTLocale::UTF8(), nullptr, {}));
  EXPECT_STREQ(collation.collinfo()->orv_collation_label(), "C");
  EXPECT_EQ(collation.trancmp("a", "A"), 0);
}

TEST(SettingACollation, ACustomOneBringsItsOwnOrder) {
  a_packed_collation_order order = *UTLocale::AsciiCharset()->get_packed_collation();
  std::swap(order.insensitive['a'], order.insensitive['z']);
  a_custom_collation_info record;
  record.set("1252LATIN1", "Backwards", order, "windows-1252");
  const CollationInfo info(record);

  UTCollation collation;
  ASSERT_TRUE(collation.do_set_collation(nullptr, &info, info.required_charset(), nullptr, {}));
  EXPECT_GT(collation.trancmp("a", "z"), 0);
  a_packed_collation_order found;
  ASSERT_TRUE(info.get_packed_legacy_collation(&found));
  EXPECT_EQ(found, order);
}

TEST(LegacyCollation, StepsOverWholeCharacters) {
  const NamedCollation sjis("932JPN");
  const std::string text = kKana1 + "a\x83";
  EXPECT_EQ(sjis->num_characters(text), 3U);
  EXPECT_EQ(sjis->next_character(text), "a\x83");
  const size_t previous[] = {0, 0, 0, 2, 3};
  for (size_t i = 0; i <= text.size(); ++i) EXPECT_EQ(sjis->prev_character(text, i), previous[i]);

  char copy[4];
  EXPECT_EQ(sjis->copy_character(copy, text), 2U);
  EXPECT_EQ(sjis->copy_character({copy, 1}, text), 1U);
  EXPECT_EQ(sjis->copy_character(copy, "\x83"), 1U);
  EXPECT_EQ(sjis->copy_character(copy, ""), 0U);
}

TEST(LegacyCollation, ComparesFollowingBytesByValue) {
  const NamedCollation sjis("932JPN");
  EXPECT_EQ(sjis->trancmp(kKana1, kKana2), 'A' - 'a');
  EXPECT_EQ(sjis->tranncmp("abX", "ABY", 2), 0);
  EXPECT_LT(sjis->tranncmp("ab", "ABY", 9), 0);

  const struct {
    std::string prefix, text;
    bool matches;
    size_t end;
  } cases[] = {{"A" + kKana1, "a" + kKana1 + "b", true, 3},
               {"A" + kKana1, "a" + kKana2, false, 1},
               {"a\x83", "a\x83", true, 2},
               {"a\x83", "a" + kKana1, false, 1},
               {"ab", "a", false, 1},
               {"", "a", true, 0}};
  for (const auto& c : cases) {
    size_t end = 99;
    EXPECT_EQ(sjis->is_prefix(c.prefix, c.text, &end), c.matches) << c.prefix;
    EXPECT_EQ(end, c.end) << c.prefix;
  }

  UTBufIStream first("ab"), second("ac");
  EXPECT_LT(sjis->trancmp(first, 1, second, 1), 0) << "the lengths do not count";
}

TEST(LegacyCollation, MapsCaseOfFirstBytesOnlyEvenAcrossBlocks) {
  const NamedCollation sjis("932JPN");
  const std::string lower = std::string(255, 'x') + kKana2 + "y";
  const std::string upper = std::string(255, 'X') + kKana2 + "Y";
  EXPECT_EQ(sjis->str_toupper(lower), upper);

  char text[4] = "###";
  EXPECT_EQ(sjis->str_tolower({text, 3}, kKana1 + "AB"), 3U);
  EXPECT_EQ(text, kKana1 + "a");
  EXPECT_EQ(sjis->str_toupper_nullterm({text, 3}, "abcd"), 2U);
  EXPECT_STREQ(text, "AB");
  EXPECT_EQ(sjis->str_toupper_nullterm({}, "abcd"), 0U);

  const NamedCollation turkish("1254TRK");
  EXPECT_EQ(turkish->str_toupper(turkish.Text("iıé")), turkish.Text("İIÉ"));
}

TEST(LegacyCollation, KeysAndBounds) {
  const NamedCollation c("C(Case=yes)");
  EXPECT_THAT(KeyOf(*c, 3, "AB"), ElementsAre('A', 'B', 0));
  EXPECT_THAT(KeyOf(*c, 2, "AB"), ElementsAre('A', 'B'));
  UTBufIStream longer("ABC");
  EXPECT_THAT(KeyOf(*c, 8, longer, 1), ElementsAre('A', 0));

  Key key(8);
  UTBufIStream high("\xFD\xFE\xFF");
  key.resize(c->sortkey_prefix_compat(key, high, 1));
  EXPECT_THAT(key, ElementsAre(254, 255, 0, 255, 1, 0));

  const struct {
    size_t size;
    Key lower, upper;
  } bounds[] = {{8, {10, 20, 0}, {10, 20, 255, 255, 0}},
                {3, {10, 20, 0}, {10, 255, 255}},
                {2, {10, 0}, {255, 255}},
                {1, {0}, {255}},
                {0, {}, {}}};
  for (const auto& [size, lower, upper] : bounds) {
    EXPECT_EQ(BoundOf(*c, LOWER_INCLUSIVE, size, {10, 20, 0}), lower);
    EXPECT_EQ(BoundOf(*c, UPPER_INCLUSIVE, size, {10, 20, 0}), upper);
  }
}

TEST(LegacyCollation, Hashes) {
  const UTCollation c;
  EXPECT_EQ(c.id_hash("Ab"), (5381U * 33 + 'a') * 33 + 'b');
  EXPECT_EQ(c.hist_hash("Ab", 3), 0x616200);
  EXPECT_EQ(c.hist_hash("Abcd", 3), 0x616263);

  std::vector<char> text(4);
  c.hist_unhash(0x614133, text, 3);
  EXPECT_STREQ(text.data(), "A?3") << "the lowest byte of each weight; no byte weighs 'A'";
  c.hist_unhash(0x313233, {text.data(), 2}, 3);
  EXPECT_THAT(text, ElementsAre('1', '\0', '3', '\0'));
}

TEST(MbcsCharacter, TravelsThroughStreamsAndFollowsItsCollation) {
  const NamedCollation unicode("UCA");
  UTBufIStream input("é٣\u2003ß");
  std::string upper, classes;
  StringOStream output(upper);
  an_mbcs_character c(*unicode);
  while (input >> c, !c.empty()) {
    classes += c.is_digit() ? 'd' : c.is_space() ? 's' : c.is_alpha() ? 'a' : '?';
    c.toupper();
    output << c;
  }
  EXPECT_EQ(classes, "adsa");
  EXPECT_EQ(upper, "É٣\u2003S");

  c.set("Éx");
  EXPECT_EQ(c.tolower(), 2U);
  EXPECT_EQ(c.bytes(), "é");
  EXPECT_TRUE(c == an_mbcs_character(*unicode, "E") && c < an_mbcs_character(*unicode, "f"));
}

}  // namespace
}  // namespace admintool::test
