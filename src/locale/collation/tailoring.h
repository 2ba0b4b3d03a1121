// The options that may follow a collation's label, as in "UCA(Locale=de;SortType=phonebook)".
#pragma once

#include <string>
#include <string_view>

#include "locale/collation/sensitivity.h"

namespace admintool {

// A new tailoring ignores case and accents and respects punctuation.
class UTCollationTailoring {
 public:
  UTCollationTailoring() = default;
  UTCollationTailoring(a_case_sensitivity case_sensitivity,
                       an_accent_sensitivity accent_sensitivity,
                       a_punctuation_sensitivity punctuation = PUNCTUATION_SENSITIVE_PRIMARY)
      : case_sensitivity_(case_sensitivity),
        accent_sensitivity_(accent_sensitivity),
        punctuation_sensitivity_(punctuation) {}

  // Accents count when case does.
  explicit UTCollationTailoring(a_case_sensitivity case_sensitivity)
      : UTCollationTailoring(case_sensitivity, case_sensitivity == CASE_INSENSITIVE
                                                   ? ACCENT_INSENSITIVE
                                                   : ACCENT_SENSITIVE) {}

  // The options of an ICU collation; settings_valid() tells whether they were good.
  explicit UTCollationTailoring(std::string_view options) { Set(options, false); }

  // Applies key=value options over the present settings. False for a bad text, key or value, and
  // for quaternary punctuation unless case and accents count. A legacy collation can only be told
  // to respect or ignore case.
  bool Set(std::string_view options, bool is_for_legacy_collation);
  bool SetSortType(a_sort_type type);
  void set_case_sensitivity(a_case_sensitivity value) { case_sensitivity_ = value; }
  void set_accent_sensitivity(an_accent_sensitivity value) { accent_sensitivity_ = value; }

  a_case_sensitivity case_sensitivity() const { return case_sensitivity_; }
  an_accent_sensitivity accent_sensitivity() const { return accent_sensitivity_; }
  a_punctuation_sensitivity punctuation_sensitivity() const { return punctuation_sensitivity_; }
  a_sort_type sort_type() const { return sort_type_; }
  bool was_set() const { return was_set_; }
  bool settings_valid() const { return settings_valid_; }
  bool is_for_legacy_collation() const { return is_for_legacy_collation_; }

  // These are empty until the first rebuild, which Set and SetSortType end with.
  const std::string& GetICULocale() const { return icu_locale_; }  // "de@collation=phonebook"
  const std::string& GetTailoringOptions() const { return tailoring_options_; }  // "Locale=de"
  const std::string& GetCompleteTailoringOptions() const { return complete_options_; }

  // False when memory runs out.
  bool rebuild_locale_strings();

 private:
  bool Parse(std::string_view options);

  a_case_sensitivity case_sensitivity_ = CASE_INSENSITIVE;
  an_accent_sensitivity accent_sensitivity_ = ACCENT_INSENSITIVE;
  a_punctuation_sensitivity punctuation_sensitivity_ = PUNCTUATION_SENSITIVE_PRIMARY;
  a_sort_type sort_type_ = SORTTYPE_UNKNOWN;
  bool was_set_ = false;
  bool settings_valid_ = false;
  bool is_for_legacy_collation_ = false;
  std::string locale_;
  std::string icu_locale_;
  std::string tailoring_options_;
  std::string complete_options_;
};

}  // namespace admintool
