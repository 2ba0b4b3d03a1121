// What holds for the order of every collation, and where the orders of languages differ.
#include <random>
#include <sstream>

#include "collation_fixtures.h"

namespace admintool::test {
namespace {

constexpr size_t kWholeKey = 20000;

// Texts that are close to each other: few characters, other cases, shared beginnings, stray bytes,
// and lengths around the limit of what ICU sees.
std::vector<std::string> SampleTexts(const NamedCollation& collation) {
  std::vector<std::string> characters = {std::string(1, '\0'), "\x80", "\xE3", "\xFF"};
  for (const char* c : {"a", "A", "b", "c", "h", "i", "I",      "-",  " ",  "1", "á",
                        "Å", "ß", "ı", "ж", "Ж", "σ", "\u0301", "あ", "中", "😀"}) {
    characters.push_back(collation.Text(c));
  }
  std::mt19937 random(7);
  std::vector<std::string> texts = {""};
  while (texts.size() < 60) {
    std::string text = texts[random() % texts.size()];
    if (texts.size() % 20 == 19) text = std::string(1020, "aA"[random() % 2]);
    text += characters[random() % characters.size()];
    texts.push_back(text);
    if (random() % 3 == 0) texts.push_back(collation->str_toupper(text));
  }
  return texts;
}

void CheckConsistency(const NamedCollation& collation) {
  const std::vector<std::string> texts = SampleTexts(collation);
  std::vector<Key> keys;
  for (const std::string& text : texts) {
    keys.push_back(KeyOf(*collation, kWholeKey, text));
    for (const size_t size : {size_t{3}, kWholeKey}) {
      const Key start(keys.back().begin(),
                      keys.back().begin() + std::min(size, keys.back().size()));
      TrickleStream plain(text, 1);
      WindowedText followed(text, 31);
      ASSERT_EQ(KeyOf(*collation, size, plain), start) << text;
      ASSERT_EQ(KeyOf(*collation, size, followed.stream, text.size()), start) << text;
    }
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      const std::string &a = texts[i], &b = texts[j];
      const int order = Sign(collation->trancmp(a, b));
      ASSERT_EQ(order, (keys[i] > keys[j]) - (keys[i] < keys[j])) << a << " against " << b;
      if (order == 0) {
        ASSERT_EQ(collation->id_hash(a), collation->id_hash(b)) << a << " against " << b;
      }
      if (!collation->collinfo()->is_legacy() || (i + j) % 8 == 0) {
        TrickleStream plain(a, 1 + j % 3);
        WindowedText windowed(b, 1 + i % 5);
        ASSERT_EQ(Sign(collation->trancmp(plain, windowed.stream)), order) << a << " against " << b;
      }
    }
  }
}

TEST(CollationOrder, KeysHashesAndStreamsAgreeWithComparisonInEveryCollation) {
  for (const CollationInfo& info : AllCollations()) {
    for (const char* options : {"(Case=Ignore)", "(Case=Respect)"}) {
      const std::string specification = info.orv_collation_label() + std::string(options);
      SCOPED_TRACE(specification);
      CheckConsistency(NamedCollation(specification));
    }
  }
}

TEST(CollationOrder, AndUnderEveryKindOfTailoringAndCharacterSet) {
  for (const char* specification :
       {"UCA", "UCA(Case=LowerFirst;Accent=French)", "UCA(Locale=cs;Accent=yes;Punct=Ignore)",
        "UCA(Locale=es;SortType=traditional;Case=yes;Accent=yes;Punct=Quaternary)"}) {
    for (const char* charset : {"UTF-8", "windows-1252", "Shift_JIS"}) {
      SCOPED_TRACE(std::string(specification) + " over " + charset);
      CheckConsistency(NamedCollation(specification, charset));
    }
  }
}

TEST(CollationOrder, FollowsTheLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"C(Case=yes)", "A < Z < a"},
      {"1252LATIN1", "9 < a = A = á = Ä = å < b < n = ñ < z"},
      {"1252LATIN1(Case=yes)", "a < A < á < Á < b < B < Z"},
      {"1252LT1ACC", "a = A < á = Á < ä < b"},
      {"1252BIN", "a = A < z < ä = Ä < å"},
      {"ISO_BINENG", "a = A < Ä < ä"},
      {"1252DEU", "a < az < ä = Ä < b"},
      {"1252SWEFIN", "a < z < å = Å < ä < ö"},
      {"850SVE", "z < å < ä < ö"},
      {"1252NOR", "z < æ < ø < å"},
      {"819DAN(Case=yes)", "z < Z < æ < Æ < ø < å"},
      {"861ISL", "a < az < á < d < ð < z < þ < æ < ö"},
      {"1252SPA", "n < nz < ñ = Ñ < o"},
      {"1254TRK", "c < cz < ç < h < ı = I < i = İ < j"},
      {"1254TRKALT", "h < ı = I = i = İ < j"},
      {"1250LATIN2", "c < cz < č < l = ł"},
      {"1250POL", "c = č < ć < l < lz < ł"},
      {"1257LIT", "i < y < j"},
      {"1251CYR", "г < ґ < е = Ё < є < и < і < й < я"},
      {"1253ELL", "α = Ά < σ = ς = Σ < ω"},
      {"437EBCDIC(Case=yes)", "a < z < A < Z < 0"},
      {"932JPN", "a = A < あ < い < ア"},
      {"UCA", "abc = ABC = Ábc < abd < z"},
      {"UCA(Case=yes)", "Ab < ab = áb < b"},
      {"UCA(Accent=yes)", "cote = COTE < coté < côte < côté"},
      {"UCA(Accent=French)", "cote < côte < coté < côté"},
      {"UCA(Case=UpperFirst;Accent=yes)", "A < a < Á < á"},
      {"UCA(Case=LowerFirst;Accent=yes)", "a < A < á < Á"},
      {"UCA(Punct=Primary)", "a-c < ab"},
      {"UCA(Punct=Ignore)", "ab < a-c = ac"},
      {"UCA(Case=yes;Accent=yes;Punct=Quaternary)", "ab < a-c < ac"},
      {"UCA(Locale=sv)", "z < å < ä < ö"},
      {"UCA(Locale=es)", "ch < cz < nz < ñ"},
      {"UCA(Locale=es;SortType=traditional)", "cz < ch < d"},
      {"UCA(Locale=tr)", "ı = I < i = İ"},
      {"UCA(Locale=de)", "Mueller < Muffin < Müller = Muller"},
      {"UCA(Locale=de;SortType=phonebook)", "Mueller = Müller < Muffin < Muller"},
  };
  for (const auto& [specification, chain] : cases) {
    const NamedCollation collation(specification);
    std::istringstream words(chain);
    std::string left, relation, right;
    for (words >> left; words >> relation >> right; left = right) {
      EXPECT_EQ(Sign(collation->trancmp(collation.Text(left), collation.Text(right))),
                relation == "<" ? -1 : 0)
          << specification << ": " << left << ' ' << relation << ' ' << right;
    }
  }
}

}  // namespace
}  // namespace admintool::test
