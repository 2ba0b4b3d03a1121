// What is known about a collation: the built-in rows, which live as long as the program, and the
// descriptions of custom ones. UTLocale has the lookups; UTCollation does the comparing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "locale/charset/info/charset_info.h"
#include "locale/charset/info/language_info.h"

namespace admintool {

class UTLangStringBase;
struct a_custom_collation_info;

// The values are stored in collation records.
enum class a_collation_type : char { kLegacy = 'L', kIcu = 'I' };

struct CollationInfoPod {
  const char* orv_collation_label;
  const CharsetInfo* required_charset;
  a_collation_type collation_type;
  bool hidden;
  LanguageSet default_languages;
  LanguageSet supported_languages;
  uint32_t description_strid;
  const char* so_case;
  const char* so_caseless;
};

class CollationInfo {
 public:
  constexpr explicit CollationInfo(const CollationInfoPod& row) : row_(row) {}

  // A custom collation, which keeps its own copy of everything. What the record does not carry
  // comes from the built-in collation of the same label, if there is one.
  explicit CollationInfo(const a_custom_collation_info& record);

  constexpr ~CollationInfo() {
    if (custom_) ReleaseCustom();
  }
  CollationInfo(const CollationInfo&) = delete;
  CollationInfo& operator=(const CollationInfo&) = delete;

  const char* orv_collation_label() const { return row_.orv_collation_label; }

  // The character set whose text the collation orders; null for the Unicode collation.
  const CharsetInfo* required_charset() const { return row_.required_charset; }

  // The enterprise server's matching sort orders; empty when it has none.
  const char* so_case() const { return row_.so_case; }
  const char* so_caseless() const { return row_.so_caseless; }

  LanguageSet supported_languages() const { return row_.supported_languages; }
  LanguageSet default_languages() const { return row_.default_languages; }
  uint32_t description_strid() const { return row_.description_strid; }
  bool hidden() const { return row_.hidden; }  // not offered in listings
  a_collation_type collation_type() const { return row_.collation_type; }
  bool is_legacy() const { return row_.collation_type == a_collation_type::kLegacy; }
  bool custom() const { return custom_ != nullptr; }

  // Writes the description, cut and terminated, and returns its length.
  size_t get_description(const UTLangStringBase& strings, char* dest, size_t size) const;

  // Asserts that the collation is a custom one.
  const a_packed_collation_order* get_packed_collation_for_custom_collation() const;

  // The exact order of a legacy collation. False, with `packed` untouched, when there is none.
  bool get_packed_legacy_collation(a_packed_collation_order* packed) const;
  static bool get_packed_legacy_collation(std::string_view orv_label,
                                          a_packed_collation_order* packed);
  static bool Get_10x_UTF8_nchar_bug_packed_legacy_collation(a_packed_collation_order* packed);

  // Writes the ISO labels of `languages`, last language first. False when they were cut.
  static bool GetLanguagesList(char* dest, size_t size, std::string_view separator,
                               LanguageSet languages);

 private:
  struct Custom;

  void ReleaseCustom();
  std::string_view custom_description() const;

  CollationInfoPod row_;
  Custom* custom_ = nullptr;  // owned; a plain pointer, so that built-in rows can be constants
};

// Every built-in collation, in the order in which lookups try them.
std::span<const CollationInfo> AllCollations();

class ORVCollationIterator {
 public:
  // The order of listings, as negative, zero or positive: visible collations first, and among
  // those alike, labels that begin with a number first, by that number.
  static int compare_collations(const CollationInfo* first, const CollationInfo* second);
};

}  // namespace admintool
