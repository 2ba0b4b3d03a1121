#include "base/containers/expanding_array.h"

#include <algorithm>
#include <utility>

namespace admintool {
namespace {

constexpr float kGrowthFactor = 1.6F;
constexpr uint64_t kMinimumHoles = 30;

}  // namespace

ExpandingArrayBase::ExpandingArrayBase(uint32_t starting_length) : _entry_set(starting_length) {
  if (starting_length != 0) makeRoom(starting_length);
}

ArrayEntry ExpandingArrayBase::add(uint32_t index, ArrayEntry entry) {
  makeRoom(index);
  if (entry != nullptr && !error()) _entry_set.set(index);
  if (error()) {
    setError();
    return nullptr;
  }
  return std::exchange(_entry_array[index], entry);
}

ArrayEntry ExpandingArrayBase::remove(uint32_t index) {
  if (!IsUsable(index)) return nullptr;
  if (_entry_set.isSet(index)) _entry_set.clear(index);
  return std::exchange(_entry_array[index], nullptr);
}

ArrayEntry ExpandingArrayBase::nextEntry(uint32_t& pos) const {
  // An index stays in the set when null is stored there, which must not end the walk.
  while (_entry_set.nextSetBit(pos)) {
    if (ArrayEntry entry = at(pos)) return entry;
  }
  return nullptr;
}

void ExpandingArrayBase::makeRoom(uint32_t index) {
  if (error() || IsUsable(index)) return;
  const auto grown = static_cast<uint64_t>(kGrowthFactor * static_cast<float>(index));
  const uint64_t holes = std::max(grown, kMinimumHoles);
  if (holes > UINT32_MAX || !Reallocate(_entry_array, holes)) return setError();
  std::fill(_entry_array.get() + _num_entry_holes, _entry_array.get() + holes, nullptr);
  _num_entry_holes = static_cast<uint32_t>(holes);
}

void ExpandingArrayBase::setError() {
  _entry_array.reset();
  _num_entry_holes = 1;
}

}  // namespace admintool
