// UTLocale's lookups in the built-in tables.

#include <algorithm>

#include "base/text/ascii.h"
#include "locale/charset/ut_locale.h"

namespace admintool {
namespace {

// Returns a pointer into the table itself, or null. When several rows match, the earliest wins, so
// the order of a table is part of each lookup's result.
template <typename Row, typename Predicate>
const Row* FirstRow(std::span<const Row> table, Predicate matches) {
  const auto row = std::ranges::find_if(table, matches);
  return row == table.end() ? nullptr : &*row;
}

}  // namespace

const CharsetInfo* UTLocale::GetCharsetInfoFromLabel(std::string_view label, uint32_t standards) {
  return FirstRow(AllCharsets(), [&](auto& row) { return row.match_label(label, standards); });
}

// A null pointer must be caught here, because a string_view cannot be made from one.
const CharsetInfo* UTLocale::GetCharsetInfoFromLabel(const char* label, uint32_t standards) {
  return label ? GetCharsetInfoFromLabel(std::string_view(label), standards) : nullptr;
}

const CharsetInfo* UTLocale::GetCharsetInfoFromMicrosoftCID(int32_t cid) {
  return FirstRow(AllCharsets(), [&](auto& row) { return row.microsoft_cid() == cid; });
}

const CharsetInfo* UTLocale::GetCharsetInfoFromProductCID(int32_t cid) {
  return FirstRow(AllCharsets(), [&](auto& row) { return row.product_cid() == cid; });
}

// A null label counts as unknown too. Only case is ignored here, so "un-known" is not accepted,
// unlike in the matching of character set labels.
bool UTLocale::isAcceptableUnknownCharsetLabel(const char* label) {
  static constexpr std::string_view kLabels[] = {"none", "null", "unspecified", "unknown"};
  return !label ||
         std::ranges::any_of(kLabels, [&](auto known) { return EqualsIgnoreCase(known, label); });
}

const LanguageInfo* UTLocale::GetLanguageInfoFromLabel(std::string_view label) {
  // The alternative label may be null, so each label is tested before it is compared.
  const auto matches = [&](const char* known) { return known && EqualsIgnoreCase(known, label); };
  return FirstRow(AllLanguages(), [&](auto& row) {
    return matches(row.iso_label()) || matches(row.hbx_label()) || matches(row.hbx_alt_label());
  });
}

const LanguageInfo* UTLocale::GetLanguageInfoFromLabel(const char* label) {
  return label ? GetLanguageInfoFromLabel(std::string_view(label)) : nullptr;
}

const LanguageInfo* UTLocale::GetLanguageInfoFromOrvLID(ORV_LID lid) {
  // Both bounds are checked before indexing, and std::ssize keeps the comparison signed.
  return lid >= 0 && lid < std::ssize(AllLanguages()) ? &AllLanguages()[lid] : nullptr;
}

// Ignores case only: hyphens and underscores in a collation label are significant.
const CollationInfo* UTLocale::GetCollationInfoFromLabel(std::string_view label) {
  return FirstRow(AllCollations(),
                  [&](auto& row) { return EqualsIgnoreCase(row.orv_collation_label(), label); });
}

const CollationInfo* UTLocale::GetCollationInfoFromLabel(const char* label) {
  return label ? GetCollationInfoFromLabel(std::string_view(label)) : nullptr;
}

const CollationInfo* UTLocale::GetDefaultCollation() {
  return GetCollationInfoFromLabel("ISO_BINENG");
}

// Finds the first collation that orders this character set and is a default for the language, with
// English standing in for a null language. Null when no row fits both.
const CollationInfo* UTLocale::GetCollationInfoFromCharsetLang(const CharsetInfo* charset,
                                                               const LanguageInfo* language) {
  // Without this return, a null set would equal the null required_charset() of the Unicode
  // collation and could select it.
  if (!charset) return nullptr;
  // GB18030 has no collation of its own; GBK is its two-byte subset.
  if (charset->id() == CharsetId::kGb18030) charset = CharsetById(CharsetId::kGbk);
  // The language with number 3 gives the mask 8. `language` must be a row of AllLanguages(), since
  // its number comes from its address.
  const LanguageSet wanted = LanguageSet{1} << (language ? language : English())->orv_lid();
  // Comparing addresses is enough, as each character set has exactly one row.
  return FirstRow(AllCollations(), [&](auto& row) {
    return row.required_charset() == charset && (row.default_languages() & wanted);
  });
}

}  // namespace admintool
