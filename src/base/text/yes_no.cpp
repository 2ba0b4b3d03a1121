#include "base/text/yes_no.h"

#include <algorithm>

#include "base/text/ascii.h"

namespace admintool {
namespace {

constexpr std::string_view kYesWords[] = {"yes", "on", "1", "true", "y", "t"};
constexpr std::string_view kNoWords[] = {"no", "off", "0", "false", "n", "f"};

}  // namespace

std::optional<bool> ParseYesNo(std::string_view option, WordMatch match) {
  const auto matches = [&](std::string_view word) {
    return match == WordMatch::kWhole ? EqualsIgnoreCase(option, word)
                                      : StartsWithIgnoreCase(option, word);
  };
  if (std::ranges::any_of(kYesWords, matches)) return true;
  if (std::ranges::any_of(kNoWords, matches)) return false;
  return std::nullopt;
}

}  // namespace admintool
