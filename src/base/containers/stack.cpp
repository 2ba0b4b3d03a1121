#include "base/containers/stack.h"

#include "base/failure/exit_frame.h"

namespace admintool {
namespace {

constexpr uint32_t kGrowthStep = 5;

}  // namespace

ut_stack::ut_stack(uint32_t initial_size)
    : _size(initial_size != 0 ? initial_size : kGrowthStep),
      _values(static_cast<uint32_t*>(ut_alloc(_size * sizeof(uint32_t)))) {
  if (_values == nullptr) AbandonForLackOfMemory();
}

void ut_stack::push(uint32_t value) {
  if (_pos + 1 == _size) {
    if (!Reallocate(_values, size_t{_size} + kGrowthStep)) AbandonForLackOfMemory();
    _size += kGrowthStep;
  }
  _values[_pos++] = value;
}

bool ut_stack::pop(uint32_t& value) {
  if (empty()) return false;
  value = _values[--_pos];
  return true;
}

}  // namespace admintool
