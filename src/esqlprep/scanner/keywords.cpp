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

constexpr size_t FirstSlot(std::string_view word) {
  constexpr size_t kMultiplier = 31;
  size_t hash = 0;
  for (const char letter : word) hash = hash * kMultiplier + AsciiToLower(letter);
  return hash % kSlots;
}

// Token numbers, each in the first free slot from its own on; 0 is a free slot.
constexpr auto HashTable = [] {
  std::array<uint16_t, kSlots> slots{};
  for (size_t row = 0; row < std::size(SQL_Tokens); ++row) {
    size_t slot = FirstSlot(SQL_Tokens[row]);
    while (slots[slot] != 0) slot = (slot + 1) % kSlots;
    slots[slot] = kFirstKeyword + row;
  }
  return slots;
}();

// The keywords are in lower case.
constexpr size_t kLongestKeyword =
    std::ranges::max(SQL_Tokens, {}, [](std::string_view word) { return word.size(); }).size();

}  // namespace

int find_token(std::string_view word) {
  if (word.size() > kLongestKeyword) return token::kIdentifier;
  std::array<char, kLongestKeyword> folded_letters;
  std::transform(word.begin(), word.end(), folded_letters.begin(), AsciiToLower);
  const std::string_view folded(folded_letters.data(), word.size());
  for (size_t slot = FirstSlot(folded); HashTable[slot] != 0; slot = (slot + 1) % kSlots) {
    if (SQL_Tokens[HashTable[slot] - kFirstKeyword] == folded) return HashTable[slot];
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
