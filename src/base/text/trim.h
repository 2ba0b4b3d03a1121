// Views of a text without some characters at its ends.
#pragma once

#include <algorithm>
#include <string_view>

namespace admintool {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
inline constexpr std::string_view kSpaceOrTab = " \t";

constexpr std::string_view TrimLeft(std::string_view text, std::string_view drop = kWhiteSpace) {
  return text.substr(std::min(text.find_first_not_of(drop), text.size()));
}

constexpr std::string_view TrimRight(std::string_view text, std::string_view drop = kWhiteSpace) {
  return text.substr(0, text.find_last_not_of(drop) + 1);
}

constexpr std::string_view Trim(std::string_view text, std::string_view drop = kWhiteSpace) {
  return TrimRight(TrimLeft(text, drop), drop);
}

}  // namespace admintool
