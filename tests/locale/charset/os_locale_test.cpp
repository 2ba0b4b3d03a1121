/*
 * Checks how locale variables decide the charset, language and collation, and how alias names,
 * tailoring defaults and character stepping depend on them. Each case sets its variables through a
 * scoped object and then asks the static lookups or builds a new object, so nothing from the
 * machine's own locale settings leaks into the result. Charsets are compared by pointer, which
 * works because a lookup returns the table's own row.
 */
#include <gtest/gtest.h>

#include <deque>

#include "fixtures.h"
#include "locale/charset/os/char_functions.h"
#include "locale/collation/tailoring.h"

namespace admintool::test {
namespace {

// Sets the locale variables named in "A=1 B=2" and removes the others.
class LocaleVariables {
 public:
  explicit LocaleVariables(const std::string& settings) {
    for (std::string name : {"VQCHARSET", "VQLANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"}) {
      // The added space stops LANG from matching inside VQLANG. It also shifts the text by one, so
      // the position found is that of the name in the unpadded settings: in "A=1 B=2", B is found
      // at 4 and its value starts at 4 + 1 + 1 = 6.
      const size_t start = (' ' + settings).find(' ' + name + '=');
      std::optional<std::string> value;
      if (start != std::string::npos) {
        // A name with nothing after the equals sign gives an empty value, which is set and so
        // differs from a removed variable.
        value = settings.substr(start + name.size() + 1);
        value = value->substr(0, value->find(' '));
      }
      variables_.emplace_back(name, value);
    }
  }

