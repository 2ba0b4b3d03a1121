// What the environment says about the operating system's character set, language and collation.

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/os/environment.h"
#include "base/text/ascii.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

constexpr size_t kOverrideSize = 150;

// Where "ll_CC.charset" has its parts.
constexpr size_t kCodeLength = 2;
constexpr size_t kCountryOffset = 3;
constexpr size_t kCharsetDotOffset = 5;

struct KnownLocale {
  const char* canonical;
  std::string_view aliases;  // with a blank between them
};

constexpr KnownLocale known_locales[] = {
#include "locale/charset/tables/locale_aliases.inc"
};

// Compares a name with each row's canonical form and then its aliases, and returns the canonical
// form. `equal` decides how strict the match is.
template <typename Equal>
const char* FindKnownLocale(std::string_view name, Equal equal) {
  for (const KnownLocale& known : known_locales) {
    if (equal(name, known.canonical)) return known.canonical;
    // Splits the aliases at blanks. For "a bc" the pieces are 0 to 1 and 2 to 4; then `start`
    // becomes 5 and the loop ends. The std::min turns the npos after the last alias into the end
    // of the text.
    for (size_t start = 0, end = 0; start < known.aliases.size(); start = end + 1) {
      end = std::min(known.aliases.find(' ', start), known.aliases.size());
      if (equal(name, known.aliases.substr(start, end - start))) return known.canonical;
    }
  }
  return nullptr;
}

// Null for a name that is not in the table.
const char* CanonicalName(std::string_view name) {
  // Every path operation asks for the same name, so each thread remembers its last answer.
  thread_local struct {
    char name[48];
    const char* canonical;
  } last;
  // The storage starts zeroed, so an empty name matches at once and yields null without a search.
  if (name == last.name) return last.canonical;

  // The exact pass covers the whole table first, so an exact match in a late row beats one in an
  // early row that differs in case.
  const char* canonical = FindKnownLocale(name, std::equal_to<std::string_view>());
  if (!canonical) canonical = FindKnownLocale(name, EqualsIgnoreCase);
  // Names of up to 47 characters fit with their terminator. A longer one is searched for each time
  // and leaves the remembered answer alone. A null answer is remembered too.
  if (name.size() < sizeof last.name) {
    last.name[name.copy(last.name, name.size())] = '\0';
    last.canonical = canonical;
  }
  return canonical;
}

// Null when none of the locale variables gives a value; the two functions below accept that.
const char* OsLocaleName() { return UTLocale::get_alias(UTLocale::get_unix_locale()); }

// Takes what follows the first dot, so "en_US.UTF-8" is looked up as "UTF-8". A name without a
// dot, such as "C", gives null and leaves the choice to the caller.
const CharsetInfo* CharsetOfLocale(const char* name) {
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  return dot ? UTLocale::GetCharsetInfoFromLabel(dot + 1) : nullptr;
}

const LanguageInfo* LanguageOfLocale(const char* name) {
  if (!name) return nullptr;
  const std::string_view text = name;
  std::string_view code = text.substr(0, kCodeLength);
  // Chinese is split by country: "zh_TW" and "zh_HK" are looked up as "tw", while "zh_CN" and a
  // bare "zh" stay "zh". The length check keeps substr() from starting past the end.
  if (EqualsIgnoreCase(code, "zh") && text.size() > kCountryOffset) {
    const std::string_view country = text.substr(kCountryOffset, kCodeLength);
    if (EqualsIgnoreCase(country, "tw") || EqualsIgnoreCase(country, "hk")) code = "tw";
  }
  return UTLocale::GetLanguageInfoFromLabel(code);
}

std::optional<std::string> Override(const char* variable, bool allowed) {
  return allowed ? ut_getenv(variable, kOverrideSize) : std::nullopt;
}

}  // namespace

// The order of the names is the precedence: LC_ALL overrides the rest and LANG is the last resort.
// The one value found serves for both character set and language.
const char* UTLocale::get_unix_locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"}) {
    if (const char* value = ut_getenv2(variable)) return value;
  }
  return nullptr;
}

// A name that is not in the table comes back as the caller's own pointer, so the result may live
// no longer than `locale`.
const char* UTLocale::get_alias(const char* locale) {
  if (!locale) return nullptr;
  const char* canonical = CanonicalName(locale);
  return canonical ? canonical : locale;
}

bool UTLocale::is_locale_supported(const char* locale) {
  if (!locale) return false;
  const std::string_view name = get_alias(locale);
  // After aliases are resolved, "en_US.ISO8859-1" passes and "en_US.UTF-8" does not. The size is
  // tested first because substr() throws when its start lies past the end.
  return name.size() > kCharsetDotOffset && StartsWithIgnoreCase(name, "en_") &&
         EqualsIgnoreCase(name.substr(kCharsetDotOffset), ".ISO8859-1");
}

// The locale is consulted only when there is no override. An override label that matches no set
// leads straight to ISO 8859-1, as does a locale without a known character set.
const CharsetInfo* UTLocale::FindOSCharset(bool allow_env_override) {
  const auto label = Override("VQCHARSET", allow_env_override);
  const CharsetInfo* charset =
      label ? GetCharsetInfoFromLabel(*label) : CharsetOfLocale(OsLocaleName());
  return charset ? charset : CharsetById(CharsetId::kIso8859_1);
}

// Works like FindOSCharset(), with English as the last resort.
const LanguageInfo* UTLocale::FindOSLanguage(bool allow_env_override) {
  const auto label = Override("VQLANG", allow_env_override);
  const LanguageInfo* language =
      label ? GetLanguageInfoFromLabel(*label) : LanguageOfLocale(OsLocaleName());
  return language ? language : English();
}

// Null arguments are filled in from the environment. If the language has no default collation for
// the set, the English one for the same set is tried, so the character set is kept and the
// language gives way. The result can still be null.
const CollationInfo* UTLocale::FindCollation(const CharsetInfo* charset,
                                             const LanguageInfo* language) {
  if (!charset) charset = FindOSCharset();
  if (!language) language = FindOSLanguage();
  const CollationInfo* collation = GetCollationInfoFromCharsetLang(charset, language);
  return collation ? collation : GetCollationInfoFromCharsetLang(charset, English());
}

// Here the character set gives way too: first the environment's own set, then ISO 8859-1 with
// English, and at last a collation named by its label.
const CollationInfo* UTLocale::FindOSCollation() {
  const CollationInfo* collation = FindCollation(nullptr, nullptr);
  if (!collation) collation = FindCollation(CharsetById(CharsetId::kIso8859_1), English());
  return collation ? collation : GetCollationInfoFromLabel("1252LATIN1");
}

}  // namespace admintool
