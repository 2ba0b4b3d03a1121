// The keys and values in which a tailoring is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text/key_value.h"
#include "locale/collation/sensitivity.h"

namespace admintool {

// The slots of MapCollationOptionTable.
namespace collation_key {
enum Slot : size_t { kLocale, kCase, kAccent, kPunctuation, kSortType, kCount };
}

extern const a_key_value_map MapCollationOptionTable[collation_key::kCount];

// The canonical names. That of an unknown sort type is empty.
std::string_view GetCaseTypeName(a_case_sensitivity value, bool is_legacy);
std::string_view GetAccentTypeName(an_accent_sensitivity value);
std::string_view GetPunctuationTypeName(a_punctuation_sensitivity value);
std::string_view GetSortTypeName(a_sort_type value);

// What a word means, and its canonical name.
template <typename Value>
struct OptionWord {
  Value value;
  std::string_view canonical;
};

// Nothing for a word that is not known.
std::optional<OptionWord<a_case_sensitivity>> GetCaseType(std::string_view word);
std::optional<OptionWord<an_accent_sensitivity>> GetAccentType(std::string_view word);
std::optional<OptionWord<a_punctuation_sensitivity>> GetPunctuationType(std::string_view word);
std::optional<OptionWord<a_sort_type>> GetSortType(std::string_view word);

// Appends "key=value", after a semicolon unless it is the first; nothing for an empty value.
void append_option(std::string& options, collation_key::Slot key, std::string_view value);

}  // namespace admintool
