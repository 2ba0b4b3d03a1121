/*
 * Takes a collation's description from the language strings when its row has a string id, and
 * otherwise from the text kept for a custom collation.
 */
#include <cstring>

#include "base/text/bounded.h"
#include "locale/charset/info/collation_info.h"
#include "locale/messages/lang_string.h"

namespace admintool {

size_t CollationInfo::get_description(const UTLangStringBase& strings, char* dest,
                                      size_t size) const {
  if (description_strid() != 0) return strings.GetString(description_strid(), {dest, size});
  // Without room for a terminator, strlen() below would have nothing to stop it.
  if (size == 0) return 0;
  ut_strcpy(dest, size, custom_description());
  return std::strlen(dest);
}

}  // namespace admintool
