#pragma once

#include <cstdint>
#include <span>

#include "base/memory/allocate.h"

namespace admintool {

// A growable set of unsigned numbers that can also stand for a complement: an inverted set holds
// every number that is not stored, without end.
//
// When memory runs out the set loses its contents and stays in the error state, where changes do
// nothing. Combining with a set in error puts this one in error too.
class BitSet {
 public:
  BitSet() : BitSet(1) {}
  explicit BitSet(uint32_t bits) { makeRoom(bits); }
  BitSet(const BitSet& other);
  BitSet(BitSet&& other) noexcept;
  BitSet& operator=(BitSet other) noexcept;
  ~BitSet() = default;

  // Stores at least this many bits, in an even number of 32-bit words.
  void makeRoom(uint64_t bits);
  bool error() const { return _bit_bundles == nullptr && _num_bundles != 0; }

  void set(uint32_t bit) { Assign(bit, true); }
  void clear(uint32_t bit) { Assign(bit, false); }
  bool isSet(uint32_t bit) const;

  // Looks at the stored words only, so an inverted set can be "empty" and hold higher numbers.
  bool isEmpty() const;

  void clearSet();
  void notSelf() { _invert_physical_bits = !_invert_physical_bits; }

  // Union, intersection and difference. This set grows to the other's length.
  void orWith(const BitSet& other);
  void andWith(const BitSet& other);
  void remove(const BitSet& other);

  // False when one set is inverted and the other is not, or when either is in error.
  bool isSame(const BitSet& other) const;

  // Walks the members within the stored words, in ascending order:
  //   uint32_t pos;
  //   for (set.initLoopPos(pos); set.nextSetBit(pos);) Use(pos);
  void initLoopPos(uint32_t& pos) const { pos = kBeforeFirstBit; }
  bool nextSetBit(uint32_t& pos) const;

 private:
  static constexpr uint32_t kBeforeFirstBit = UINT32_MAX;

  std::span<uint32_t> Words() const;
  uint32_t InvertMask() const { return _invert_physical_bits ? UINT32_MAX : 0; }
  uint32_t LogicalWord(size_t index) const;
  void Assign(uint32_t bit, bool member);
  void SetError();
  template <typename Operation>
  void Combine(const BitSet& other, Operation operation);

  HeapPtr<uint32_t[]> _bit_bundles;
  uint32_t _num_bundles = 0;
  bool _invert_physical_bits = false;
};

}  // namespace admintool
