// A plain set of small unsigned numbers, one bit each.
//
// A null set is an empty set wherever a pointer is taken. Functions that make or grow a set return
// null when memory runs out, having released the set they were given: replace the pointer with the
// result.
#pragma once

#include <cstdint>
#include <memory>

namespace admintool {

using a_data_chunk = uint32_t;

struct a_set {
  uint32_t size;       // In words.
  a_data_chunk* data;  // Element e is bit e % 32 of word e / 32.
};

// New sets with room for the elements 0 to n. SetFull fills all of its last word.
[[nodiscard]] a_set* SetEmpty(uint32_t n);
[[nodiscard]] a_set* SetFull(uint32_t n);
[[nodiscard]] a_set* SetDuplicate(const a_set* set);
void SetFree(a_set* set);

[[nodiscard]] a_set* SetAddElement(a_set* set, uint32_t element);
void SetRemoveElement(a_set* set, uint32_t element);
bool SetIsElement(const a_set* set, uint32_t element);
bool SetIsEmpty(const a_set* set);

// Union, intersection and difference, in place in `set1`, which is returned.
[[nodiscard]] a_set* SetOr(a_set* set1, const a_set* set2);
a_set* SetAnd(a_set* set1, const a_set* set2);
a_set* SetDifference(a_set* set1, const a_set* set2);

bool SetIsDisjoint(const a_set* set1, const a_set* set2);
bool SetIsSame(const a_set* set1, const a_set* set2);

// The smallest element, and the smallest above `element`; false when there is none.
bool SetFirstElement(const a_set* set, uint32_t& element);
bool SetNextElement(const a_set* set, uint32_t& element);

struct SetDeleter {
  void operator()(a_set* set) const { SetFree(set); }
};
using SetPtr = std::unique_ptr<a_set, SetDeleter>;

}  // namespace admintool
