// The built-in languages and collations.

#include <iterator>
#include <string_view>

#include "locale/charset/info/collation_info.h"
#include "locale/charset/tables/charset_table.h"
#include "messages/charset.h"

namespace admintool {
namespace {

using charset_tables::RowOf;
using enum CharsetId;
using enum a_collation_type;

// clang-format off
constexpr LanguageInfo kLanguages[] = {
    {"en", "us_english", "english"}, {"fr", "french"}, {"de", "german"}, {"es", "spanish"},
    {"ja", "japanese"}, {"ko", "korean"}, {"pt", "portuguese", "portugue"}, {"it", "italian"},
    {"da", "danish"}, {"no", "norwegian", "norweg"}, {"sv", "swedish"}, {"fi", "finnish"},
    {"tw", "tchinese", "tradchin"}, {"zh", "chinese", "simpchin"}, {"pl", "polish"},
    {"ru", "russian"}, {"uk", "ukrainian"}, {"cs", "czech"}, {"hu", "hungarian"}, {"el", "greek"},
    {"he", "hebrew"}, {"ar", "arabic"}, {"tr", "turkish"}, {"nl", "dutch"}, {"lt", "lithuanian"},
    {"th", "thai"},
};
// clang-format on

// The set of the languages whose ISO labels are given with blanks between them.
consteval LanguageSet Languages(std::string_view labels) {
  // Starting from the empty set means that a label which no row of kLanguages has adds nothing and
  // raises no error: Languages("en xx") equals Languages("en"). After adding or renaming a label,
  // compare the strings in the collation rows with kLanguages by eye, since the compiler will not.
  LanguageSet set = 0;
  // A language's number is its index in kLanguages, and its bit in a set is 1 shifted by that
  // number: en is 0, cs is 17 and hu is 18, so Languages("en cs hu") is 1 + 131072 + 262144 =
  // 393217. Inserting a language in the middle renumbers those after it. The sets in this table
  // follow along because they are computed from the same array, but a number written down
  // elsewhere would not.
  for (size_t lid = 0; lid < std::size(kLanguages); ++lid) {
    // This is a search for a substring, not for a whole word, which is why the blanks matter. In
    // "de no" a two-letter label can match only a whole word, but "deno" would also contain en and
    // add English. It relies on the labels being two letters long; an empty one would match every
    // string. The 1 has the type of the set, so the shift is not tied to the width of a plain int.
    if (labels.find(kLanguages[lid].iso_label()) != labels.npos) set |= LanguageSet{1} << lid;
  }
  // Since bits are joined with OR, neither the order nor a repeat of the labels matters: "sv fi"
  // and "fi sv" both give bits 10 and 11, which is 3072.
  return set;
}

// In the column of defaults this means that the collation is not the default for any language,
// which says nothing about what it supports: the UTF8 row has kNone as its defaults and kAll as
// its languages. CESU8BIN and EUC_TAIWAN are the sole rows of their character sets and have kNone
// too, so a search for a default in either set finds no row and needs another answer.
constexpr LanguageSet kNone = 0;
// With 26 languages this is (1 << 26) - 1 = 67108863, which has bits 0 to 25 set, one for each row
// of kLanguages. It grows by itself when a language is added. LanguageSet must have more bits than
// there are languages, because a shift by its full width is not a constant expression and the
// build would stop here.
constexpr LanguageSet kAll = (LanguageSet{1} << std::size(kLanguages)) - 1;
// Spanish, Norwegian, Swedish and Finnish are left out because windows-1252 has separate
// collations as their defaults: 1252SPA, 1252NOR and 1252SWEFIN. 1252LATIN1 uses this set as its
// defaults, so adding one of the four here would give that language two defaults in one character
// set. At present no language has two in any character set, and every default language of a row is
// also among those it supports.
constexpr LanguageSet kWindowsWestern = Languages("en fr de pt it da nl");
// These are the seven languages of kWindowsWestern plus es, no, sv and fi. For ISO 8859-1, ISO
// 8859-15 and code pages 850 and 860, a single Latin-1 row is the default for all eleven. Rows
// such as 850NOR or 819ESP therefore have kNone as their defaults: they support the language but
// have to be asked for by label.
constexpr LanguageSet kWestern = Languages("en fr de es pt it da no sv fi nl");

// The rows are filled by position, so this name keeps a bare true from being mistaken for another
// field. Being hidden is independent of being a default: 850LATIN1 is hidden and still the default
// for the Western languages in its set. Code that looks for a default must therefore not pass over
// hidden rows.
constexpr bool kHidden = true;
// Listed and hidden rows can share a character set. For ISO 8859-1 the 819 rows are hidden while
// ISO1LATIN1, ISO_1 and ISO_BINENG are listed; for UTF-8 the row UTF8 is hidden and UTF8BIN is
// listed.
constexpr bool kListed = false;

// Label, character set, type, visibility, the languages for which it is the default, the languages
// it supports, description, and the enterprise server's sort orders with and without case.
// clang-format off
constexpr CollationInfo kCollations[] = {
    CollationInfo({"C", RowOf(kAscii), kLegacy, kHidden, Languages("en"), Languages("en"),
        msg::kCollationC, "", ""}),
    CollationInfo({"UCA", nullptr, kIcu, kListed, kNone, kAll, msg::kCollationUca, "", ""}),
    CollationInfo({"1250LATIN2", RowOf(kWindows1250), kLegacy, kListed, Languages("en cs hu"),
        Languages("en cs hu"), msg::kCollation1250Latin2, "bin_cp1250", "bin_cp1250"}),
    CollationInfo({"1250POL", RowOf(kWindows1250), kLegacy, kListed, Languages("pl"),
        Languages("en pl"), msg::kCollation1250Pol, "bin_cp1250", "bin_cp1250"}),
    CollationInfo({"1251CYR", RowOf(kWindows1251), kLegacy, kListed, Languages("en ru uk"),
        Languages("en ru uk"), msg::kCollation1251Cyr, "cyrdict_cp1251", "cyrnocs_cp1251"}),
    CollationInfo({"1252DEU", RowOf(kWindows1252), kLegacy, kHidden, kNone, Languages("en de"),
        msg::kCollation1252Deu, "dictionary_iso_1", "nocase_iso_1"}),
    CollationInfo({"1252LATIN1", RowOf(kWindows1252), kLegacy, kListed, kWindowsWestern,
        kWindowsWestern, msg::kCollation1252Latin1, "dictionary_iso_1", "nocase_iso_1"}),
    CollationInfo({"1252LT1ACC", RowOf(kWindows1252), kLegacy, kListed, kNone, kWindowsWestern,
        msg::kCollation1252Lt1Acc, "dictionary_iso_1", "nocase_iso_1"}),
    CollationInfo({"1252NOR", RowOf(kWindows1252), kLegacy, kListed, Languages("no"),
        Languages("en no"), msg::kCollation1252Nor, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"1252SPA", RowOf(kWindows1252), kLegacy, kListed, Languages("es"),
        Languages("en es"), msg::kCollation1252Spa, "espdict_iso_1", "espnocase_iso_1"}),
    CollationInfo({"1252SWEFIN", RowOf(kWindows1252), kLegacy, kListed, Languages("sv fi"),
        Languages("en sv fi"), msg::kCollation1252Swefin, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"1252BIN", RowOf(kWindows1252), kLegacy, kListed, kNone, kWindowsWestern,
        msg::kCollation1252Bin, "dictionary_iso_1", "nocase_iso_1"}),
    CollationInfo({"1253ELL", RowOf(kWindows1253), kLegacy, kListed, Languages("en el"),
        Languages("en el"), msg::kCollation1253Ell, "elldict_iso88597", "bin_iso88597"}),
    CollationInfo({"1254TRK", RowOf(kWindows1254), kLegacy, kListed, Languages("en tr"),
        Languages("en tr"), msg::kCollation1254Trk, "turdict_iso88599", "turnocs_iso88599"}),
    CollationInfo({"1254TRKALT", RowOf(kWindows1254), kLegacy, kListed, kNone, Languages("en tr"),
        msg::kCollation1254Trkalt, "turdict_iso88599", "turnocs_iso88599"}),
    CollationInfo({"1255HEB", RowOf(kWindows1255), kLegacy, kListed, Languages("en he"),
        Languages("en he"), msg::kCollation1255Heb, "bin_cp1255", "bin_cp1255"}),
    CollationInfo({"1256ARA", RowOf(kWindows1256), kLegacy, kListed, Languages("en ar"),
        Languages("en ar"), msg::kCollation1256Ara, "bin_cp1256", "bin_cp1256"}),
    CollationInfo({"1257LIT", RowOf(kWindows1257), kLegacy, kListed, Languages("en lt"),
        Languages("en lt"), msg::kCollation1257Lit, "bin_1257", "bin_1257"}),
    CollationInfo({"437EBCDIC", RowOf(kIbm437), kLegacy, kHidden, kNone, Languages("en"),
        msg::kCollation437Ebcdic, "dictionary_cp437", "nocase_cp437"}),
    CollationInfo({"437ESP", RowOf(kIbm437), kLegacy, kHidden, Languages("es"), Languages("en es"),
        msg::kCollation437Esp, "espdict_cp437", "espnocs_cp437"}),
    CollationInfo({"437LATIN1", RowOf(kIbm437), kLegacy, kHidden, Languages("en"), Languages("en"),
        msg::kCollation437Latin1, "dictionary_cp437", "nocase_cp437"}),
    CollationInfo({"819DAN", RowOf(kIso8859_1), kLegacy, kHidden, kNone, Languages("en da"),
        msg::kCollation819Dan, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"819ESP", RowOf(kIso8859_1), kLegacy, kHidden, kNone, Languages("en es"),
        msg::kCollation819Esp, "espdict_iso_1", "espnocs_iso_1"}),
    CollationInfo({"819ISL", RowOf(kIso8859_1), kLegacy, kHidden, kNone, Languages("en"),
        msg::kCollation819Isl, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"819LATIN1", RowOf(kIso8859_1), kLegacy, kHidden, kNone, kWestern,
        msg::kCollation819Latin1, "dictionary_iso_1", "nocase_iso_1"}),
    CollationInfo({"819NOR", RowOf(kIso8859_1), kLegacy, kHidden, kNone, Languages("en no"),
        msg::kCollation819Nor, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"819SVE", RowOf(kIso8859_1), kLegacy, kHidden, kNone, Languages("en sv"),
        msg::kCollation819Sve, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"850DAN", RowOf(kIbm850), kLegacy, kHidden, kNone, Languages("en da"),
        msg::kCollation850Dan, "scandict_cp850", "scannocp_cp850"}),
    CollationInfo({"850ESP", RowOf(kIbm850), kLegacy, kHidden, kNone, Languages("en es"),
        msg::kCollation850Esp, "espdict_cp850", "espnocs_cp850"}),
    CollationInfo({"850ISL", RowOf(kIbm850), kLegacy, kHidden, kNone, Languages("en"),
        msg::kCollation850Isl, "scandict_cp850", "scannocp_cp850"}),
    CollationInfo({"850LATIN1", RowOf(kIbm850), kLegacy, kHidden, kWestern, kWestern,
        msg::kCollation850Latin1, "dictionary_cp850", "nocase_cp850"}),
    CollationInfo({"850NOR", RowOf(kIbm850), kLegacy, kHidden, kNone, Languages("en no"),
        msg::kCollation850Nor, "scandict_cp850", "scannocp_cp850"}),
    CollationInfo({"850SVE", RowOf(kIbm850), kLegacy, kHidden, kNone, Languages("en sv"),
        msg::kCollation850Sve, "scandict_cp850", "scannocp_cp850"}),
    CollationInfo({"852CYR", RowOf(kIbm852), kLegacy, kHidden, kNone, Languages("en cs hu"),
        msg::kCollation852Cyr, "bin_cp852", "bin_cp852"}),
    CollationInfo({"852LATIN2", RowOf(kIbm852), kLegacy, kHidden, Languages("en cs hu"),
        Languages("en cs hu"), msg::kCollation852Latin2, "bin_cp852", "bin_cp852"}),
    CollationInfo({"852POL", RowOf(kIbm852), kLegacy, kHidden, Languages("pl"), Languages("en pl"),
        msg::kCollation852Pol, "bin_cp852", "bin_cp852"}),
    CollationInfo({"855CYR", RowOf(kIbm855), kLegacy, kHidden, Languages("en ru uk"),
        Languages("en ru uk"), msg::kCollation855Cyr, "cyrdict_cp855", "cyrnocs_cp855"}),
    CollationInfo({"856HEB", RowOf(kIbm856), kLegacy, kHidden, Languages("en he"),
        Languages("en he"), msg::kCollation856Heb, "bin_cp856", "bin_cp856"}),
    CollationInfo({"857TRK", RowOf(kIbm857), kLegacy, kHidden, Languages("en tr"),
        Languages("en tr"), msg::kCollation857Trk, "bin_cp857", "bin_cp857"}),
    CollationInfo({"860LATIN1", RowOf(kIbm860), kLegacy, kHidden, kWestern, kWestern,
        msg::kCollation860Latin1, "bin_cp860", "bin_cp860"}),
    CollationInfo({"861ISL", RowOf(kIbm861), kLegacy, kHidden, Languages("en"), Languages("en"),
        msg::kCollation861Isl, "bin_cp861", "bin_cp861"}),
    CollationInfo({"862HEB", RowOf(kIbm862), kLegacy, kHidden, Languages("en he"),
        Languages("en he"), msg::kCollation862Heb, "bin_cp862", "bin_cp862"}),
    CollationInfo({"863LATIN1", RowOf(kIbm863), kLegacy, kHidden, Languages("en fr"),
        Languages("en fr"), msg::kCollation863Latin1, "bin_cp863", "bin_cp863"}),
    CollationInfo({"865NOR", RowOf(kIbm865), kLegacy, kHidden, Languages("en da no sv fi"),
        Languages("en da no sv fi"), msg::kCollation865Nor, "bin_cp865", "bin_cp865"}),
    CollationInfo({"866RUS", RowOf(kIbm866), kLegacy, kHidden, Languages("en ru"),
        Languages("en ru"), msg::kCollation866Rus, "rusdict_cp866", "rusnocs_cp866"}),
    CollationInfo({"869ELL", RowOf(kIbm869), kLegacy, kHidden, Languages("en el"),
        Languages("en el"), msg::kCollation869Ell, "bin_cp869", "bin_cp869"}),
    CollationInfo({"874THAIBIN", RowOf(kTis620), kLegacy, kListed, Languages("en th"),
        Languages("en th"), msg::kCollation874Thaibin, "dictionary_cp874", "dictionary_cp874"}),
    CollationInfo({"920TRK", RowOf(kIso8859_9), kLegacy, kHidden, Languages("en tr"),
        Languages("en tr"), msg::kCollation920Trk, "turdict_iso88599", "turnocs_iso88599"}),
    CollationInfo({"932JPN", RowOf(kWindows31J), kLegacy, kListed, Languages("en ja"),
        Languages("en ja"), msg::kCollation932Jpn, "bin_cp932", "bin_cp932"}),
    CollationInfo({"936ZHO", RowOf(kGbk), kLegacy, kListed, Languages("en zh"), Languages("en zh"),
        msg::kCollation936Zho, "bin_cp936", "bin_cp936"}),
    CollationInfo({"949KOR", RowOf(kIbm949), kLegacy, kListed, Languages("en ko"),
        Languages("en ko"), msg::kCollation949Kor, "bin_eucksc", "bin_eucksc"}),
    CollationInfo({"950TWN", RowOf(kBig5Hkscs), kLegacy, kHidden, kNone, Languages("en tw"),
        msg::kCollation950Twn, "bin_cp950", "bin_cp950"}),
    CollationInfo({"950ZHO_HK", RowOf(kBig5Hkscs), kLegacy, kListed, Languages("en tw"),
        Languages("en tw"), msg::kCollation950ZhoHk, "bin_cp950", "bin_cp950"}),
    CollationInfo({"950ZHO_TW", RowOf(kBig5), kLegacy, kListed, Languages("en tw"),
        Languages("en tw"), msg::kCollation950ZhoTw, "bin_cp950", "bin_cp950"}),
    CollationInfo({"EUC_CHINA", RowOf(kGb2312), kLegacy, kListed, Languages("en zh"),
        Languages("en zh"), msg::kCollationEucChina, "bin_eucgb", "bin_eucgb"}),
    CollationInfo({"EUC_JAPAN", RowOf(kEucJp), kLegacy, kListed, Languages("en ja"),
        Languages("en ja"), msg::kCollationEucJapan, "bin_eucjis", "bin_eucjis"}),
    CollationInfo({"EUC_KOREA", RowOf(kEucKr), kLegacy, kListed, Languages("en ko"),
        Languages("en ko"), msg::kCollationEucKorea, "bin_eucksc", "bin_eucksc"}),
    CollationInfo({"EUC_TAIWAN", RowOf(kEucTw), kLegacy, kListed, kNone, Languages("en tw"),
        msg::kCollationEucTaiwan, "bin_big5", "bin_big5"}),
    CollationInfo({"ISO1LATIN1", RowOf(kIso8859_1), kLegacy, kListed, kWestern, kWestern,
        msg::kCollationIso1Latin1, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"ISO9LATIN1", RowOf(kIso8859_15), kLegacy, kListed, kWestern, kWestern,
        msg::kCollationIso9Latin1, "bin_iso15", "bin_iso15"}),
    CollationInfo({"ISO_1", RowOf(kIso8859_1), kLegacy, kListed, kNone, kWestern,
        msg::kCollationIso1, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"ISO_BINENG", RowOf(kIso8859_1), kLegacy, kListed, kNone, kWestern,
        msg::kCollationIsoBineng, "bin_iso_1", "bin_iso_1"}),
    CollationInfo({"UTF8", RowOf(kUtf8), kLegacy, kHidden, kNone, kAll, msg::kCollationUtf8,
        "bin_utf8", "bin_utf8"}),
    CollationInfo({"UTF8BIN", RowOf(kUtf8), kLegacy, kListed, kAll, kAll, msg::kCollationUtf8Bin,
        "bin_utf8", "bin_utf8"}),
    CollationInfo({"CESU8BIN", RowOf(kCesu8), kLegacy, kListed, kNone, kAll,
        msg::kCollationCesu8Bin, "bin_utf8", "bin_utf8"}),
    CollationInfo({"SJIS", RowOf(kShiftJis), kLegacy, kHidden, kNone, Languages("en ja"),
        msg::kCollationSjis, "bin_sjis", "bin_sjis"}),
    CollationInfo({"SJIS2", RowOf(kShiftJis), kLegacy, kHidden, Languages("en ja"),
        Languages("en ja"), msg::kCollationSjis2, "bin_sjis", "bin_sjis"}),
    CollationInfo({"WIN_LATIN1", RowOf(kWindows1252), kLegacy, kHidden, kNone, kWindowsWestern,
        msg::kCollationWinLatin1, "dictionary_iso_1", "nocase_iso_1"}),
    CollationInfo({"WIN_LATIN5", RowOf(kWindows1254), kLegacy, kHidden, kNone, Languages("en tr"),
        msg::kCollationWinLatin5, "turdict_iso88599", "turnocs_iso88599"}),
    CollationInfo({"internal", RowOf(kIbm850), kLegacy, kHidden, kNone, Languages("en"),
        msg::kCollationInternal, "dictionary_cp850", "nocase_cp850"}),
};
// clang-format on

}  // namespace

// The position in the span is the language's number, the same one that Languages() turns into a
// bit, so callers can test a LanguageSet with the index. The array is a compile-time constant with
// static storage: the span stays valid for the whole run and can be read even by globals that are
// constructed early.
std::span<const LanguageInfo> AllLanguages() { return kLanguages; }

// The UCA row is the one built with a null character set, so code that goes from a collation to
// its set has to allow for that. The other rows hold addresses from RowOf(), which are constants
// as well, so the table needs no construction at start. Several rows may share a character set, as
// the eight for windows-1252 do, and a search by set alone is therefore ambiguous without the
// language or the label.
std::span<const CollationInfo> AllCollations() { return kCollations; }

}  // namespace admintool
