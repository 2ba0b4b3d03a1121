/*
 * Turns option text into collation settings and writes the settings back as strings. Set parses
 * first and then rebuilds the ICU locale and the option strings from the stored members. Running
 * out of memory is reported as false and does not leave these methods as an exception.
 */
#include "locale/collation/tailoring.h"

#include <new>

#include "locale/collation/tailoring_words.h"

namespace admintool {

using namespace collation_key;

namespace {

bool SuitsLegacyCollation(const a_string_parms& given) {
  for (const Slot key : {kLocale, kAccent, kPunctuation, kSortType}) {
    if (given.has(key)) return false;
  }
  const auto word = GetCaseType(given.get(kCase));
  // Compares canonical names, not values: "UpperFirst" and "Respect" both mean CASE_SENSITIVE, but
  // the legacy name of that value is "Respect", so "UpperFirst" is refused.
  return !word || word->canonical == GetCaseTypeName(word->value, true);
}

}  // namespace

bool UTCollationTailoring::Set(std::string_view options, bool is_for_legacy_collation) {
  was_set_ = true;
  // Must be stored before the next line, since both parsing and rebuilding read it. After a failed
  // parse the rebuild is skipped and the strings keep their earlier text.
  is_for_legacy_collation_ = is_for_legacy_collation;
  settings_valid_ = Parse(options) && rebuild_locale_strings();
  return settings_valid_;
}

bool UTCollationTailoring::Parse(std::string_view options) try {
  a_string_parms given;
  if (ParseNewKeyValueString(options, given, MapCollationOptionTable) != PARSE_OK) return false;
  if (is_for_legacy_collation_ && !SuitsLegacyCollation(given)) return false;

  if (given.has(kLocale)) locale_ = given.get(kLocale);
  if (const auto word = GetCaseType(given.get(kCase))) case_sensitivity_ = word->value;
  if (const auto word = GetAccentType(given.get(kAccent))) accent_sensitivity_ = word->value;
  if (const auto word = GetPunctuationType(given.get(kPunctuation))) {
    // Checked after case and accents are stored, so that options of the same text count. On a new
    // tailoring, quaternary punctuation alone fails, but passes together with "Respect" for both
    // case and accents.
    const bool ignores_a_level =
        case_sensitivity_ == CASE_INSENSITIVE || accent_sensitivity_ == ACCENT_INSENSITIVE;
    if (word->value == PUNCTUATION_SENSITIVE_QUATERNARY && ignores_a_level) return false;
    punctuation_sensitivity_ = word->value;
  }
  if (const auto word = GetSortType(given.get(kSortType))) sort_type_ = word->value;
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

bool UTCollationTailoring::SetSortType(a_sort_type type) {
  sort_type_ = type;
  return rebuild_locale_strings();
}

bool UTCollationTailoring::rebuild_locale_strings() try {
  const std::string_view sort_name = GetSortTypeName(sort_type_);
  icu_locale_ = locale_;
  if (!sort_name.empty()) icu_locale_.append("@collation=").append(sort_name);

  tailoring_options_.clear();
  append_option(tailoring_options_, kLocale, locale_);

  complete_options_ = tailoring_options_;
  append_option(complete_options_, kCase,
                GetCaseTypeName(case_sensitivity_, is_for_legacy_collation_));
  append_option(complete_options_, kAccent, GetAccentTypeName(accent_sensitivity_));
  append_option(complete_options_, kPunctuation, GetPunctuationTypeName(punctuation_sensitivity_));
  append_option(complete_options_, kSortType, sort_name);
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

}  // namespace admintool
