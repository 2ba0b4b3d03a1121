// Locale services: lookups in the built-in tables, the operating system's locale, the binding to
// the optional ICU library and the tables of the single-byte converters.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "locale/charset/info/charset_info.h"
#include "locale/charset/info/collation_info.h"
#include "locale/charset/info/language_info.h"

namespace admintool {

class ConversionTable;
class ConversionTableCache;
class UTCollationTailoring;
class UTICU;

// Any thread may use any member. An object reads the environment once, when it is built; the
// static functions read it at every call. A lookup gives the first matching row, and null when
// there is none or its argument is null.
class UTLocale {
 public:
  // The size of a buffer that holds any collation label.
  static constexpr size_t kCollationLabelSize = 33;

  UTLocale();
  ~UTLocale();
  UTLocale(const UTLocale&) = delete;
  UTLocale& operator=(const UTLocale&) = delete;

  const CharsetInfo* OSCharset() const { return os_charset_info_; }
  const CharsetInfo* TrueOSCharset() const { return true_os_charset_info_; }  // without VQCHARSET
  const LanguageInfo* OSLanguage() const { return os_language_info_; }

  static const CharsetInfo* AsciiCharset() { return CharsetById(CharsetId::kAscii); }
  static const CharsetInfo* UTF16BE() { return CharsetById(CharsetId::kUtf16BE); }
  static const CharsetInfo* UTF16LE() { return CharsetById(CharsetId::kUtf16LE); }
  static const CharsetInfo* UTF16PE() { return UTF16LE(); }  // the platform's byte order
  static const CharsetInfo* UTF16OE() { return UTF16BE(); }  // the other one
  static const CharsetInfo* UTF8() { return CharsetById(CharsetId::kUtf8); }
  static const CharsetInfo* CESU8() { return CharsetById(CharsetId::kCesu8); }
  static const LanguageInfo* English() { return &AllLanguages().front(); }

  // From VQCHARSET or VQLANG where allowed and set, else from the locale variables. Never null:
  // what is not known gives ISO-8859-1, English and a Latin-1 collation.
  static const CharsetInfo* FindOSCharset(bool allow_env_override = true);
  static const LanguageInfo* FindOSLanguage(bool allow_env_override = true);
  static const CollationInfo* FindOSCollation();

  // The default collation of a character set for a language, else for English. A null argument
  // means that of the operating system.
  static const CollationInfo* FindCollation(const CharsetInfo* charset,
                                            const LanguageInfo* language);

  // The first of LC_ALL, LC_MESSAGES, LC_CTYPE and LANG that is set, even if empty.
  static const char* get_unix_locale();
  // The canonical name of a locale; `locale` itself when it has no other.
  static const char* get_alias(const char* locale);
  // Whether the locale is an English one in ISO-8859-1.
  static bool is_locale_supported(const char* locale);

  static const CharsetInfo* GetCharsetInfoFromLabel(std::string_view label,
                                                    uint32_t standards = label_standard::kAll);
  static const CharsetInfo* GetCharsetInfoFromLabel(const char* label,
                                                    uint32_t standards = label_standard::kAll);
  static const CharsetInfo* GetCharsetInfoFromMicrosoftCID(int32_t cid);
  static const CharsetInfo* GetCharsetInfoFromProductCID(int32_t cid);
  // True for null and for the labels that say on purpose that there is no character set.
  static bool isAcceptableUnknownCharsetLabel(const char* label);
  static size_t num_charsets() { return AllCharsets().size(); }

  static const LanguageInfo* GetLanguageInfoFromLabel(std::string_view label);
  static const LanguageInfo* GetLanguageInfoFromLabel(const char* label);
  static const LanguageInfo* GetLanguageInfoFromOrvLID(ORV_LID lid);
  static const LanguageInfo* GetLanguageInfoFromPlatformLID(PLATFORM_LID) { return nullptr; }

  static const CollationInfo* GetCollationInfoFromLabel(std::string_view label);
  static const CollationInfo* GetCollationInfoFromLabel(const char* label);
  static const CollationInfo* GetDefaultCollation();
  // The default collation of a character set for a language, which is English when null.
  static const CollationInfo* GetCollationInfoFromCharsetLang(const CharsetInfo* charset,
                                                              const LanguageInfo* language);
  static size_t num_orv_collations() { return AllCollations().size(); }

  // A collation specification is a label that options may follow in ( ) or { }.
  //
  // Copies the label and tells whether it fitted. `options` receives the position of the opening
  // bracket, or null.
  static bool GetCollationLabel(const char* specification, char* label, size_t size,
                                const char** options = nullptr);
  // The collation, with its options set in `tailoring`; null when the label or an option is bad.
  static const CollationInfo* GetCollationInfoAndTailoring(const char* specification,
                                                           UTCollationTailoring* tailoring);
  // The collation, ignoring its options. On a Japanese system, makes `tailoring` sensitive to case
  // and accents for the Unicode collation.
  static const CollationInfo* GetCollationTailoringDefaults(const char* specification,
                                                            UTCollationTailoring* tailoring);

  const UTICU& icu() const { return *icu_; }
  // Whether a complete ICU library with real data was loaded.
  bool ICUIsSupported() const;
  // Whether a library was loaded that lacks an entry point.
  bool ICUVersionMismatch() const;

  // The table from one single-byte character set to another: from the conversion file, else the
  // operating system, else ICU. It is made once and lives as long as this object. Null when the
  // pair has none, which is remembered too.
  const ConversionTable* GetConversionTable(const CharsetInfo* dest, const CharsetInfo* src,
                                            bool allow_cvf = true, bool allow_os = true) const;

  // The 256 characters of a single-byte set, valid as long as this object; null for other sets.
  const char16_t* FindOrLoadSBCSToUTF16(const CharsetInfo* src) const;

  // The other way, indexed by UTF-16 unit: the byte of each character of a single-byte set, which
  // the first map gives back, and 0 for every other unit. Null for other sets and without ICU.
  const uint8_t* FindOrLoadUTF16ToSBCS(const CharsetInfo* dest) const;

  // The characters of the bytes 0x80 to 0xFF of a single-byte set.
  bool GetUnicodeUpper128(std::span<char16_t, kAsciiValues> map, const CharsetInfo* src) const;

  // Tables for the bytes 0x80 to 0xFF, made by ICU. False unless each byte is one character.
  bool icu_generate_unicode_map_upper128(std::span<char16_t, kAsciiValues> map,
                                         const CharsetInfo* src) const;
  bool icu_generate_upper128(std::span<uint8_t, kAsciiValues> upper128, const CharsetInfo* dest,
                             const CharsetInfo* src) const;

 private:
  std::unique_ptr<const UTICU> icu_;
  std::unique_ptr<ConversionTableCache> tables_;
  const CharsetInfo* os_charset_info_;
  const CharsetInfo* true_os_charset_info_;
  const LanguageInfo* os_language_info_;
};

// The locale of the process. It is built before ordinary globals and destroyed after them.
extern UTLocale Locale;

}  // namespace admintool
