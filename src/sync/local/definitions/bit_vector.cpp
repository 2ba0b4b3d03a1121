/*
 * Keeps a counted set of bits in 32-bit elements, held either in storage the set owns or in an
 * array the caller lends. _bits points at whichever is in use, so the bit operations need not tell
 * them apart. Both Initialize forms leave the bits zero; an index at or past the count is ignored
 * on setting and reads as clear.
 */
#include <algorithm>
#include <bit>

#include "sync/local/definitions/sync_info.h"

namespace admintool::sync {

BitVector::BitVector(const BitVector& other)
    : _bitCnt(other._bitCnt),
      _elemCnt(other._elemCnt),
      _own(other._bits, other._bits + other._elemCnt) {
  _bits = _own.data();
  _freeBits = true;
}

BitVector& BitVector::operator=(const BitVector& other) {
  if (this != &other) {
    // Copying first leaves this set unchanged if the allocation throws.
    BitVector copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool BitVector::Initialize(uint32_t bitCnt) {
  try {
    _own.assign(ElemsFor(bitCnt), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  _bits = _own.data();
  _freeBits = true;
  _bitCnt = bitCnt;
  _elemCnt = ElemsFor(bitCnt);
  return true;
}

void BitVector::Initialize(uint32_t bitCnt, uint32_t* elems) {
  _own.clear();
  _own.shrink_to_fit();
  _bits = elems;
  _freeBits = false;
  _bitCnt = bitCnt;
  _elemCnt = ElemsFor(bitCnt);
  SetZero();
}

void BitVector::SetZero() { std::fill_n(_bits, _elemCnt, 0u); }

void BitVector::SetBit(uint32_t index) {
  // Index 37 lands in element 1, bit 5.
  if (index < _bitCnt) _bits[index / 32] |= 1u << (index % 32);
}

bool BitVector::IsBitSet(uint32_t index) const {
  return index < _bitCnt && (_bits[index / 32] & (1u << (index % 32))) != 0;
}

void BitVector::BitwiseOR(const BitVector& other) {
  const uint32_t common = std::min(_elemCnt, other._elemCnt);
  for (uint32_t i = 0; i < common; ++i) _bits[i] |= other._bits[i];
  // Bits of the last element beyond this set's count stay clear.
  if (common == _elemCnt && _bitCnt % 32 != 0 && _elemCnt > 0) {
    // For 40 bits the mask is 0xFF. A multiple of 32 would give mask 0 and wipe the element, hence
    // the test.
    _bits[_elemCnt - 1] &= (1u << (_bitCnt % 32)) - 1;
  }
}

bool BitVector::IsOverlap(const BitVector& other) const {
  const uint32_t common = std::min(_elemCnt, other._elemCnt);
  for (uint32_t i = 0; i < common; ++i) {
    if ((_bits[i] & other._bits[i]) != 0) return true;
  }
  return false;
}

bool BitVector::IsEmpty() const {
  return std::all_of(_bits, _bits + _elemCnt, [](uint32_t elem) { return elem == 0; });
}

}  // namespace admintool::sync