 private:
  // A deque builds its elements in place and doesn't move them as it grows, so each variable is
  // set once and restored once.
  std::deque<ScopedEnv> variables_;
};

TEST(OsLocale, FollowsTheEnvironment) {
  // The first variable that is set wins even when it is no use: an empty LC_ALL hides LANG and
  // gives latin1 and English. LC_MESSAGES goes before LC_CTYPE for the charset too. VQCHARSET and
  // VQLANG override separately, and an unknown value there falls to the default, not back to LANG.
  const char* const cases[][4] = {
      {"", "latin1", "en", "ISO1LATIN1"},
      {"LC_ALL=ja_JP.eucJP LANG=de_DE", "EUC-JP", "ja", "EUC_JAPAN"},
      {"LC_ALL= LANG=de_DE.UTF-8", "latin1", "en", "ISO1LATIN1"},
      {"LC_MESSAGES=de_DE@euro LC_CTYPE=en_US.UTF-8", "ISO-8859-15", "de", "ISO9LATIN1"},
      {"LANG=zh_TW.Big5", "Big5", "tw", "950ZHO_TW"},
      {"LANG=zh_HK", "Big5", "tw", "950ZHO_TW"},
      {"LANG=zh_CN.GB18030", "GB18030", "zh", "936ZHO"},
      {"LANG=POSIX", "latin1", "en", "ISO1LATIN1"},
      {"LANG=C.UTF-8", "UTF-8", "en", "UTF8BIN"},
      {"LANG=ru", "KOI8-R", "ru", "ISO1LATIN1"},
      {"LANG=xx_YY.cp1251", "cp1251", "en", "1251CYR"},
      {"LANG=fr_FR.UTF-8 VQCHARSET=nothing VQLANG=xx", "latin1", "en", "ISO1LATIN1"},
      {"LANG=ja VQCHARSET=utf_8 VQLANG=French", "UTF-8", "fr", "UTF8BIN"},
      {"VQCHARSET=cp1252 VQLANG=sv", "cp1252", "sv", "1252SWEFIN"},
  };
  for (const auto& [settings, charset, language, collation] : cases) {
    SCOPED_TRACE(settings);
    const LocaleVariables variables(settings);
    EXPECT_EQ(UTLocale::FindOSCharset(), Charset(charset));
    EXPECT_STREQ(UTLocale::FindOSLanguage()->iso_label(), language);
    EXPECT_STREQ(UTLocale::FindOSCollation()->orv_collation_label(), collation);
  }
}

TEST(OsLocale, AnObjectKeepsWhatItFoundAndKnowsTheCharsetWithoutTheOverride) {
  const LocaleVariables before("LANG=ko_KR VQCHARSET=utf8");
  const UTLocale locale;
  // Changes the environment after the locale was built; the checks below must still see Korean,
  // and EUC-KR as the charset that the override had covered.
  const LocaleVariables after("LANG=th_TH");
  EXPECT_EQ(locale.OSCharset(), UTLocale::UTF8());
  EXPECT_EQ(locale.TrueOSCharset(), Charset("EUC-KR"));
  EXPECT_STREQ(locale.OSLanguage()->iso_label(), "ko");
}

TEST(OsLocale, AliasesMatchExactlyBeforeIgnoringCase) {
  // "JA_JP" and "ja_JP" are separate aliases, so exact case has to be tried first; "Ja_jp" equals
  // neither and takes the second. Names without an alias come back unchanged, the empty one
  // included.
  const char* const cases[][2] = {
      {"JA_JP", "JA_JP.UTF-8"},    {"ja_JP", "ja_JP.eucJP"},
      {"Ja_jp", "ja_JP.eucJP"},    {"zh_TW.BIG5", "zh_TW.big5"},
      {"a3", "a3_AZKOI8-C"},       {"da_DK.iso88591", "da_DK.ISO8859-1"},
      {"japanese", "ja_JP.eucJP"}, {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"en en_US", "en en_US"},    {"", ""},
  };
  for (const auto& [alias, canonical] : cases) {
    EXPECT_STREQ(UTLocale::get_alias(alias), canonical);
    EXPECT_STREQ(UTLocale::get_alias(alias), canonical) << "when remembered";
  }
  for (const char* name : {"en", "EN_xx.iso8859-1"})
    EXPECT_TRUE(UTLocale::is_locale_supported(name));
  for (const char* name : {"C", "de", "en_US.ISO8859-15", "en_"}) {
    EXPECT_FALSE(UTLocale::is_locale_supported(name));
  }
}

TEST(OsLocale, JapaneseSystemsRespectCaseAndAccentsInTheUnicodeCollation) {
  // The charset counts as Japanese only when the system's own variables say so: LANG with sjis
  // counts even under a utf8 override, but VQCHARSET=sjis alone does not. The unclosed options in
  // the first case don't disturb this lookup.
  const struct {
    const char* settings;
    const char* specification;
    bool sensitive;
  } cases[] = {
      {"VQLANG=ja", "UCA(ignored", true}, {"LANG=en_US.sjis VQCHARSET=utf8", "UCA", true},
      {"LANG=en_US.eucJP", "UCA", true},  {"VQCHARSET=sjis", "UCA", false},
      {"VQLANG=ja", "932JPN", false},
  };
  for (const auto& [settings, specification, sensitive] : cases) {
    const LocaleVariables variables(settings);
    UTCollationTailoring tailoring;
    EXPECT_NE(UTLocale::GetCollationTailoringDefaults(specification, &tailoring), nullptr);
    EXPECT_EQ(tailoring.case_sensitivity() == CASE_SENSITIVE, sensitive) << settings;
    EXPECT_EQ(tailoring.accent_sensitivity() == ACCENT_SENSITIVE, sensitive) << settings;
  }
}

TEST(CharFunctions, StepsOverDoubleByteCharactersOnly) {
  const struct {
    const char* charset;
    size_t last_character;
  } cases[] = {{"Windows-31J", 3}, {"GB18030", 3}, {"Shift_JIS", 4}, {"Big5", 4}, {"UTF-8", 4}};
  // The last byte is a backslash in ASCII but can also be a trail byte. In Windows-31J the text
  // splits into 61, 95 95 and FA 5C, so the last character starts at 3; in Shift_JIS FA leads no
  // pair, and the backslash stands alone at 4.
  const uint8_t text[] = {'a', 0x95, 0x95, 0xFA, '\\'};
  for (const auto& [charset, last_character] : cases) {
    const ScopedEnv variable("VQCHARSET", charset);
    LS_CharFunctions functions;
    functions.init();
    EXPECT_EQ(functions.prevChar(text, std::end(text)), text + last_character) << charset;
    // At the start of the text there is nothing to step over, so the pointer stays.
    EXPECT_EQ(functions.prevChar(text, text), text);
    EXPECT_TRUE(functions.isLower('a') && functions.isUpper('A') && !functions.isAlpha(0));
    EXPECT_EQ(functions.toUpper('a'), 'A');
    EXPECT_EQ(functions.toLower('\\'), '\\');
  }
}

}  // namespace
}  // namespace admintool::test
