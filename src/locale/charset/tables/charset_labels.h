// Every label of every character set, with the standards that know it. Some labels belong to
// several sets; a lookup finds the first of those.
#pragma once

#include "locale/charset/info/charset_info.h"

namespace admintool::charset_tables {

using namespace label_standard;

// clang-format off
inline constexpr a_charset_label kAsciiLabels[] = {
    {"646", kJava}, {"ANSI_X3.4-1968", kOrv | kIana | kMicrosoft},
    {"ANSI_X3.4-1986", kIana | kMicrosoft}, {"ASCII", kIana | kJava | kMicrosoft},
    {"ISO646-US", kIana | kJava | kMicrosoft}, {"ISO_646.irv:1991", kIana | kMicrosoft},
    {"US-ASCII", kIana | kMime | kJava | kMicrosoft | kIcu}, {"ascii7", kJava},
    {"cp367", kIana | kMicrosoft}, {"csASCII", kIana | kMicrosoft}, {"iso-ir-6", kIana},
    {"iso_646.irv:1983", kJava}, {"us", kIana}, {"windows-20127", kMicrosoft}};
// An entry holds one spelling, so CP819 for kIana and cp819 for kJava stand apart although they
// differ in case alone. Nothing here is marked kMicrosoft or kIcuFull; ISO-8859-1 itself is the
// kIcu label.
inline constexpr a_charset_label kIso8859_1Labels[] = {
    {"819", kJava}, {"8859_1", kJava}, {"CP819", kIana}, {"IBM819", kIana},
    {"ISO-8859-1", kIana | kMime | kJava | kIcu}, {"ISO_8859-1", kIana},
    {"ISO_8859-1:1987", kOrv | kIana | kJava}, {"cp819", kJava}, {"csISOLatin1", kIana | kJava},
    {"ibm-819", kJava | kIbm}, {"iso-ir-100", kIana | kJava}, {"iso_1", kHbx},
    {"l1", kIana | kJava}, {"latin1", kIana | kJava}};
// Marks are combined with OR, so a label that several standards know needs one entry: cp850
// carries five of them.
inline constexpr a_charset_label kIbm850Labels[] = {
    {"850", kIana | kJava}, {"IBM850", kOrv | kIana | kJava | kMicrosoft},
    {"cp850", kIana | kMime | kJava | kMicrosoft | kHbx}, {"csPC850Multilingual", kIana | kJava},
    {"ibm-850", kIbm}, {"ibm-850_P100-1995", kIcuFull | kIcu}, {"windows-850", kMicrosoft}};
// Unlike kIbm850Labels, this list has no kMime label, so cp437 lacks the mark that cp850 has.
inline constexpr a_charset_label kIbm437Labels[] = {
    {"437", kIana | kJava | kMicrosoft}, {"IBM437", kOrv | kIana | kJava | kMicrosoft},
    {"cp437", kIana | kJava | kMicrosoft | kHbx}, {"csPC8CodePage437", kIana | kJava},
    {"ibm-437", kIbm}, {"ibm-437_P100-1995", kIcuFull | kIcu}, {"windows-437", kMicrosoft}};
// The kOrv label hp-roman8 and the kHbx label roman8 differ, so one cannot stand in for the other.
// There is no kMime, kJava or kMicrosoft label.
inline constexpr a_charset_label kRoman8Labels[] = {
    {"csHPRoman8", kIana}, {"hp-roman8", kOrv | kIana}, {"ibm-1051", kIbm},
    {"ibm-1051_P100-1995", kIcuFull | kIcu}, {"r8", kIana}, {"roman8", kIana | kHbx}};
// The short form mac means the Roman set. The other Macintosh sets below have labels that also
// name a script or region.
inline constexpr a_charset_label kMacRomanLabels[] = {
    {"csMacintosh", kIana}, {"mac", kIana | kHbx}, {"macintosh", kOrv | kIana | kMime | kMicrosoft},
    {"macos-0_2-10.2", kIcuFull | kIcu}, {"windows-10000", kMicrosoft}};
// Two labels, sjis and ibm-943_P15A-2003, are also in kShiftJisLabels, so the order of the two
// sets decides which one a plain lookup finds. Windows-31J and windows-31j are separate entries
// because kJava has the lowercase form.
inline constexpr a_charset_label kWindows31JLabels[] = {
    {"IBM-943C", kIcu}, {"Windows-31J", kOrv | kIana}, {"cp932", kMicrosoft | kHbx},
    {"cp943c", kJava}, {"csWindows31J", kIana | kJava | kMicrosoft}, {"ibm-943", kIcu},
    {"ibm-943_P15A-2003", kIcuFull | kIcu}, {"ibm-943_VSUB_VPUA", kIcu}, {"ms932", kIcu},
    {"pck", kIcu}, {"sjis", kIcu}, {"windows-31j", kJava}, {"windows-932", kMicrosoft},
    {"x-ms-cp932", kMicrosoft}};
// The ICU converter name has the same marks here as in kWindows31JLabels and cannot tell the two
// sets apart. The label sjis can, if the standard is known: it is kHbx here and kIcu there.
inline constexpr a_charset_label kShiftJisLabels[] = {
    {"MS_Kanji", kIana | kJava | kMicrosoft},
    {"Shift_JIS", kOrv | kIana | kMime | kJava | kMicrosoft},
    {"csShiftJIS", kIana | kJava | kMicrosoft}, {"ibm-943_P15A-2003", kIcuFull | kIcu},
    {"sjis", kHbx}, {"x-sjis", kJava | kMicrosoft}};
// The kOrv name is the long registered one, while kMime has EUC-JP. Labels that begin with ibm-
// are marked kIcu here, not kIbm: the mark says which standard knows a label and does not follow
// from its prefix.
inline constexpr a_charset_label kEucJpLabels[] = {
    {"EUC-JP", kIana | kMime | kJava | kMicrosoft},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", kOrv | kIana | kJava | kMicrosoft},
    {"IBM-eucJP", kIcu}, {"X-EUC-JP", kJava | kMicrosoft},
    {"csEUCPkdFmtJapanese", kIana | kJava | kMicrosoft}, {"eucjis", kJava | kHbx},
    {"ibm-33722", kIcu}, {"ibm-33722_P12A-1999", kIcuFull | kIcu}, {"ibm-33722_VPUA", kIcu},
    {"ibm-5050", kIcu}, {"windows-51932", kMicrosoft}};
// As an encoding this is contained in GBK, which GB18030 extends in turn. The three lists share no
// label, so each name leads to exactly one of these sets.
inline constexpr a_charset_label kGb2312Labels[] = {
    {"1383", kIcu}, {"EUC-CN", kIcu}, {"GB2312", kOrv | kIana | kMime | kJava}, {"cp1383", kIcu},
    {"csGB2312", kIana}, {"eucgb", kHbx}, {"hp15CN", kIcu}, {"ibm-1383", kIbm},
    {"ibm-1383_P110-1999", kIcuFull | kIcu}, {"ibm-1383_VPUA", kIcu}, {"ibm-eucCN", kIcu}};
// No label here is marked kIana or kMicrosoft. The kMime label has the x- prefix and differs from
// the kOrv name EUC-TW.
inline constexpr a_charset_label kEucTwLabels[] = {
    {"964", kJava}, {"EUC-TW", kOrv | kIcu}, {"cns11643", kIcu}, {"cp964", kJava}, {"euccns", kHbx},
    {"ibm-964", kJava | kIbm}, {"ibm-964_P110-1999", kIcuFull | kIcu}, {"ibm-964_VPUA", kIcu},
    {"ibm-eucTW", kIcu}, {"x-euc-tw", kMime}};
// ISO-8859-2 is the kIana spelling and iso-8859-2 the one for kMime, kJava and kMicrosoft. Merging
// them would change the spelling that one side gets. The lists for parts 5 to 9 have the same
// pair.
inline constexpr a_charset_label kIso8859_2Labels[] = {
    {"8859_2", kJava}, {"912", kJava}, {"ISO-8859-2", kIana}, {"ISO_8859-2", kIana},
    {"ISO_8859-2:1987", kOrv | kIana | kJava | kMicrosoft}, {"cp912", kJava},
    {"csISOLatin2", kIana | kJava | kMicrosoft}, {"ibm-912", kJava | kIbm},
    {"ibm-912_P100-1995", kIcuFull | kIcu}, {"iso-8859-2", kMime | kJava | kMicrosoft},
    {"iso-ir-101", kIana | kJava | kMicrosoft}, {"iso88592", kHbx},
    {"l2", kIana | kJava | kMicrosoft}, {"latin2", kIana | kJava | kMicrosoft},
    {"windows-28592", kMicrosoft}};
// The bare word cyrillic means this set, not windows-1251, KOI8-R or the Macintosh set, which have
// no such label.
inline constexpr a_charset_label kIso8859_5Labels[] = {
    {"8859_5", kJava}, {"915", kJava}, {"ISO-8859-5", kIana}, {"ISO_8859-5", kIana},
    {"ISO_8859-5:1988", kOrv | kIana | kJava | kMicrosoft}, {"cp915", kJava},
    {"csISOLatinCyrillic", kIana | kJava | kMicrosoft}, {"cyrillic", kIana | kJava | kMicrosoft},
    {"ibm-915", kJava | kIbm}, {"ibm-915_P100-1995", kIcuFull | kIcu},
    {"iso-8859-5", kMime | kJava | kMicrosoft}, {"iso-ir-144", kIana | kJava | kMicrosoft},
    {"iso88595", kHbx}, {"windows-28595", kMicrosoft}};
// The suffixes -E and -I tell how the direction of the text is given, explicitly or implicitly.
// The bytes stand for the same characters, so both labels belong to this one set.
inline constexpr a_charset_label kIso8859_6Labels[] = {
    {"1089", kJava}, {"8859_6", kJava}, {"ASMO-708", kIana | kJava}, {"ECMA-114", kIana | kJava},
    {"ISO-8859-6", kIana}, {"ISO-8859-6-E", kIana | kMime}, {"ISO-8859-6-I", kIana | kMime},
    {"ISO_8859-6", kIana}, {"ISO_8859-6:1987", kOrv | kIana | kJava | kMicrosoft},
    {"arabic", kIana | kJava | kMicrosoft}, {"cp1089", kJava},
    {"csISOLatinArabic", kIana | kJava | kMicrosoft}, {"ibm-1089", kJava | kIbm},
    {"ibm-1089_P100-1995", kIcuFull | kIcu}, {"iso-8859-6", kMime | kJava | kMicrosoft},
    {"iso-ir-127", kIana | kJava | kMicrosoft}, {"iso88596", kHbx}, {"windows-28596", kMicrosoft}};
// Two labels carry kHbx, greek8 and iso88597. A search that stops at the first one in this order
// gets greek8, so moving either entry can change its result.
inline constexpr a_charset_label kIso8859_7Labels[] = {
    {"813", kJava}, {"8859_7", kJava}, {"ECMA-118", kIana | kJava | kMicrosoft},
    {"ELOT_928", kIana | kJava | kMicrosoft}, {"ISO-8859-7", kIana}, {"ISO_8859-7", kIana},
    {"ISO_8859-7:1987", kOrv | kIana | kJava | kMicrosoft}, {"cp813", kJava},
    {"csISOLatinGreek", kIana | kJava | kMicrosoft}, {"greek", kIana | kJava | kMicrosoft},
    {"greek8", kIana | kJava | kMicrosoft | kHbx}, {"ibm-813", kJava | kIbm},
    {"ibm-813_P100-1995", kIcuFull | kIcu}, {"iso-8859-7", kMime | kJava | kMicrosoft},
    {"iso-ir-126", kIana | kJava | kMicrosoft}, {"iso88597", kHbx}, {"windows-28597", kMicrosoft}};
// As with Arabic, -E and -I differ in text direction and not in the character codes, so they need
// no set of their own.
inline constexpr a_charset_label kIso8859_8Labels[] = {
    {"8859_8", kJava}, {"916", kJava}, {"ISO-8859-8", kIana}, {"ISO-8859-8-E", kIana | kMime},
    {"ISO-8859-8-I", kIana | kMime}, {"ISO_8859-8", kIana},
    {"ISO_8859-8:1988", kOrv | kIana | kJava | kMicrosoft}, {"cp916", kJava},
    {"csISOLatinHebrew", kIana | kJava | kMicrosoft}, {"hebrew", kIana | kJava | kMicrosoft},
    {"ibm-916", kJava | kIbm}, {"ibm-916_P100-1995", kIcuFull | kIcu},
    {"iso-8859-8", kMime | kJava | kMicrosoft}, {"iso-ir-138", kIana | kJava | kMicrosoft},
    {"iso88598", kHbx}, {"windows-28598", kMicrosoft}};
// The Latin number is not the part number: latin5 and l5 mean part 9, while part 5 is the Cyrillic
// set above.
inline constexpr a_charset_label kIso8859_9Labels[] = {
    {"8859_9", kJava}, {"920", kJava}, {"ECMA-128", kIcu}, {"ISO-8859-9", kIana},
    {"ISO_8859-9", kIana}, {"ISO_8859-9:1989", kOrv | kIana | kMicrosoft}, {"cp920", kJava},
    {"csISOLatin5", kIana | kJava}, {"ibm-920", kJava | kIbm},
    {"ibm-920_P100-1995", kIcuFull | kIcu}, {"iso-8859-9", kMime | kJava | kMicrosoft},
    {"iso-ir-148", kIana | kJava | kMicrosoft}, {"iso88599", kHbx},
    {"l5", kIana | kJava | kMicrosoft}, {"latin5", kIana | kJava | kMicrosoft},
    {"windows-28599", kMicrosoft}};
// One spelling of the ISO name serves kOrv, kIana, kMime, kJava and kMicrosoft, so the lowercase
// twin of parts 2 and 5 to 9 is not needed. Both latin0 and Latin-9 mean this part, and neither
// number is 15.
inline constexpr a_charset_label kIso8859_15Labels[] = {
    {"8859_15", kJava}, {"923", kJava}, {"ISO-8859-15", kOrv | kIana | kMime | kJava | kMicrosoft},
    {"Latin-9", kIana | kMicrosoft}, {"cp923", kJava}, {"csisolatin0", kJava},
    {"csisolatin9", kJava}, {"ibm-923", kJava | kIbm}, {"ibm-923_P100-1998", kIcuFull | kIcu},
    {"iso15", kHbx}, {"iso8859_15_fdis", kJava}, {"l9", kMicrosoft}, {"latin0", kJava},
    {"windows-28605", kMicrosoft}};
// With no kIana label to use, the kOrv name is the ICU converter name, so that entry has three
// marks. The Central European and Greek lists do the same.
inline constexpr a_charset_label kMacCyrillicLabels[] = {
    {"MacCyrillic", kJava}, {"mac_cyr", kHbx}, {"maccy", kIcu},
    {"macos-7_3-10.2", kOrv | kIcuFull | kIcu}, {"windows-10007", kMicrosoft},
    {"x-mac-cyrillic", kMime | kMicrosoft}};
// The kMime and kMicrosoft labels differ here, whereas the Cyrillic, Greek and Turkish lists have
// one x-mac- label for both.
inline constexpr a_charset_label kMacCentralEuropeLabels[] = {
    {"mac_ee", kHbx}, {"macce", kIcu}, {"macos-29-10.2", kOrv | kIcuFull | kIcu},
    {"windows-10029", kMicrosoft}, {"x-mac-ce", kMicrosoft}, {"x-mac-centraleurroman", kMime}};
// The kHbx label macgrk2 and the kIcu label macgr are different strings, not two spellings of one.
inline constexpr a_charset_label kMacGreekLabels[] = {
    {"macgr", kIcu}, {"macgrk2", kHbx}, {"macos-6-10.2", kOrv | kIcuFull | kIcu},
    {"windows-10006", kMicrosoft}, {"x-mac-greek", kMime | kMicrosoft}};
// Here kOrv shares its label with kHbx, macturk, and not with the ICU converter as in the three
// lists before it.
inline constexpr a_charset_label kMacTurkishLabels[] = {
    {"macos-35-10.2", kIcuFull | kIcu}, {"mactr", kIcu}, {"macturk", kOrv | kHbx},
    {"windows-10081", kMicrosoft}, {"x-mac-turkish", kMime | kMicrosoft}};
// The unqualified koi8 leads to this Russian variant.
inline constexpr a_charset_label kKoi8RLabels[] = {
    {"KOI8-R", kOrv | kIana | kMime | kJava}, {"cp878", kIcu}, {"csKOI8R", kIana | kJava},
    {"ibm-878", kIbm}, {"ibm-878_P100-1996", kIcuFull | kIcu}, {"koi8", kJava | kHbx}};
// TIS-620 and cp874 are also in kWindows874Labels under other marks, kMicrosoft and kHbx. Without
// a standard to go by, the order of the sets decides between them.
inline constexpr a_charset_label kTis620Labels[] = {
    {"TIS-620", kOrv | kIana | kJava}, {"cp874", kJava}, {"eucTH", kIcu}, {"ibm-874", kJava | kIbm},
    {"ibm-874_P100-1995", kIcuFull | kIcu}, {"ibm-9066", kIbm}, {"tis620", kHbx},
    {"tis620.2533", kJava}};
// This is Big5 with the Hong Kong additions. It shares no label with kBig5Labels, so text labelled
// plain Big5 never leads here.
inline constexpr a_charset_label kBig5HkscsLabels[] = {
    {"Big5-HKSCS", kOrv | kIcu}, {"MS950_HKSCS", kJava}, {"big5hk", kHbx}, {"ibm-1375", kIbm},
    {"ibm-1375_P100-2003", kIcuFull | kIcu}};
// Two labels carry kOrv, with Big5 ahead of eucb5. The labels 950 and cp950 are also in
// kIbm950Labels, where they lack kMicrosoft, so that mark singles out this set.
inline constexpr a_charset_label kBig5Labels[] = {
    {"950", kJava | kMicrosoft}, {"Big5", kOrv | kIana | kMime | kJava | kMicrosoft},
    {"cp950", kJava | kMicrosoft | kHbx}, {"csBig5", kIana | kMicrosoft}, {"eucb5", kOrv},
    {"windows-950", kMicrosoft}, {"windows-950-2000", kIcuFull | kIcu}, {"x-big5", kIcu}};
// The 5601 labels name the Korean character standard rather than an encoding of it. Here they mean
// its EUC form, and the windows-949 labels are kept in kIbm949Labels.
inline constexpr a_charset_label kEucKrLabels[] = {
    {"5601", kJava}, {"EUC-KR", kOrv | kIana | kMime | kJava | kMicrosoft}, {"KSC_5601", kJava},
    {"KS_C_5601-1987", kJava}, {"csEUCKR", kIana | kMicrosoft}, {"eucksc", kHbx},
    {"ibm-970", kJava | kIbm}, {"ibm-970_P110-1995", kIcuFull | kIcu}, {"ibm-970_VPUA", kIcu},
    {"ibm-eucKR", kJava}, {"windows-51949", kMicrosoft}};
// There is no kMime label, although cp852 has four other marks.
inline constexpr a_charset_label kIbm852Labels[] = {
    {"852", kIana | kJava | kMicrosoft}, {"IBM852", kOrv | kIana | kJava | kMicrosoft},
    {"cp852", kIana | kJava | kMicrosoft | kHbx}, {"csPCp852", kIana | kJava}, {"ibm-852", kIbm},
    {"ibm-852_P100-1995", kIcuFull | kIcu}, {"windows-852", kMicrosoft}};
// The two labels that begin with cs belong to different standards: csIBM855 to kIana, csPCp855 to
// kJava and kIcu.
inline constexpr a_charset_label kIbm855Labels[] = {
    {"855", kIana}, {"IBM855", kOrv | kIana | kJava}, {"cp855", kIana | kJava | kHbx},
    {"csIBM855", kIana}, {"csPCp855", kJava | kIcu}, {"ibm-855", kIbm},
    {"ibm-855_P100-1995", kIcuFull | kIcu}};
// No label is marked kIana, so IBM856 has kOrv alone, where its neighbours have kIana and kJava as
// well.
inline constexpr a_charset_label kIbm856Labels[] = {
    {"856", kJava}, {"IBM856", kOrv}, {"cp856", kMime | kJava | kHbx}, {"ibm-856", kJava | kIbm},
    {"ibm-856_P100-1995", kIcuFull | kIcu}};
// For kMicrosoft there are two labels, IBM857 and windows-857; cp857 lacks that mark.
inline constexpr a_charset_label kIbm857Labels[] = {
    {"857", kIana | kJava}, {"IBM857", kOrv | kIana | kJava | kMicrosoft},
    {"cp857", kIana | kMime | kJava | kHbx}, {"csIBM857", kIana | kJava}, {"ibm-857", kIbm},
    {"ibm-857_P100-1995", kIcuFull | kIcu}, {"windows-857", kMicrosoft}};
// The lists for 863 and 865 repeat this one with another number, down to the marks, so a change to
// one probably concerns all three.
inline constexpr a_charset_label kIbm860Labels[] = {
    {"860", kIana | kJava}, {"IBM860", kOrv | kIana | kJava},
    {"cp860", kIana | kMime | kJava | kHbx}, {"csIBM860", kIana | kJava}, {"ibm-860", kIbm},
    {"ibm-860_P100-1995", kIcuFull | kIcu}};
// Besides the usual numbered forms there is cp-is, a label without the number, which a search by
// digits would miss.
inline constexpr a_charset_label kIbm861Labels[] = {
    {"861", kIana | kJava}, {"IBM861", kOrv | kIana | kJava | kMicrosoft}, {"cp-is", kIana | kJava},
    {"cp861", kIana | kMime | kJava | kHbx}, {"csIBM861", kIana | kJava}, {"ibm-861", kIbm},
    {"ibm-861_P100-1995", kIcuFull | kIcu}, {"windows-861", kMicrosoft}};
// Of the two kMicrosoft labels, DOS-862 comes first and windows-862 last.
inline constexpr a_charset_label kIbm862Labels[] = {
    {"862", kIana | kJava}, {"DOS-862", kMicrosoft}, {"IBM862", kOrv | kIana | kJava},
    {"cp862", kIana | kMime | kJava | kHbx}, {"csPC862LatinHebrew", kIana | kJava},
    {"ibm-862", kIbm}, {"ibm-862_P100-1995", kIcuFull | kIcu}, {"windows-862", kMicrosoft}};
// No label here is marked kMicrosoft, as with 860 and 865.
inline constexpr a_charset_label kIbm863Labels[] = {
    {"863", kIana | kJava}, {"IBM863", kOrv | kIana | kJava},
    {"cp863", kIana | kMime | kJava | kHbx}, {"csIBM863", kIana | kJava}, {"ibm-863", kIbm},
    {"ibm-863_P100-1995", kIcuFull | kIcu}};
// The bare number is not a label here, and the ICU converter name ends in X110-1999 instead of the
// P100-1995 of its neighbours, so neither can be derived from the number.
inline constexpr a_charset_label kIbm864Labels[] = {
    {"IBM864", kOrv | kIana | kJava}, {"cp864", kIana | kMime | kJava | kHbx},
    {"csIBM864", kIana | kJava}, {"ibm-864", kIbm}, {"ibm-864_X110-1999", kIcuFull | kIcu}};
// The numbers are all that differs from the lists for 860 and 863.
inline constexpr a_charset_label kIbm865Labels[] = {
    {"865", kIana | kJava}, {"IBM865", kOrv | kIana | kJava},
    {"cp865", kIana | kMime | kJava | kHbx}, {"csIBM865", kIana | kJava}, {"ibm-865", kIbm},
    {"ibm-865_P100-1995", kIcuFull | kIcu}};
// Unlike most of the IBM sets nearby, cp866 also carries kMicrosoft, next to windows-866.
inline constexpr a_charset_label kIbm866Labels[] = {
    {"866", kIana | kJava}, {"IBM866", kOrv | kIana | kJava},
    {"cp866", kIana | kMime | kJava | kMicrosoft | kHbx}, {"csIBM866", kIana | kJava},
    {"ibm-866", kIbm}, {"ibm-866_P100-1995", kIcuFull | kIcu}, {"windows-866", kMicrosoft}};
// The label cp-gr means this set, while the word greek leads to ISO 8859-7.
inline constexpr a_charset_label kIbm869Labels[] = {
    {"869", kIana | kJava}, {"IBM869", kOrv | kIana | kJava | kMicrosoft}, {"cp-gr", kIana | kJava},
    {"cp869", kIana | kMime | kJava | kHbx}, {"csIBM869", kIana | kJava}, {"ibm-869", kIbm},
    {"ibm-869_P100-1995", kIcuFull | kIcu}, {"windows-869", kMicrosoft}};
// TIS-620 and cp874 overlap with kTis620Labels, but the converters differ: windows-874-2000 here,
// ibm-874_P100-1995 there.
inline constexpr a_charset_label kWindows874Labels[] = {
    {"MS874", kJava}, {"TIS-620", kMicrosoft}, {"cp874", kHbx}, {"windows-874", kJava | kMicrosoft},
    {"windows-874-2000", kOrv | kIcuFull | kIcu}};
// The capital spelling is for kOrv and kIana, the lowercase one for kIcu. Neither kIcuFull nor
// kHbx marks any label.
inline constexpr a_charset_label kGb18030Labels[] = {
    {"GB18030", kOrv | kIana}, {"gb18030", kIcu}, {"ibm-1392", kIbm},
    {"windows-54936", kMicrosoft}};
// CP936 and cp936 differ in case and in marks: kIana and kJava have the first, kHbx the second.
inline constexpr a_charset_label kGbkLabels[] = {
    {"CP936", kIana | kJava}, {"GBK", kOrv | kIana | kJava | kMicrosoft}, {"MS936", kIana},
    {"cp936", kHbx}, {"windows-936", kIana | kJava | kMicrosoft},
    {"windows-936-2000", kIcuFull | kIcu}};
// The kOrv name says IBM, yet the converter is windows-949-2000 and no label is marked kIbm.
inline constexpr a_charset_label kIbm949Labels[] = {
    {"IBM949", kOrv}, {"cp949", kHbx}, {"ms949", kJava}, {"windows-949", kJava | kMicrosoft},
    {"windows-949-2000", kIcuFull | kIcu}};
// This is a different set from Big5 with a converter of its own, although 950 and cp950 are in
// both lists.
inline constexpr a_charset_label kIbm950Labels[] = {
    {"950", kJava}, {"IBM950", kOrv}, {"cp950", kJava | kHbx}, {"ibm-950", kJava | kIbm},
    {"ibm-950_P110-1999", kIcuFull | kIcu}};
// The IBM number is the Windows number plus 4096: 1250 + 4096 = 5346. The same holds up to 1254
// and again for 1258.
inline constexpr a_charset_label kWindows1250Labels[] = {
    {"cp1250", kMicrosoft | kHbx}, {"ibm-5346", kIbm}, {"ibm-5346_P100-1998", kIcuFull | kIcu},
    {"windows-1250", kOrv | kIana | kJava | kMicrosoft}};
// By the same sum, 1251 + 4096 = 5347.
inline constexpr a_charset_label kWindows1251Labels[] = {
    {"cp1251", kMicrosoft | kHbx}, {"ibm-5347", kIbm}, {"ibm-5347_P100-1998", kIcuFull | kIcu},
    {"windows-1251", kOrv | kIana | kJava | kMicrosoft}};
// ISO-8859-1 is not a label of this set, though the two agree outside the bytes 0x80 to 0x9F. The
// converter name ends in 1997, not 1998 as in the lists around it.
inline constexpr a_charset_label kWindows1252Labels[] = {
    {"cp1252", kMicrosoft | kHbx}, {"ibm-5348", kIbm}, {"ibm-5348_P100-1997", kIcuFull | kIcu},
    {"windows-1252", kOrv | kIana | kJava | kMicrosoft}};
inline constexpr a_charset_label kWindows1253Labels[] = {
    {"cp1253", kMicrosoft | kHbx}, {"ibm-5349", kIbm}, {"ibm-5349_P100-1998", kIcuFull | kIcu},
    {"windows-1253", kOrv | kIana | kJava | kMicrosoft}};
inline constexpr a_charset_label kWindows1254Labels[] = {
    {"cp1254", kMicrosoft | kHbx}, {"ibm-5350", kIbm}, {"ibm-5350_P100-1998", kIcuFull | kIcu},
    {"windows-1254", kOrv | kIana | kJava | kMicrosoft}};
// The step is 8192 here, 1255 + 8192 = 9447, so the number cannot be had by continuing from 1254.
inline constexpr a_charset_label kWindows1255Labels[] = {
    {"cp1255", kMicrosoft | kHbx}, {"ibm-9447", kIbm}, {"ibm-9447_P100-2002", kIcuFull | kIcu},
    {"windows-1255", kOrv | kIana | kJava | kMicrosoft}};
// There is no kIbm label, and the converter has a Windows name in place of an IBM one.
inline constexpr a_charset_label kWindows1256Labels[] = {
    {"cp1256", kMicrosoft | kHbx}, {"windows-1256", kOrv | kIana | kJava | kMicrosoft},
    {"windows-1256-2000", kIcuFull | kIcu}};
// Like 1255, this one is 8192 above its Windows number: 1257 + 8192 = 9449.
inline constexpr a_charset_label kWindows1257Labels[] = {
    {"cp1257", kMicrosoft | kHbx}, {"ibm-9449", kIbm}, {"ibm-9449_P100-2002", kIcuFull | kIcu},
    {"windows-1257", kOrv | kIana | kJava | kMicrosoft}};
// The step is 4096 again: 1258 + 4096 = 5354.
inline constexpr a_charset_label kWindows1258Labels[] = {
    {"cp1258", kMicrosoft | kHbx}, {"ibm-5354", kIbm}, {"ibm-5354_P100-1998", kIcuFull | kIcu},
    {"windows-1258", kOrv | kIana | kJava | kMicrosoft}};
// Four kIbm numbers lead to this one set, with ibm-1208 first. The kIcu label is plain UTF-8, and
// no entry is marked kIcuFull.
inline constexpr a_charset_label kUtf8Labels[] = {
    {"UTF-8", kOrv | kIana | kMime | kJava | kMicrosoft | kIcu}, {"cp1208", kIcu},
    {"ibm-1208", kIbm}, {"ibm-1209", kIbm}, {"ibm-5304", kIbm}, {"ibm-5305", kIbm}, {"utf8", kHbx},
    {"windows-65001", kMicrosoft}};
// UTF-16 with no byte order given is listed here, so it is taken as little-endian, as are unicode
// and ucs-2. Three labels carry kOrv, and UTF-16 is the first of them.
inline constexpr a_charset_label kUtf16LELabels[] = {
    {"UTF-16", kOrv | kIana | kMime | kJava | kIcu},
    {"UTF-16LE", kOrv | kIana | kMime | kJava | kIcu}, {"UTF-16PE", kOrv}, {"csUnicode", kIcu},
    {"ucs-2", kIcu}, {"unicode", kIcu}, {"utf16", kHbx}};
// Big-endian text has to be named as such: the unqualified labels are all in kUtf16LELabels.
inline constexpr a_charset_label kUtf16BELabels[] = {
    {"UTF-16BE", kOrv | kIana | kMime | kJava | kIcu}, {"UTF-16OE", kOrv}};
// CESU-8 writes a character above U+FFFF as two surrogates of three bytes each. U+1F600 takes six
// bytes, ED A0 BD ED B8 80, against four in UTF-8, so the two need separate labels.
inline constexpr a_charset_label kCesu8Labels[] = {
    {"CESU-8", kOrv | kIana | kIcu}, {"ibm-9400", kIbm}};
// clang-format on

}  // namespace admintool::charset_tables
