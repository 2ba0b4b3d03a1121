#pragma once

#include <cstdint>

#include "base/containers/bit_set.h"
#include "base/memory/allocate.h"

namespace admintool {

using ArrayEntry = void*;

// The untyped core of ExpandingArray.
class ExpandingArrayBase {
 public:
  explicit ExpandingArrayBase(uint32_t starting_length);

  ArrayEntry add(uint32_t index, ArrayEntry entry);
  ArrayEntry at(uint32_t index) const { return IsUsable(index) ? _entry_array[index] : nullptr; }
  ArrayEntry remove(uint32_t index);

  void initLoopPos(uint32_t& pos) const { _entry_set.initLoopPos(pos); }
  ArrayEntry nextEntry(uint32_t& pos) const;

  // The occupied indexes.
  const BitSet& getEntrySet() const { return _entry_set; }

  // The length of the array behind the entries, whose last slot is never used.
  uint32_t holes() const { return _num_entry_holes; }

  bool error() const {
    return _entry_set.error() || (_entry_array == nullptr) != (_num_entry_holes == 0);
  }

 private:
  bool IsUsable(uint32_t index) const { return uint64_t{index} + 1 < _num_entry_holes && !error(); }
  void makeRoom(uint32_t index);
  void setError();

  BitSet _entry_set;
  HeapPtr<ArrayEntry[]> _entry_array;
  uint32_t _num_entry_holes = 0;
};

// A sparse array of pointers that grows to any index it is given. It does not own the entries.
// When it cannot grow it forgets them and stays in the error state, where every result is null.
template <typename T>
class ExpandingArray : public ExpandingArrayBase {
 public:
  explicit ExpandingArray(uint32_t starting_length = 0) : ExpandingArrayBase(starting_length) {}

  // Stores the entry and returns the one it replaces.
  T* add(uint32_t index, T* entry) { return Typed(ExpandingArrayBase::add(index, entry)); }
  T* at(uint32_t index) const { return Typed(ExpandingArrayBase::at(index)); }
  T* remove(uint32_t index) { return Typed(ExpandingArrayBase::remove(index)); }

  // After initLoopPos: the next entry in index order, with `pos` at its index; null at the end.
  T* nextEntry(uint32_t& pos) const { return Typed(ExpandingArrayBase::nextEntry(pos)); }

 private:
  static T* Typed(ArrayEntry entry) { return static_cast<T*>(entry); }
};

// An ExpandingArray used as a stack.
template <typename T>
class ExpandingStack {
 public:
  explicit ExpandingStack(uint32_t starting_length = 0) : entries_(starting_length) {}

  // False when memory ran out; the stack is then empty and in error.
  bool push(T* entry) {
    entries_.add(count_, entry);
    count_ = error() ? 0 : count_ + 1;
    return !error();
  }

  // Null when the stack is empty.
  T* pop() { return isEmpty() ? nullptr : entries_.remove(--count_); }

  uint32_t count() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  bool error() const { return entries_.error(); }

 private:
  ExpandingArray<T> entries_;
  uint32_t count_ = 0;
};

}  // namespace admintool
