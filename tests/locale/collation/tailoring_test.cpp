#include "locale/collation/tailoring.h"

#include "collation_fixtures.h"
#include "locale/collation/custom_collation.h"

namespace admintool::test {
namespace {

TEST(Tailoring, ReadsOptionsAndItsOwnCanonicalForm) {
  const auto complete = [](std::string cases, const char* accents, const char* punctuation) {
    return "CaseSensitivity=" + cases + ";AccentSensitivity=" + accents +
           ";PunctuationSensitivity=" + punctuation;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"", complete("Ignore", "Ignore", "Primary")},
      {"case=capsfirst;AccentSensitive=T", complete("UpperFirst", "Respect", "Primary")},
      {"Case=f;Accent=f;Punct=f", complete("Ignore", "French", "Ignore")},
      {"Case=Aa", complete("UpperFirst", "Ignore", "Primary")},
      {"Punct=quaternary;Case=aA;Accent=1", complete("LowerFirst", "Respect", "Quaternary")},
      {"SortType=PINYIN;Locale=zh;Case=Respect",
       "Locale=zh;" + complete("UpperFirst", "Ignore", "Primary") + ";SortType=pinyin"},
  };
  for (const auto& [options, canonical] : cases) {
    EXPECT_EQ(UTCollationTailoring(options).GetCompleteTailoringOptions(), canonical);
    EXPECT_EQ(UTCollationTailoring(canonical).GetCompleteTailoringOptions(), canonical);
  }
}

TEST(Tailoring, RefusesBadOptions) {
  for (const char* options : {"Case", "Colour=red", "Case=AA", "Accent=maybe", "Punct=yes",
                              "SortType=random", "Case=yes;Punct=Quaternary"}) {
    const UTCollationTailoring tailoring(options);
    EXPECT_TRUE(tailoring.was_set() && !tailoring.settings_valid()) << options;
  }
  UTCollationTailoring legacy;
  for (const char* options : {"Case=UpperFirst", "Locale=de", "Accent=no", "SortType=posix"}) {
    EXPECT_FALSE(legacy.Set(options, true)) << options;
  }
  ASSERT_TRUE(legacy.Set("CaseSensitivity=yes", true));
  EXPECT_TRUE(legacy.GetCompleteTailoringOptions().starts_with("CaseSensitivity=Respect;"));
}

TEST(Tailoring, NamesTheIcuLocale) {
  UTCollationTailoring tailoring("Locale=de");
  ASSERT_TRUE(tailoring.SetSortType(SORTTYPE_PHONEBOOK));
  EXPECT_EQ(tailoring.GetICULocale(), "de@collation=phonebook");
  EXPECT_EQ(tailoring.GetTailoringOptions(), "Locale=de");
  EXPECT_EQ(UTCollationTailoring("SortType=gb2312han").GetICULocale(), "@collation=gb2312han");
}

std::string Serialized(const a_custom_collation_info& record) {
  std::string bytes;
  StringOStream output(bytes);
  EXPECT_TRUE(record.serialize(output));
  return bytes;
}

TEST(CustomCollationRecord, HasAFixedLayoutWithNothingLeftOver) {
  const CollationInfo* info = UTLocale::GetCollationInfoFromLabel("1252SPA");
  a_packed_collation_order order;
  ASSERT_TRUE(info->get_packed_legacy_collation(&order));
  a_custom_collation_info record;
  record.set(std::string(80, 'x'), "An earlier description", {}, "an earlier character set");
  EXPECT_EQ(record.orv_collation_label, std::string(50, 'x'));
  record.set(*info, *info->required_charset(), &order,
             UTCollationTailoring("Locale=es;SortType=traditional;Case=aA;Accent=f"));

  std::string expected(1828, '\0');
  const std::pair<size_t, std::string_view> fields[] = {
      {0, "1252SPA"},
      {51, "windows-1252"},
      {102, "espdict_iso_1"},
      {153, "espnocase_iso_1"},
      {333, "es@collation=traditional"},
      {528, "a"},
      {532, "f"},
      {536, "p"},
      {540, "L"},
      {548, {reinterpret_cast<const char*>(&order), sizeof order}}};
  for (const auto& [offset, bytes] : fields) expected.replace(offset, bytes.size(), bytes);
  expected.insert(0, {2, 0});
  EXPECT_EQ(Serialized(record), expected);

  a_custom_collation_info copy;
  TrickleStream input(expected, 100);
  ASSERT_TRUE(copy.deserialize(input));
  EXPECT_EQ(Serialized(copy), expected);

  UTBufOStream too_small(expected.data(), expected.size() - 1);
  EXPECT_FALSE(record.serialize(too_small));
}

TEST(CustomCollationRecord, DistrustsWhatItReads) {
  const std::string body(1828, 'x'), header = {2, 0};
  a_custom_collation_info record;
  for (const std::string& bytes :
       {"\2\1" + body, header + body.substr(1), header + body + "x", std::string()}) {
    UTBufIStream input(bytes);
    EXPECT_FALSE(record.deserialize(input));
    EXPECT_EQ(Serialized(record), Serialized({}));
  }
  const std::string unterminated = header + body;
  UTBufIStream input(unterminated);
  ASSERT_TRUE(record.deserialize(input));
  const std::string read = Serialized(record).substr(header.size());
  for (const size_t end : {50, 101, 152, 203, 332, 525}) EXPECT_EQ(read[end], '\0') << end;
}

}  // namespace
}  // namespace admintool::test
