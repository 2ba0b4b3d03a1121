/*
 * Translates between the words of a tailoring and its enum values. Readers turn a word into a
 * value with its canonical name, and the name functions go back from a value. The option table
 * plugs the readers into the key-value parser as value checks, and append_option takes its key
 * names from the same table, so reading and writing share one set of keys.
 */
#include "locale/collation/tailoring_words.h"

#include <algorithm>

#include "base/text/ascii.h"

namespace admintool {
namespace {

constexpr std::string_view kRespect = "Respect";
constexpr std::string_view kIgnore = "Ignore";
constexpr std::string_view kUpperFirst = "UpperFirst";
constexpr std::string_view kLowerFirst = "LowerFirst";
constexpr std::string_view kFrench = "French";
constexpr std::string_view kPrimary = "Primary";
constexpr std::string_view kQuaternary = "Quaternary";

constexpr std::string_view YesStrings[] = {kRespect, "yes", "on", "1", "true", "y", "t"};
constexpr std::string_view NoStrings[] = {kIgnore, "no", "off", "0", "false", "n", "f"};
constexpr std::string_view FrenchStrings[] = {kFrench, "f"};
constexpr std::string_view kUpperFirstWords[] = {kUpperFirst, "CapsFirst"};

// Serves both directions, so a new sort type needs just one entry here. SORTTYPE_UNKNOWN has none,
// which is why its name is empty and it cannot be asked for by a word.
constexpr OptionWord<a_sort_type> SortTypes[] = {
    {SORTTYPE_PHONEBOOK, "phonebook"}, {SORTTYPE_TRADITIONAL, "traditional"},
    {SORTTYPE_STANDARD, "standard"},   {SORTTYPE_PINYIN, "pinyin"},
    {SORTTYPE_STROKE, "stroke"},       {SORTTYPE_DIRECT, "direct"},
    {SORTTYPE_POSIX, "posix"},         {SORTTYPE_BIG5HAN, "big5han"},
    {SORTTYPE_GB2312, "gb2312han"},
};

bool IsOneOf(std::string_view word, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [word](std::string_view known) { return EqualsIgnoreCase(word, known); });
}

// Adapts a reader to the form of a ValueCheck by dropping the value: with GetCaseType, "capsfirst"
// becomes "UpperFirst", and an unknown word gives nothing.
template <auto Read>
std::optional<std::string_view> CanonicalName(std::string_view word) {
  const auto known = Read(word);
  if (!known) return std::nullopt;
  return known->canonical;
}

constexpr ValueCheck post_process_case = CanonicalName<GetCaseType>;
constexpr ValueCheck post_process_accent = CanonicalName<GetAccentType>;
constexpr ValueCheck post_process_punct = CanonicalName<GetPunctuationType>;
constexpr ValueCheck post_process_sort = CanonicalName<GetSortType>;

constexpr std::string_view kCaseKeys[] = {"Case", "CaseSensitive"};
constexpr std::string_view kAccentKeys[] = {"Accent", "AccentSensitive"};
constexpr std::string_view kPunctuationKeys[] = {"Punct", "PunctuationSensitive"};

}  // namespace

// The entries must stand in the order of collation_key::Slot, because append_option indexes the
// table by slot. constinit has it ready before any constructor of a global runs.
constinit const a_key_value_map MapCollationOptionTable[] = {
    {"Locale"},
    {"CaseSensitivity", {}, kCaseKeys, post_process_case},
    {"AccentSensitivity", {}, kAccentKeys, post_process_accent},
    {"PunctuationSensitivity", {}, kPunctuationKeys, post_process_punct},
    {"SortType", {}, {}, post_process_sort},
};

std::string_view GetCaseTypeName(a_case_sensitivity value, bool is_legacy) {
  // A legacy collation has no notion of which case comes first, so both case-sensitive values
  // share one name there.
  if (value == CASE_SENSITIVE) return is_legacy ? kRespect : kUpperFirst;
  if (value == CASE_SENSITIVE_LOWER_FIRST) return is_legacy ? kRespect : kLowerFirst;
  return kIgnore;
}

std::string_view GetAccentTypeName(an_accent_sensitivity value) {
  if (value == ACCENT_SENSITIVE_FRENCH) return kFrench;
  return value == ACCENT_SENSITIVE ? kRespect : kIgnore;
}

std::string_view GetPunctuationTypeName(a_punctuation_sensitivity value) {
  if (value == PUNCTUATION_SENSITIVE_PRIMARY) return kPrimary;
  return value == PUNCTUATION_SENSITIVE_QUATERNARY ? kQuaternary : kIgnore;
}

std::string_view GetSortTypeName(a_sort_type value) {
  for (const auto& type : SortTypes) {
    if (type.value == value) return type.canonical;
  }
  return {};
}

std::optional<OptionWord<a_case_sensitivity>> GetCaseType(std::string_view word) {
  // "Aa" and "aA" are compared exactly, as they differ in nothing but case. They come before the
  // general words.
  if (word == "Aa" || IsOneOf(word, kUpperFirstWords)) return {{CASE_SENSITIVE, kUpperFirst}};
  if (word == "aA" || EqualsIgnoreCase(word, kLowerFirst)) {
    return {{CASE_SENSITIVE_LOWER_FIRST, kLowerFirst}};
  }
  // Same value as for "UpperFirst" but another canonical name. The check for legacy collations
  // depends on that difference.
  if (IsOneOf(word, YesStrings)) return {{CASE_SENSITIVE, kRespect}};
  if (IsOneOf(word, NoStrings)) return {{CASE_INSENSITIVE, kIgnore}};
  return std::nullopt;
}

std::optional<OptionWord<an_accent_sensitivity>> GetAccentType(std::string_view word) {
  // French comes first, since "f" is a word for no as well.
  if (IsOneOf(word, FrenchStrings)) return {{ACCENT_SENSITIVE_FRENCH, kFrench}};
  if (IsOneOf(word, YesStrings)) return {{ACCENT_SENSITIVE, kRespect}};
  if (IsOneOf(word, NoStrings)) return {{ACCENT_INSENSITIVE, kIgnore}};
  return std::nullopt;
}

// The words for yes are not accepted here, since they would not tell primary from quaternary:
// "Respect" gives nothing, while "no" or "0" means ignore.
std::optional<OptionWord<a_punctuation_sensitivity>> GetPunctuationType(std::string_view word) {
  if (IsOneOf(word, NoStrings)) return {{PUNCTUATION_INSENSITIVE, kIgnore}};
  if (EqualsIgnoreCase(word, kPrimary)) return {{PUNCTUATION_SENSITIVE_PRIMARY, kPrimary}};
  if (EqualsIgnoreCase(word, kQuaternary)) return {{PUNCTUATION_SENSITIVE_QUATERNARY, kQuaternary}};
  return std::nullopt;
}

std::optional<OptionWord<a_sort_type>> GetSortType(std::string_view word) {
  for (const auto& type : SortTypes) {
    if (EqualsIgnoreCase(word, type.canonical)) return type;
  }
  return std::nullopt;
}

void append_option(std::string& options, collation_key::Slot key, std::string_view value) {
  if (value.empty()) return;
  // The separator goes in front, so the text never ends in one: appending to "Locale=de" first
  // adds ";", and appending to an empty text does not.
  if (!options.empty()) options += ';';
  options.append(MapCollationOptionTable[key].PreferredName()).append("=").append(value);
}

}  // namespace admintool
