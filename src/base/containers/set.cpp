#include "base/containers/set.h"

#include <algorithm>

#include "base/containers/bit_words.h"
#include "base/memory/allocate.h"

namespace admintool {
namespace {

using bit_words::MaskOf;
using bit_words::WordAt;
using bit_words::WordOf;

std::span<a_data_chunk> Words(const a_set* set) {
  return set != nullptr ? std::span(set->data, set->size) : std::span<a_data_chunk>();
}

// Gives the set, which is made if null, at least `size` words.
a_set* Grow(a_set* set, uint32_t size) {
  if (set == nullptr) {
    set = static_cast<a_set*>(ut_alloc(sizeof(a_set)));
    if (set == nullptr) return nullptr;
    *set = {};
  }
  if (size <= set->size) return set;
  auto* data = static_cast<a_data_chunk*>(ut_realloc(set->data, size * sizeof(a_data_chunk)));
  if (data == nullptr) {
    SetFree(set);
    return nullptr;
  }
  std::fill(data + set->size, data + size, 0);
  *set = {size, data};
  return set;
}

template <typename Operation>
a_set* Combine(a_set* set1, const a_set* set2, Operation operation) {
  const std::span words = Words(set1);
  for (size_t i = 0; i < words.size(); ++i) words[i] = operation(words[i], WordAt(Words(set2), i));
  return set1;
}

// Whether the operation gives 0 for every pair of words.
template <typename Operation>
bool CombinesToNothing(const a_set* set1, const a_set* set2, Operation operation) {
  for (size_t i = 0; i < std::max(Words(set1).size(), Words(set2).size()); ++i) {
    if (operation(WordAt(Words(set1), i), WordAt(Words(set2), i)) != 0) return false;
  }
  return true;
}

bool FindElement(const a_set* set, uint32_t start, uint32_t& element) {
  const std::optional<uint32_t> found = bit_words::FindFrom(Words(set), start);
  if (found) element = *found;
  return found.has_value();
}

}  // namespace

a_set* SetEmpty(uint32_t n) { return Grow(nullptr, WordOf(n) + 1); }

a_set* SetFull(uint32_t n) {
  a_set* set = SetEmpty(n);
  for (a_data_chunk& word : Words(set)) word = UINT32_MAX;
  return set;
}

a_set* SetDuplicate(const a_set* set) {
  return SetIsEmpty(set) ? SetEmpty(1) : SetOr(nullptr, set);
}

void SetFree(a_set* set) {
  if (set == nullptr) return;
  ut_free(set->data);
  ut_free(set);
}

a_set* SetAddElement(a_set* set, uint32_t element) {
  set = Grow(set, WordOf(element) + 1);
  if (set != nullptr) set->data[WordOf(element)] |= MaskOf(element);
  return set;
}

void SetRemoveElement(a_set* set, uint32_t element) {
  if (SetIsElement(set, element)) set->data[WordOf(element)] &= ~MaskOf(element);
}

bool SetIsElement(const a_set* set, uint32_t element) {
  return (WordAt(Words(set), WordOf(element)) & MaskOf(element)) != 0;
}

bool SetIsEmpty(const a_set* set) { return SetIsSame(set, nullptr); }

a_set* SetOr(a_set* set1, const a_set* set2) {
  if (set1 == nullptr && SetIsEmpty(set2)) return SetEmpty(1);
  if (set2 == nullptr) return set1;
  return Combine(Grow(set1, set2->size), set2,
                 [](auto mine, auto theirs) { return mine | theirs; });
}

a_set* SetAnd(a_set* set1, const a_set* set2) {
  if (set1 != nullptr && set2 != nullptr) set1->size = std::min(set1->size, set2->size);
  return Combine(set1, set2, [](auto mine, auto theirs) { return mine & theirs; });
}

a_set* SetDifference(a_set* set1, const a_set* set2) {
  return Combine(set1, set2, [](auto mine, auto theirs) { return mine & ~theirs; });
}

bool SetIsDisjoint(const a_set* set1, const a_set* set2) {
  return CombinesToNothing(set1, set2, [](auto left, auto right) { return left & right; });
}

bool SetIsSame(const a_set* set1, const a_set* set2) {
  return CombinesToNothing(set1, set2, [](auto left, auto right) { return left ^ right; });
}

bool SetFirstElement(const a_set* set, uint32_t& element) { return FindElement(set, 0, element); }

bool SetNextElement(const a_set* set, uint32_t& element) {
  return element != UINT32_MAX && FindElement(set, element + 1, element);
}

}  // namespace admintool
