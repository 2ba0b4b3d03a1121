#pragma once

#include <cstdint>

#include "base/memory/allocate.h"

namespace admintool {

// A stack of 32-bit values. Growth never fails visibly: see AbandonForLackOfMemory.
class ut_stack {
 public:
  explicit ut_stack(uint32_t initial_size = 0);

  void push(uint32_t value);

  // False when the stack is empty.
  bool pop(uint32_t& value);

  bool empty() const { return _pos == 0; }
  uint32_t capacity() const { return _size; }

 private:
  uint32_t _pos = 0;
  uint32_t _size;
  HeapPtr<uint32_t[]> _values;
};

}  // namespace admintool
