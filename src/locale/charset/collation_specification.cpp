// Collation labels with options, as in "UCA(Locale=sv;CaseSensitivity=UpperFirst)".

#include <cstring>

#include "base/text/bounded.h"
#include "locale/charset/ut_locale.h"
#include "locale/collation/tailoring.h"

namespace admintool {
namespace {

// Null for a null specification, a label that GetCollationLabel cannot deliver, or an unknown one.
// `options` points into `specification`, not into the local label, so it stays valid after the
// return.
const CollationInfo* NamedCollation(const char* specification, const char** options = nullptr) {
  char label[UTLocale::kCollationLabelSize];
  if (!specification || !UTLocale::GetCollationLabel(specification, label, sizeof label, options)) {
    return nullptr;
  }
  return UTLocale::GetCollationInfoFromLabel(label);
}

bool IsJapaneseSystem() {
  const CharsetInfo* charset = UTLocale::FindOSCharset(false);
  return UTLocale::FindOSLanguage() == UTLocale::GetLanguageInfoFromLabel("ja") ||
         charset->match_label("sjis") || charset->match_label("EUC-JP");
}

}  // namespace

// Cuts the specification at its bracket: "UCA(Locale=sv)" gives the label "UCA" and options that
// start at the "(" itself, or null without a bracket. A "{" is looked for only when there is no
// "(" anywhere.
bool UTLocale::GetCollationLabel(const char* specification, char* label, size_t size,
                                 const char** options) {
  const char* bracket = std::strchr(specification, '(');
  if (!bracket) bracket = std::strchr(specification, '{');
  if (options) *options = bracket;
  return ut_strcpy(label, size, bracket ? std::string_view(specification, bracket) : specification);
}

const CollationInfo* UTLocale::GetCollationInfoAndTailoring(const char* specification,
                                                            UTCollationTailoring* tailoring) {
  const char* bracket = nullptr;
  const CollationInfo* collation = NamedCollation(specification, &bracket);
  // In both cases the tailoring is left as it was.
  if (!collation || !bracket) return collation;

  std::string_view options = bracket + 1;
  while (options.ends_with(' ')) options.remove_suffix(1);
  // The closing bracket has to match the opening one, so "UCA(Locale=sv}" is refused. A bare
  // "UCA(" fails here too, which means that there is a character to remove below.
  if (!options.ends_with(*bracket == '(' ? ')' : '}')) {
    // From was_set() the caller can tell that the label was good and the options were not.
    tailoring->Set("", false);
    return nullptr;
  }
  options.remove_suffix(1);
  return tailoring->Set(options, collation->is_legacy()) ? collation : nullptr;
}

// Options in the specification are cut off and not applied here. The tailoring changes only for an
// ICU collation on a Japanese system.
const CollationInfo* UTLocale::GetCollationTailoringDefaults(const char* specification,
                                                             UTCollationTailoring* tailoring) {
  const CollationInfo* collation = NamedCollation(specification);
  if (collation && collation->collation_type() == a_collation_type::kIcu && IsJapaneseSystem()) {
    // Otherwise voiced and unvoiced kana, and the two kana scripts, would compare equal.
    tailoring->set_case_sensitivity(CASE_SENSITIVE);
    tailoring->set_accent_sensitivity(ACCENT_SENSITIVE);
  }
  return collation;
}

}  // namespace admintool
