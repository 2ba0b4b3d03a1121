// The words that switch a setting on or off.
#pragma once

#include <optional>
#include <string_view>

namespace admintool {

enum class WordMatch { kWhole, kPrefix };

// True for yes, on, 1, true, y and t; false for no, off, 0, false, n and f; in any case. With
// kPrefix the option need only begin with a word. Nothing for any other text.
std::optional<bool> ParseYesNo(std::string_view option, WordMatch match = WordMatch::kWhole);

}  // namespace admintool
