#include "base/containers/bit_set.h"

#include <algorithm>
#include <utility>

#include "base/containers/bit_words.h"

namespace admintool {

using bit_words::kWordBits;
using bit_words::MaskOf;
using bit_words::WordOf;

BitSet::BitSet(const BitSet& other) { orWith(other); }

BitSet::BitSet(BitSet&& other) noexcept
    : _bit_bundles(std::move(other._bit_bundles)),
      _num_bundles(std::exchange(other._num_bundles, 0)),
      _invert_physical_bits(std::exchange(other._invert_physical_bits, false)) {}

BitSet& BitSet::operator=(BitSet other) noexcept {
  _bit_bundles = std::move(other._bit_bundles);
  _num_bundles = other._num_bundles;
  _invert_physical_bits = other._invert_physical_bits;
  return *this;
}

void BitSet::makeRoom(uint64_t bits) {
  constexpr uint64_t kAllBits = uint64_t{UINT32_MAX} + 1;
  constexpr uint64_t kPairBits = 2 * kWordBits;
  const auto count =
      static_cast<uint32_t>((std::min(bits, kAllBits) + kPairBits - 1) / kPairBits * 2);
  if (count <= _num_bundles || error()) return;
  if (!Reallocate(_bit_bundles, count)) return SetError();
  std::fill(_bit_bundles.get() + _num_bundles, _bit_bundles.get() + count, 0);
  _num_bundles = count;
}

bool BitSet::isSet(uint32_t bit) const { return (LogicalWord(WordOf(bit)) & MaskOf(bit)) != 0; }

bool BitSet::isEmpty() const { return !bit_words::FindFrom(Words(), 0, InvertMask()); }

void BitSet::clearSet() {
  _invert_physical_bits = false;
  for (uint32_t& word : Words()) word = 0;
}

template <typename Operation>
void BitSet::Combine(const BitSet& other, Operation operation) {
  if (other.error()) return SetError();
  makeRoom(uint64_t{other._num_bundles} * kWordBits);
  if (error()) return;

  // The invert masks are the logical words beyond the stored ones, so they combine like any other.
  const uint32_t invert = operation(InvertMask(), other.InvertMask());
  for (size_t i = 0; i < _num_bundles; ++i) {
    _bit_bundles[i] = operation(LogicalWord(i), other.LogicalWord(i)) ^ invert;
  }
  _invert_physical_bits = invert != 0;
}

void BitSet::orWith(const BitSet& other) {
  Combine(other, [](uint32_t mine, uint32_t theirs) { return mine | theirs; });
}

void BitSet::andWith(const BitSet& other) {
  Combine(other, [](uint32_t mine, uint32_t theirs) { return mine & theirs; });
}

void BitSet::remove(const BitSet& other) {
  Combine(other, [](uint32_t mine, uint32_t theirs) { return mine & ~theirs; });
}

bool BitSet::isSame(const BitSet& other) const {
  if (error() || other.error() || InvertMask() != other.InvertMask()) return false;
  for (size_t i = 0; i < std::max(_num_bundles, other._num_bundles); ++i) {
    if (LogicalWord(i) != other.LogicalWord(i)) return false;
  }
  return true;
}

bool BitSet::nextSetBit(uint32_t& pos) const {
  ++pos;  // From kBeforeFirstBit this wraps to 0.
  const std::optional<uint32_t> found = bit_words::FindFrom(Words(), pos, InvertMask());
  // The highest number cannot be told from the starting position, so a walk ends before it.
  if (!found || *found == kBeforeFirstBit) {
    pos = std::max(pos, static_cast<uint32_t>(Words().size() * kWordBits));
    return false;
  }
  pos = *found;
  return true;
}

std::span<uint32_t> BitSet::Words() const {
  return {_bit_bundles.get(), error() ? 0 : _num_bundles};
}

uint32_t BitSet::LogicalWord(size_t index) const {
  return bit_words::WordAt(Words(), index) ^ InvertMask();
}

void BitSet::Assign(uint32_t bit, bool member) {
  makeRoom(uint64_t{bit} + 1);
  if (!error() && isSet(bit) != member) _bit_bundles[WordOf(bit)] ^= MaskOf(bit);
}

void BitSet::SetError() {
  _bit_bundles.reset();
  _num_bundles = 1;
}

}  // namespace admintool
