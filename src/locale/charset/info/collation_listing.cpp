// What listings of collations need: their order and their languages.

#include <cstdlib>
#include <string>

#include "base/text/ascii.h"
#include "base/text/bounded.h"
#include "locale/charset/info/collation_info.h"

namespace admintool {

bool CollationInfo::GetLanguagesList(char* dest, size_t size, std::string_view separator,
                                     LanguageSet languages) {
  std::string list;
  // The test comes before the decrement, so the unsigned index reaches 0 and stops without
  // wrapping. A set of binary 101 gives language 2, then language 0.
  for (size_t lid = AllLanguages().size(); lid-- > 0;) {
    if (!(languages >> lid & 1)) continue;
    if (!list.empty()) list += separator;
    list += AllLanguages()[lid].iso_label();
  }
  // The whole list is built first, so a cut happens only in this copy.
  return ut_strcpy(dest, size, list);
}

// Numbers are compared by value, so a label that starts with 874 comes before "1252LATIN1", though
// as text it would come after it.
int ORVCollationIterator::compare_collations(const CollationInfo* first,
                                             const CollationInfo* second) {
  if (first->hidden() != second->hidden()) return first->hidden() ? 1 : -1;

  const char* first_label = first->orv_collation_label();
  const char* second_label = second->orv_collation_label();
  const bool numbered = IsAsciiDigit(*first_label);
  if (numbered != IsAsciiDigit(*second_label)) return numbered ? -1 : 1;
  if (numbered) {
    const long first_number = std::strtol(first_label, nullptr, 10);
    const long second_number = std::strtol(second_label, nullptr, 10);
    if (first_number != second_number) return first_number < second_number ? -1 : 1;
  }
  // Reached when neither label begins with a digit or both begin with the same number; the text
  // then decides, without regard to case.
  return stricmp(first_label, second_label);
}

}  // namespace admintool
