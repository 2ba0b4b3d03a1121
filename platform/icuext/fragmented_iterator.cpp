// Character iterators over bytes that arrive in fragments.
//
// `base.index` counts UTF-16 code units and `offset` bytes. Between the two halves of a surrogate
// pair, `offset` is already behind the character and `pending_trail` holds the second half.
#include <icuext.h>

#include <algorithm>

namespace {

using Iterator = an_icu_fragmented_iterator;

// The cast holds only while `base` is the first member of the struct, so that both have the same
// address.
Iterator& Self(UCharIterator* base) { return *reinterpret_cast<Iterator*>(base); }

// Asks for fragments until `count` bytes lie ahead or the text has ended.
void Fetch(Iterator& it, int32_t count) {
  // With `length` equal to `length_limit` the loop never runs, so `fill` may then be null. `bytes`
  // is not read anew after a call, so `fill` must append in place and not move the buffer.
  while (it.length - it.offset < count && it.length < it.length_limit) {
    const int32_t length = it.fill(it.fill_context);
    // Pulling the limit down ends the loop and keeps `fill` from being asked again. At length 10
    // and limit 16, a result of 10 ends the text at 10, and a result of 20 is cut to 16.
    if (length <= it.length) it.length_limit = it.length;
    it.length = std::clamp(length, it.length, it.length_limit);
  }
}

UChar32 Next(UCharIterator* base) {
  Iterator& it = Self(base);
  // Zero can stand for "none", because no trail surrogate is zero.
  UChar32 c = it.pending_trail;
  it.pending_trail = 0;
  if (c == 0) {
    Fetch(it, 1);
    if (it.offset == it.length) return U_SENTINEL;
    if (it.map != nullptr) {
      c = it.map[it.bytes[it.offset++]];
    } else {
      // The lead byte tells how many bytes the character needs; 0xE2 asks for 1 + 2. Without this,
      // a character cut between two fragments would read as malformed.
      Fetch(it, 1 + U8_COUNT_TRAIL_BYTES(it.bytes[it.offset]));
      U8_NEXT_OR_FFFD(it.bytes, it.offset, it.length, c);
    }
  }
  // Runs for each half of a pair. U+1F600 gives D83D and moves `offset` by 4 at once; the next
  // call gives DE00 and moves only the index.
  ++base->index;
  if (U_IS_BMP(c)) return c;
  it.pending_trail = U16_TRAIL(c);
  return U16_LEAD(c);
}

UChar32 Previous(UCharIterator* base) {
  Iterator& it = Self(base);
  if (base->index == 0) return U_SENTINEL;
  --base->index;
  if (it.map != nullptr) return it.map[it.bytes[--it.offset]];

  int32_t start = it.offset;
  UChar32 c;
  U8_PREV_OR_FFFD(it.bytes, 0, start, c);
  // Going back over a pair takes two calls. The first returns the trail and leaves `offset` behind
  // the character, just as Next does between the halves; the second returns the lead and steps
  // over the bytes.
  if (!U_IS_BMP(c) && it.pending_trail == 0) return it.pending_trail = U16_TRAIL(c);
  it.pending_trail = 0;
  it.offset = start;
  return U_IS_BMP(c) ? c : U16_LEAD(c);
}

UChar32 Current(UCharIterator* base) {
  const UChar32 c = Next(base);
  // At the end Next has not moved, so stepping back would lose a character.
  if (c != U_SENTINEL) Previous(base);
  return c;
}

UBool HasNext(UCharIterator* base) { return Current(base) != U_SENTINEL; }
UBool HasPrevious(UCharIterator* base) { return base->index > 0; }

// Stops at either end of the text.
int32_t MoveTo(UCharIterator* base, int64_t index) {
  while (base->index < index && Next(base) != U_SENTINEL) continue;
  while (base->index > index && Previous(base) != U_SENTINEL) continue;
  // Falls short of `index` when the text ends first, and is 0 for a negative one.
  return base->index;
}

int32_t GetIndex(UCharIterator* base, UCharIteratorOrigin origin) {
  if (origin == UITER_START || origin == UITER_ZERO) return 0;
  const int32_t current = base->index;
  if (origin == UITER_CURRENT) return current;
  // The length is known only by walking to the end, which fetches all remaining fragments; the
  // walk back restores the position.
  const int32_t length = MoveTo(base, INT32_MAX);
  MoveTo(base, current);
  return length;
}

int32_t Move(UCharIterator* base, int32_t delta, UCharIteratorOrigin origin) {
  // The sum is taken in 64 bits, so a large `delta` can't overflow.
  return MoveTo(base, int64_t{GetIndex(base, origin)} + delta);
}

// The index is enough: MoveTo works out `offset` and `pending_trail` again on its way.
uint32_t GetState(const UCharIterator* base) { return base->index; }

void SetState(UCharIterator* base, uint32_t state, UErrorCode* status) {
  if (U_SUCCESS(*status) && MoveTo(base, state) != int64_t{state}) {
    *status = U_INDEX_OUTOFBOUNDS_ERROR;
  }
}

constexpr UCharIterator kOperations = {.length = -1,
                                       .getIndex = GetIndex,
                                       .move = Move,
                                       .hasNext = HasNext,
                                       .hasPrevious = HasPrevious,
                                       .current = Current,
                                       .next = Next,
                                       .previous = Previous,
                                       .getState = GetState,
                                       .setState = SetState};

}  // namespace

// A null `map` makes the iterator read UTF-8. `bytes` and `map` are kept as pointers and must
// outlive it. The minimum keeps `length` within the limit, as the clamp in Fetch requires.
void uiter_setFragmentedSBCS(an_icu_fragmented_iterator* iterator, const uint8_t* bytes,
                             int32_t length, int32_t length_limit, an_icu_fill fill, void* context,
                             const UChar* map) {
  *iterator = {.base = kOperations,
               .bytes = bytes,
               .map = map,
               .fill = fill,
               .fill_context = context,
               .length = std::min(length, length_limit),
               .length_limit = length_limit};
}

void uiter_setFragmentedUTF8Simple(an_icu_fragmented_iterator* iterator, const uint8_t* bytes,
                                   int32_t length, int32_t length_limit, an_icu_fill fill,
                                   void* context) {
  uiter_setFragmentedSBCS(iterator, bytes, length, length_limit, fill, context, nullptr);
}
