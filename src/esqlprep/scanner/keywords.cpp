#include "esqlprep/scanner/keywords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "base/text/ascii.h"
#include "esqlprep/input/source_charset.h"
#include "esqlprep/scanner/tokens.h"

namespace admintool::esqlprep {
namespace {

constexpr size_t kSlots = 4096;

// Of a word in lower case, as the keywords are.
constexpr size_t FirstSlot(std::string_view word) {
  constexpr size_t kMultiplier = 31;
  size_t hash = 0;
  for (const char letter : word) hash = hash * kMultiplier + static_cast<uint8_t>(letter);
  return hash % kSlots;
}

// A keyword's token number and length, by which most other words are turned away without reading
// the keyword. A token number of 0 marks a free slot.
struct Slot {
  uint16_t token;
  uint8_t size;
};

// Each keyword in the first free slot from its own on.
constexpr auto HashTable = [] {
  std::array<Slot, kSlots> slots{};
  for (size_t row = 0; row < std::size(SQL_Tokens); ++row) {
    size_t slot = FirstSlot(SQL_Tokens[row]);
    while (slots[slot].token != 0) slot = (slot + 1) % kSlots;
    slots[slot] = {static_cast<uint16_t>(kFirstKeyword + row),
                   static_cast<uint8_t>(SQL_Tokens[row].size())};
  }
  return slots;
}();

constexpr size_t kLongestKeyword =
    std::ranges::max(SQL_Tokens, {}, [](std::string_view word) { return word.size(); }).size();
static_assert(kLongestKeyword <= UINT8_MAX);

}  // namespace

int find_token(std::string_view word) {
  if (word.size() > kLongestKeyword) return token::kIdentifier;
  std::array<char, kLongestKeyword> folded_letters;
  std::transform(word.begin(), word.end(), folded_letters.begin(), AsciiToLower);
  const std::string_view folded(folded_letters.data(), word.size());
  for (size_t slot = FirstSlot(folded); HashTable[slot].token != 0; slot = (slot + 1) % kSlots) {
    const Slot& entry = HashTable[slot];
    if (entry.size == folded.size() && SQL_Tokens[entry.token - kFirstKeyword] == folded) {
      return entry.token;
    }
  }
  return token::kIdentifier;
}

bool is_token(std::string_view word) { return find_token(word) != token::kIdentifier; }

bool needs_quotes(const SourceCharset& charset, std::string_view name) {
  if (name.empty() || charset.IsDigit(name.front()) || is_token(name)) return true;
  for (; !name.empty(); name.remove_prefix(charset.FirstChar(name).size())) {
    const char first = name.front();
    const bool symbol = std::string_view("_#@$").find(first) != std::string_view::npos;
    if (!symbol && !charset.IsAlpha(first) && !charset.IsDigit(first)) return true;
  }
  return false;
}

}  // namespace admintool::esqlprep
