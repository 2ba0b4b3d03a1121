#include <gmock/gmock.h>

#include <thread>

#include "collation_fixtures.h"
#include "support/temp_dir.h"

namespace admintool::test {
namespace {

using testing::ElementsAre;

std::string Repeated(std::string_view text, size_t count) {
  std::string result;
  while (count-- > 0) result += text;
  return result;
}

TEST(IcuCollation, LongValuesThatAgreeInTheirPrefixesGoByBytes) {
  const struct {
    std::string first, second;
    int order;
  } cases[] = {
      {Repeated("a", 1024), Repeated("A", 1024), 0},
      {Repeated("a", 2000), Repeated("A", 2000), 1},
      {Repeated("a", 1024), Repeated("A", 1025), -1},
      {Repeated("a", 3000), Repeated("a", 3001), -1},
      {Repeated("a", 3000), Repeated("a", 3000), 0},
      {Repeated("a", 1023) + "b", Repeated("A", 1023) + "Cx", -1},
      // The character across the limit is not seen, not even its first byte.
      {Repeated("a", 1023) + "€", Repeated("a", 1023) + "b", -1},
  };
  const NamedCollation collation("UCA");
  for (const auto& [first, second, order] : cases) {
    EXPECT_EQ(Sign(collation->trancmp(first, second)), order);
    WindowedText a(first, 1024), b(second, 1);
    EXPECT_EQ(Sign(collation->trancmp(b.stream, second.size(), a.stream, first.size())), -order);
  }
}

TEST(IcuCollation, ReadsOnlyWhatItNeedsOfAStream) {
  const NamedCollation collation("UCA");
  const std::string text = Repeated("b", 5000), other = "a" + text;
  WindowedText a(text, 32), b(other, 32), keyed(text, 32);
  EXPECT_GT(collation->trancmp(a.stream, b.stream), 0);
  EXPECT_EQ(a.source.unread(), text.size() - 32);
  EXPECT_EQ(KeyOf(*collation, 8, keyed.stream), KeyOf(*collation, 8, text));
  EXPECT_EQ(keyed.source.unread(), text.size() - 32);

  UTBufIStream first("abX"), second("ABY");
  EXPECT_EQ(collation->trancmp(first, 2, second, 2), 0);
}

TEST(IcuCollation, TheKeyOfALongValueEndsWithAllItsBytes) {
  const NamedCollation collation("UCA", "windows-1252");
  const std::string prefix = Repeated("a", 1024);
  Key expected = KeyOf(*collation, 4000, prefix);
  expected.back() = 1;
  expected.insert(expected.end(), 1024, 'a' + 2);
  expected.insert(expected.end(), {2, 254, 255, 253, 0});
  EXPECT_EQ(KeyOf(*collation, 4000, prefix + std::string("\0\xFC\xFD", 3)), expected);
}

TEST(IcuCollation, BoundsKeepOnlyPrimaryWeightsAbove) {
  const NamedCollation collation("UCA(Case=yes;Accent=yes)");
  const Key upper = BoundOf(*collation, UPPER_INCLUSIVE, 32, KeyOf(*collation, 32, "ab"));
  for (const char* text : {"ab", "ÁB", "ab中"}) EXPECT_LT(KeyOf(*collation, 32, text), upper);
  EXPECT_GT(KeyOf(*collation, 32, "ac"), upper);
  EXPECT_THAT(BoundOf(*collation, UPPER_INCLUSIVE, 8, {1, 5, 0}), ElementsAre(255, 255, 0));
}

TEST(IcuCollation, Hashes) {
  const NamedCollation collation("UCA");
  EXPECT_EQ(collation->id_hash(""), 31U * 31);
  const Key key = KeyOf(*collation, 8, "ab");
  ASSERT_EQ(key.size(), 3U);
  EXPECT_EQ(collation->id_hash("ab"),
            ((((3U * 31 ^ key[0]) * 31 ^ key[2]) * 31 ^ key[1]) * 31) ^ key[1]);
  EXPECT_EQ(collation->hist_hash("AB", 4), (key[0] * 256.0 + key[1]) * 65536);
}

TEST(IcuCollation, MapsTheCaseOfWholeTexts) {
  const NamedCollation collation("UCA");
  // Wherever blocks end, one ends after a sigma that is not final, and inside a surrogate pair.
  EXPECT_EQ(collation->str_tolower(Repeated("Σ", 5000)), Repeated("σ", 4999) + "ς");
  EXPECT_EQ(collation->str_toupper("ß" + Repeated("𐐨", 3000)), "SS" + Repeated("𐐀", 3000));

  char text[8] = "#######";
  EXPECT_EQ(collation->str_toupper({text, 3}, "aßcd"), 3U);
  EXPECT_STREQ(text, "ASS####");
  EXPECT_EQ(collation->char_toupper(text, "\xC3"), 0U);
  EXPECT_EQ(NamedCollation("UCA", "windows-1252")->str_toupper("\xE9\xFF"), "\xC9\x9F");
}

TEST(IcuCollation, ClassifiesWholeCharacters) {
  const NamedCollation utf8("UCA"), latin("UCA", "windows-1252");
  EXPECT_TRUE(utf8->do_is_alpha("𐐨") && utf8->do_is_num("٣") && utf8->do_is_space("\u3000"));
  EXPECT_TRUE(latin->do_is_alpha("\x8A") && latin->do_is_space("\xA0"));
  for (const char* text : {"", "€", "²", "\xC3", "\xAA", "\xF7\xBF\xBF\xBF"}) {
    EXPECT_FALSE(utf8->do_is_alphanum(text) || utf8->do_is_space(text)) << text;
  }
}

TEST(IcuCollation, TellsWhenItStoodInADefault) {
  for (const char* known : {"UCA", "UCA(Locale=en)", "UCA(Locale=en_US)", "UCA(Locale=de)",
                            "UCA(Locale=zh;SortType=pinyin)", "UCA(SortType=standard)"}) {
    EXPECT_FALSE(NamedCollation(known)->from_default()) << known;
  }
  for (const char* unknown : {"UCA(Locale=qq)", "UCA(Locale=sv;SortType=pinyin)"}) {
    EXPECT_TRUE(NamedCollation(unknown)->from_default()) << unknown;
  }
}

TEST(IcuCollation, ReportsATailoringItHadToOverrule) {
  UTCollation collation;
  EXPECT_FALSE(collation.do_set_collation(
      &Locale, UTLocale::GetCollationInfoFromLabel("UCA"), UTLocale::UTF8(), nullptr,
      {CASE_INSENSITIVE, ACCENT_SENSITIVE, PUNCTUATION_SENSITIVE_QUATERNARY}));
  EXPECT_LT(collation.trancmp("A", "a"), 0);
  EXPECT_LT(collation.trancmp("a", "B"), 0);
}

TEST(IcuCollation, WithoutTheLibraryFailsAndOrdersByBytes) {
  const TempDir empty;
  const ScopedEnv root("VQDIR16", empty.path()), path("LD_LIBRARY_PATH", std::nullopt);
  const UTLocale bare;
  ASSERT_FALSE(bare.ICUIsSupported());
  for (const char* charset : {"UTF-8", "windows-1252"}) {
    UTCollation collation;
    EXPECT_FALSE(collation.do_set_collation(&bare, UTLocale::GetCollationInfoFromLabel("UCA"),
                                            UTLocale::GetCharsetInfoFromLabel(charset), nullptr,
                                            {}));
    EXPECT_GT(collation.trancmp("a", "B"), 0);
    EXPECT_EQ(collation.trancmp("a", "a"), 0);
    EXPECT_GT(KeyOf(collation, 8, "a"), KeyOf(collation, 8, "B"));
  }
}

TEST(IcuCollation, ServesManyThreadsAtOnce) {
  const NamedCollation collation("UCA(Locale=sv)");
  const uint32_t hash = collation->id_hash("ÅSA");
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        ASSERT_GT(collation->trancmp("åsa", "zeb"), 0);
        ASSERT_EQ(collation->id_hash(collation->str_tolower("ÅSA")), hash);
      }
    });
  }
}

}  // namespace
}  // namespace admintool::test
