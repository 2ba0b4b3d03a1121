/*
 * Hands out a value as a growing prefix for ICU and afterwards as a run of pieces for a comparison
 * by bytes. Bytes from a stream collect in scratch_, unless the stream's own window already holds
 * the whole value. Both uses draw on at_hand_, so the prefix has to be done with before the first
 * NextPiece.
 */
#include "locale/collation/icu_fragmented_string.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/streams/input_stream.h"
#include "locale/charset/unicode/utf8.h"

namespace admintool {

ICUFragmentedString::ICUFragmentedString(const UTCollationImplementationBase& collation,
                                         UTIStream& input, size_t length)
    : collation_(collation), at_hand_(scratch_, 0), input_(&input), unread_(length) {
  UTBufferedIStream* buffered = input.get_buffered();
  if (buffered != nullptr && buffered->get_piece().size() >= length) {
    // The value is viewed in the stream's window without a copy, so the stream must not be read
    // again while the value is in use.
    at_hand_ = buffered->get_piece().first(length);
    buffered->bump(length);
    unread_ = 0;
  }
}

size_t ICUFragmentedString::trimmed_prefix_len() const {
  if (at_hand_.size() <= kIcuPrefixBytes) return at_hand_.size();
  const bool ends_a_character = collation_.charset()->id() == CharsetId::kUtf8 &&
                                at_hand_[kIcuPrefixBytes - 1] < kAsciiValues;
  if (ends_a_character) return kIcuPrefixBytes;
  // This finds the last character that starts at or before the limit. If one of two bytes starts
  // at 1023, the prefix ends there with 1023 bytes; if one starts at 1024, all 1024 bytes stay.
  return collation_.prev_character(AsText(at_hand_), kIcuPrefixBytes + 1);
}

ByteView ICUFragmentedString::prefix() const {
  // The last bytes before the limit are held back until it is known whether they are trimmed.
  constexpr size_t kNeverTrimmed = kIcuPrefixBytes - (kMaxUtf8Length - 1);
  return at_hand_.first(prefix_complete() ? trimmed_prefix_len()
                                          : std::min(at_hand_.size(), kNeverTrimmed));
}

void ICUFragmentedString::ReadFragment() {
  // A value made from a text has no stream, but it is complete from the start and returns here.
  if (prefix_complete()) return;
  size_t wanted = std::min(unread_, sizeof scratch_ - at_hand_.size());
  // A refill can be costly, and what a window already holds often decides a comparison.
  if (UTBufferedIStream* buffered = input_->get_buffered()) {
    wanted = std::min(wanted, buffered->next_piece().size());
  }
  const size_t count = input_->get(scratch_ + at_hand_.size(), wanted);
  at_hand_ = {scratch_, at_hand_.size() + count};
  // A read that brings nothing marks the end of the stream, whatever length was announced. Without
  // this, CompletePrefix would never finish.
  unread_ = count == 0 ? 0 : unread_ - count;
}

void ICUFragmentedString::CompletePrefix() {
  while (!prefix_complete()) ReadFragment();
}

bool ICUFragmentedString::IsLong() {
  CompletePrefix();
  return at_hand_.size() > kIcuPrefixBytes;
}

ByteView ICUFragmentedString::NextPiece() {
  if (at_hand_.empty()) ReadFragment();
  // Emptying at_hand_ lets the next read start again at the front of scratch_, over the piece just
  // returned.
  return std::exchange(at_hand_, {});
}

int ICUFragmentedString::binary_compare(ICUFragmentedString& other) {
  ByteView mine, theirs;
  for (;;) {
    if (mine.empty()) mine = NextPiece();
    if (theirs.empty()) theirs = other.NextPiece();
    const size_t common = std::min(mine.size(), theirs.size());
    // One side is still empty after a refill, so it has ended: -1 if only this value has, 0 if
    // both have.
    if (common == 0) return int{!mine.empty()} - int{!theirs.empty()};
    if (const int order = std::memcmp(mine.data(), theirs.data(), common)) return order;
    mine = mine.subspan(common);
    theirs = theirs.subspan(common);
  }
}

}  // namespace admintool
