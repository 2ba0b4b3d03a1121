#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace admintool {

// Views of the items between separators. Empty items are left out.
inline std::vector<std::string_view> SplitItems(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const size_t length = std::min(text.find(separator), text.size());
    if (length > 0) items.push_back(text.substr(0, length));
    text.remove_prefix(std::min(length + 1, text.size()));
  }
  return items;
}

}  // namespace admintool
