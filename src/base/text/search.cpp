#include "base/text/search.h"

#include <strings.h>

namespace admintool {

const char* stristr(std::string_view source, std::string_view substring,
                    const CharStepper& collation) {
  if (source.data() == nullptr || substring.data() == nullptr) return nullptr;
  while (source.size() >= substring.size()) {
    if (strncasecmp(source.data(), substring.data(), substring.size()) == 0) return source.data();
    source.remove_prefix(collation.CharLength(source));
  }
  return nullptr;
}

}  // namespace admintool
