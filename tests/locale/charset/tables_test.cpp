/*
 * Checks the built-in tables of charsets, languages and collations, row by row for general rules
 * and by chosen examples for lookups, defaults and listing order. It then builds custom collations
 * from a record and parses specifications that join a label to options. Lookups return pointers to
 * rows or null, and two small helpers turn null into -1 or "none" so that failed lookups can stand
 * in the case tables beside the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "fixtures.h"
#include "locale/collation/custom_collation.h"
#include "locale/collation/tailoring.h"
#include "locale/messages/lang_string.h"

namespace admintool::test {
namespace {

using namespace label_standard;

int IdOf(const CharsetInfo* charset) { return charset ? charset->unique_identifier() : -1; }

std::string LabelOf(const CollationInfo* collation) {
  return collation ? collation->orv_collation_label() : "none";
}

TEST(CharsetTable, LookupsFindTheFirstRowThatTheStandardsKnow) {
  // Case, spaces and punctuation don't count, so " _UTF_8" finds UTF-8, but the rest must match
  // whole: "utf" and "utf-88" find nothing, nor does "--", which has nothing left. The standards
  // mask can change the row: "sjis" is 6 among all labels, 7 under kHbx and missing under kOrv.
  const struct {
    const char* label;
    uint32_t standards;
    int id;
  } cases[] = {
      {"utf8", kAll, 54},       {" _UTF_8", kAll, 54},   {"ISO8859-1", kAll, 1},
      {"ISO8859-15", kAll, 17}, {"TIS620", kAll, 23},    {"TIS620", kMicrosoft, 40},
      {"big5", kAll, 25},       {"big5hkscs", kAll, 24}, {"950", kAll, 25},
      {"UTF-16", kAll, 55},     {"UTF-16OE", kOrv, 56},  {"UTF-16PE", ~kOrv, -1},
      {"Shift-JIS", kIana, 7},  {"sjis", kAll, 6},       {"sjis", kHbx, 7},
      {"sjis", kOrv, -1},       {"utf", kAll, -1},       {"utf-88", kAll, -1},
      {"", kAll, -1},           {"--", kAll, -1},        {nullptr, kAll, -1},
  };
  for (const auto& [label, standards, id] : cases) {
    EXPECT_EQ(IdOf(UTLocale::GetCharsetInfoFromLabel(label, standards)), id) << label;
  }
  // Product and Microsoft numbers are separate key spaces from labels: product number 950 leads to
  // row 44, while the label "950" leads to row 25.
  EXPECT_EQ(IdOf(UTLocale::GetCharsetInfoFromProductCID(950)), 44);
  EXPECT_EQ(IdOf(UTLocale::GetCharsetInfoFromProductCID(-1)), 55);
  EXPECT_EQ(IdOf(UTLocale::GetCharsetInfoFromMicrosoftCID(932)), 6);
  EXPECT_EQ(IdOf(UTLocale::GetCharsetInfoFromMicrosoftCID(12345)), -1);
}

TEST(CharsetTable, EveryRowIsWhole) {
  EXPECT_EQ(UTLocale::num_charsets(), 57u);
  for (const CharsetInfo& charset : AllCharsets()) {
    SCOPED_TRACE(charset.orv_label());
    // Finding the row by its own label also proves that no earlier row claims that label.
    EXPECT_EQ(Charset(charset.orv_label()), &charset);
    for (uint32_t standard : {kOrv, kIana, kMime, kJava, kIcu, kHbx}) {
      EXPECT_TRUE(
          charset.match_label(CharsetInfo::safe_label(&charset, standard), standard | kOrv));
    }
    EXPECT_EQ(charset.to_utf16_upper128() == nullptr, charset.is_mbcs());

    const a_packed_collation_order* order = charset.get_packed_collation();
    // Only charsets whose smallest character takes two bytes have no byte order table; the check
    // must stop the test, as the pointer is used below.
    ASSERT_EQ(order == nullptr, charset.min_char_size() == 2);
    if (!order) continue;
    // A set drops duplicates, so a full size means that no two bytes share a sensitive weight and
    // different bytes never compare equal.
    EXPECT_EQ(std::set(order->sensitive, std::end(order->sensitive)).size(), kByteValues);
    EXPECT_EQ(order->insensitive[0], 0);
    for (int byte = 0; byte < 128; ++byte) {
      const int attributes = std::isalpha(byte)   ? 0x20
                             : std::isdigit(byte) ? 0x40
                             : std::isspace(byte) ? 0x80
                                                  : 0;
      EXPECT_EQ(order->flags[byte], attributes);
      EXPECT_EQ(order->toupper[byte], std::toupper(byte));
      EXPECT_EQ(order->tolower[byte], std::tolower(byte));
      // Folding case must not change the insensitive weight, so "a" and "A" have the same one.
      EXPECT_EQ(order->insensitive[byte], order->insensitive[std::toupper(byte)]);
    }
    for (int byte = 128; byte < 256; ++byte) {
      // A byte that starts a longer character is no letter by itself; a case mapping for it would
      // turn the character into another one.
      if (order->character_size(byte) == 1) continue;
      EXPECT_TRUE(charset.is_mbcs() && order->toupper[byte] == byte &&
                  order->tolower[byte] == byte);
    }
  }
}

TEST(CharsetTable, TellingCharactersAndLengths) {
  const struct {
    const char* charset;
    uint8_t byte;
    char16_t character;
  } characters[] = {
      {"US-ASCII", 0x80, 0xFFFD}, {"latin1", 0xFF, 0xFF},   {"cp1252", 0x80, 0x20AC},
      {"cp1252", 0x8D, 0x8D},     {"cp437", 0xE6, 0x3BC},   {"cp865", 0xE6, 0x3BC},
      {"TIS-620", 0xA0, 0xFFFD},  {"TIS-620", 0xFC, 0xA2},  {"TIS-620", 0xFF, 0xA0},
      {"roman8", 0xA0, 0xFFFD},   {"roman8", 0xFF, 0xFFFD},
  };
  for (const auto& [charset, byte, character] : characters) {
    // The table covers the upper half only, hence the offset: byte 0x80 of cp1252 is entry 0, the
    // euro sign. Bytes without a character give U+FFFD in some charsets, but 0x8D in cp1252 maps
    // to itself.
    EXPECT_EQ(Charset(charset)->to_utf16_upper128()[byte - 128], character) << charset;
  }

  // Bytes that can't start a longer character count as one. In UTF-8, C1 could only begin an
  // overlong form; in CESU-8, F0 isn't used because characters beyond U+FFFF are written as two
  // surrogates of three bytes each.
  const struct {
    const char* charset;
    uint8_t byte;
    size_t size;
  } lengths[] = {
      {"cp932", 0x84, 2},  {"cp932", 0xB1, 1},  {"cp932", 0xED, 1}, {"EUC-JP", 0x8F, 3},
      {"EUC-TW", 0x8E, 4}, {"EUC-TW", 0xC3, 1}, {"UTF-8", 0xC1, 1}, {"UTF-8", 0xF4, 4},
      {"CESU-8", 0xF0, 1}, {"big5hk", 0x87, 1}, {"Big5", 0x81, 2},
  };
  for (const auto& [charset, byte, size] : lengths) {
    EXPECT_EQ(Charset(charset)->get_packed_collation()->character_size(byte), size) << charset;
  }
}

TEST(CharsetTable, SingleByteOrdersFollowTheAlphabetAndKeepAccentsApart) {
  const a_packed_collation_order& order = *Charset("cp1252")->get_packed_collation();
  const auto weight = [&](uint8_t byte) { return order.sensitive[byte]; };
  // The literal is split because "f" is a hex digit and would be taken into the escape before it.
  EXPECT_TRUE(std::ranges::is_sorted(std::string_view("9aAbeE\xE9\xC9"
                                                      "fz"),
                                     {}, weight));
  // The capital of ÿ lies at 0x9F in cp1252, far from the other accented capitals, so no fixed
  // distance between cases would find it.
  EXPECT_EQ(order.toupper[0xFF], 0x9F);
  EXPECT_EQ(order.insensitive[0xE9], order.insensitive[0xC9]);
  EXPECT_NE(order.insensitive[0xE9], order.insensitive['e']);
  EXPECT_EQ(order.flags[0xE9], char_attribute::kLetter);
  // 0xD7 is the multiplication sign, which sits among the accented letters without being one.
  EXPECT_EQ(order.flags[0xD7], 0);
}

TEST(CharsetTable, LabelsAndMarks) {
  EXPECT_STREQ(CharsetInfo::safe_label(Charset("EUC-TW"), kIana), "EUC-TW");
  EXPECT_STREQ(CharsetInfo::safe_label(Charset("EUC-TW"), kHbx), "euccns");
  EXPECT_STREQ(CharsetInfo::safe_label(nullptr, kIana), "unknown");
  EXPECT_TRUE(CharsetInfo::is_UTF16_explicit_endian_label("utf-16_le"));
  EXPECT_FALSE(CharsetInfo::is_UTF16_explicit_endian_label("utf-16"));
  EXPECT_TRUE(UTLocale::isAcceptableUnknownCharsetLabel("NONE"));
  EXPECT_TRUE(UTLocale::isAcceptableUnknownCharsetLabel(nullptr));
  EXPECT_FALSE(UTLocale::isAcceptableUnknownCharsetLabel(""));

  for (const char* label : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
    std::string mark;
    // Converting U+FEFF gives the expected mark for each charset, for example FF FE for UTF-16LE,
    // so the stored marks are checked against the converter.
    CharsetConverter(&Locale, Charset(label), UTLocale::UTF8()).Convert(mark, "\uFEFF");
    EXPECT_EQ(AsText(Charset(label)->get_BOM()), mark);
  }
  EXPECT_TRUE(UTLocale::CESU8()->get_BOM().empty());
}

TEST(LanguageTable, LookupsAndLists) {
  const LanguageInfo* portuguese = UTLocale::GetLanguageInfoFromOrvLID(6);
  for (const char* label : {"PT", "Portuguese", "portugue"}) {
    EXPECT_EQ(UTLocale::GetLanguageInfoFromLabel(label), portuguese);
  }
  // A shortened name isn't enough by itself: "portugue" is a label of its own, but "port" is not.
  EXPECT_EQ(UTLocale::GetLanguageInfoFromLabel("port"), nullptr);
  EXPECT_STREQ(LanguageInfo::safe_label(UTLocale::GetLanguageInfoFromOrvLID(25), 4), "th");
  EXPECT_STREQ(LanguageInfo::safe_label(UTLocale::English(), 1), "us_english");
  EXPECT_STREQ(LanguageInfo::safe_label(UTLocale::GetLanguageInfoFromOrvLID(26), 4), "unknown");
  EXPECT_EQ(UTLocale::GetLanguageInfoFromOrvLID(-1), nullptr);

  const LanguageSet set = UTLocale::GetCollationInfoFromLabel("1251cyr")->supported_languages();
  // "uk, ru, en" has ten characters and needs eleven bytes with its terminator, so the same call
  // with ten must fail.
  char list[11];
  EXPECT_TRUE(CollationInfo::GetLanguagesList(list, sizeof list, ", ", set));
  EXPECT_STREQ(list, "uk, ru, en");
  EXPECT_FALSE(CollationInfo::GetLanguagesList(list, sizeof list - 1, ", ", set));
}

TEST(CollationTable, DefaultsByCharsetAndLanguage) {
  // A language that the charset has no collation for falls back to the charset's general one, as
  // with cp1252 and Japanese. EUC-TW has none at all, so the lookup gives null.
  const char* const cases[][3] = {
      {"UTF-8", "th", "UTF8BIN"},  {"latin1", "en", "ISO1LATIN1"}, {"cp1252", "fr", "1252LATIN1"},
      {"cp1252", "es", "1252SPA"}, {"cp1252", "ja", "1252LATIN1"}, {"cp1250", "pl", "1250POL"},
      {"GB18030", "zh", "936ZHO"}, {"Shift_JIS", "ja", "SJIS2"},   {"EUC-TW", "tw", "none"},
  };
  for (const auto& [charset, language, collation] : cases) {
    const LanguageInfo* wanted = UTLocale::GetLanguageInfoFromLabel(language);
    EXPECT_EQ(LabelOf(UTLocale::FindCollation(Charset(charset), wanted)), collation);
  }
  EXPECT_EQ(LabelOf(UTLocale::GetDefaultCollation()), "ISO_BINENG");
  EXPECT_EQ(UTLocale::GetCollationInfoFromCharsetLang(nullptr, nullptr), nullptr);
}

TEST(CollationTable, ListingOrder) {
  std::vector<const CollationInfo*> listing;
  // The labels stand in the expected order, which isn't that of plain text, where 1250LATIN2 would
  // come before 874THAIBIN.
  for (const char* label : {"874THAIBIN", "932JPN", "1250LATIN2", "1250POL", "CESU8BIN", "UCA",
                            "437ESP", "1252DEU", "C", "internal", "SJIS"}) {
    listing.push_back(UTLocale::GetCollationInfoFromLabel(label));
  }
  for (size_t first = 0; first < listing.size(); ++first) {
    for (size_t second = 0; second < listing.size(); ++second) {
      // Only the sign of the result matters. Going through all pairs, in both directions and with
      // each label against itself, also checks that the comparison is consistent enough for
      // sorting.
      EXPECT_EQ(ORVCollationIterator::compare_collations(listing[first], listing[second]) <=> 0,
                first <=> second);
    }
  }
}

TEST(CollationTable, EveryCollationHasItsOwnDescription) {
  UTLangString strings(&Locale);
  ASSERT_EQ(strings.Init("en"), LS_INIT_OKAY);
  std::set<std::string> descriptions;
  for (const CollationInfo& collation : AllCollations()) {
    char text[sizeof a_custom_collation_info::description];
    // The arguments are evaluated before the string is built, so the text is already filled when
    // its pointer and length are used.
    descriptions.emplace(text, collation.get_description(strings, text, sizeof text));
  }
  EXPECT_EQ(descriptions.size(), 70u);
  EXPECT_FALSE(descriptions.contains(""));
}

TEST(CustomCollation, OwnsItsRecordAndBorrowsFromItsNamesake) {
  UTLangString strings(&Locale);
  a_packed_collation_order order = *Charset("cp1252")->get_packed_collation();
  // This weight sets the copy apart from the cp1252 table, so the comparison further down can
  // succeed only with the order from the record.
  order.sensitive['a'] = 0xFF;
  a_custom_collation_info record;
  record.set("MINE", "My own order", order, "cp1252");
  const CollationInfo mine(record);

  record.set("1252spa", "Not used", order, "IBM950");
  // Filling the whole array leaves no terminator in it; the collation must still end the text,
  // after 51 characters.
  std::ranges::fill(record.hbx_so_caseless, 'x');
  const CollationInfo spanish(record);

  record.collation_type = a_collation_type::kIcu;
  EXPECT_EQ(CollationInfo(record).required_charset(), nullptr);
  // Clearing the record shows that both collations keep their own copies, since all later checks
  // read from them.
  record = {};

  char text[8];
  // The 12 characters are cut to 7 to leave room for the terminator, and the result is the length
  // written, not the length needed.
  EXPECT_EQ(mine.get_description(strings, text, sizeof text), 7u);
  EXPECT_STREQ(text, "My own ");
  EXPECT_EQ(LabelOf(&mine), "MINE");
  EXPECT_EQ(IdOf(mine.required_charset()), 47);
  EXPECT_EQ(mine.supported_languages(), 0u);
  EXPECT_TRUE(*mine.get_packed_collation_for_custom_collation() == order);

  // The label equals the built-in 1252SPA but for case, so description number and so_case come
  // from there, while the charset and the caseless name stay those of the record.
  EXPECT_EQ(IdOf(spanish.required_charset()), 44);
  EXPECT_EQ(spanish.description_strid(), 14470u);
  EXPECT_STREQ(spanish.so_case(), "espdict_iso_1");
  EXPECT_EQ(spanish.so_caseless(), std::string(51, 'x'));

  EXPECT_DEATH(UTLocale::GetDefaultCollation()->get_packed_collation_for_custom_collation(),
               "Illegal function call for non-custom collation");
}

TEST(CollationSpecification, SplitsLabelAndOptions) {
  // Options count as set once they are reached, even if the lookup then fails, as with a wrong
  // closing bracket or a locale for 1252LATIN1. With an unknown label, such as "UCA " with its
  // space, they aren't reached, and the tailoring stays untouched.
  const struct {
    const char* specification;
    const char* collation;
    bool was_set;
    a_case_sensitivity sensitivity = CASE_INSENSITIVE;
  } cases[] = {
      {"uca", "UCA", false},
      {"UCA(Case=LowerFirst)  ", "UCA", true, CASE_SENSITIVE_LOWER_FIRST},
      {"1252LATIN1{Case=yes}", "1252LATIN1", true, CASE_SENSITIVE},
      {"1252LATIN1(Locale=de)", "none", true},
      {"UCA(Case=yes}", "none", true},
      {"UCA(", "none", true},
      {"UCA (Case=yes)", "none", false},
      {"A_LABEL_TOO_LONG_FOR_ANY_COLLATION_AT_ALL(Case=yes)", "none", false},
      {nullptr, "none", false},
  };
  for (const auto& [specification, collation, was_set, sensitivity] : cases) {
    SCOPED_TRACE(specification);
    UTCollationTailoring tailoring;
    EXPECT_EQ(LabelOf(UTLocale::GetCollationInfoAndTailoring(specification, &tailoring)),
              collation);
    EXPECT_EQ(tailoring.was_set(), was_set);
    EXPECT_EQ(tailoring.case_sensitivity(), sensitivity);
  }
}

}  // namespace
}  // namespace admintool::test
