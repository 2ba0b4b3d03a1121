#pragma once

#include <string_view>

#include "dbserver/values/text_rules.h"

namespace dbserver {

// In the pattern "%" stands for any characters, "_" for one, and "[a-c]" or "[^xy]" for one of a
// class. `escape` is one character, or empty. Characters compare by the family's collation.
bool IsLike(std::string_view text, std::string_view pattern, std::string_view escape, Family family,
            const TextRules& rules);

}  // namespace dbserver
