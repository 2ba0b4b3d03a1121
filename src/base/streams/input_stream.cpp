/*
 * Supplies the bulk operations of input streams in two forms. An unbuffered stream is read into a
 * scratch array on the stack, and the skipping and copying loops end it when a read gives nothing.
 * A buffered one lends its window to Drain, which consumes only what the receiver took, so refused
 * bytes can still be read. Comparison uses windows only when both streams are buffered.
 */
#include "base/streams/input_stream.h"

#include <algorithm>

#include "base/streams/output_stream.h"
#include "base/text/char_stepper.h"

namespace admintool {
namespace {

constexpr size_t kScratchSize = 4096;

// Most comparisons are settled by the first few bytes, so they start with small pieces.
constexpr size_t kFirstComparedPiece = 16;
constexpr size_t kLargestComparedPiece = 1024;

// -1, 0 or 1 for the bytes that both pieces have.
int CompareCommonBytes(ByteView left, ByteView right) {
  const size_t common = std::min(left.size(), right.size());
  // memcmp promises only a sign, so the clamp makes the result -1, 0 or 1. The test for 0 keeps
  // the null pointers of an ended stream away from it.
  return common != 0 ? std::clamp(std::memcmp(left.data(), right.data(), common), -1, 1) : 0;
}

int CompareLengths(size_t left, size_t right) {
  // The unsigned difference wraps and the cast brings back its sign: lengths 3 and 5 give -2.
  const auto difference = static_cast<int64_t>(left - right);
  return static_cast<int>(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
}

int CompareWindows(UTBufferedIStream& left, UTBufferedIStream& right) {
  while (true) {
    const ByteView left_piece = left.next_piece();
    const ByteView right_piece = right.next_piece();
    const size_t common = std::min(left_piece.size(), right_piece.size());
    // next_piece is empty only at the end, so at least one stream has ended; two empty pieces mean
    // equality.
    if (common == 0) return CompareLengths(left_piece.size(), right_piece.size());
    if (const int order = CompareCommonBytes(left_piece, right_piece); order != 0) return order;
    // Windows of 10 and 4 bytes both advance by 4, which leaves 6 on the left and a refill due on
    // the right.
    left.bump(common);
    right.bump(common);
  }
}

int CompareCopies(UTIStream& left, UTIStream& right) {
  uint8_t left_bytes[kLargestComparedPiece];
  uint8_t right_bytes[kLargestComparedPiece];
  for (size_t size = kFirstComparedPiece;; size = std::min(2 * size, kLargestComparedPiece)) {
    const ByteView left_piece(left_bytes, ReadFully(left, {left_bytes, size}));
    const ByteView right_piece(right_bytes, ReadFully(right, {right_bytes, size}));
    if (const int order = CompareCommonBytes(left_piece, right_piece); order != 0) return order;
    // Both sides were asked for the same size, so unequal pieces mean that one stream ran out.
    if (left_piece.empty() || left_piece.size() != right_piece.size()) {
      return CompareLengths(left_piece.size(), right_piece.size());
    }
  }
}

// Reads one piece, and ends a stream that has nothing to give, so that no loop can spin on it.
size_t GetOrEnd(UTIStream& stream, uint8_t* buffer, size_t count) {
  const size_t length = stream.get(buffer, count);
  if (length == 0) stream.set_eof();
  return length;
}

// Offers the next `count` bytes, in place, to a consumer that returns how many it took. Stops
// early at the end of the stream and when the consumer leaves any.
template <typename Consumer>
size_t Drain(UTBufferedIStream& stream, size_t count, Consumer consume) {
  size_t total = 0;
  while (total < count) {
    const ByteView window = stream.next_piece();
    if (window.empty()) break;
    const ByteView piece = window.first(std::min(window.size(), count - total));
    const size_t taken = consume(piece);
    stream.bump(taken);
    total += taken;
    if (taken < piece.size()) break;
  }
  return total;
}

}  // namespace

size_t UTIStream::do_get_mbcs(const CharStepper& collation, std::span<uint8_t, 4> character) {
  if (get(character[0]) == 0) return 0;
  const size_t following = collation.nbytes_following(character[0]);
  // At most three bytes follow the first, whatever the collation says, so the four-byte span
  // cannot overflow.
  return 1 + ReadFully(*this,
                       std::span(character).subspan(1, std::min(following, character.size() - 1)));
}

size_t UTIStream::skip(size_t count) {
  uint8_t scratch[kScratchSize];
  size_t total = 0;
  while (total < count && !eof())
    total += GetOrEnd(*this, scratch, std::min(count - total, sizeof scratch));
  return total;
}

size_t UTIStream::append_to(UTOStream& output, size_t count) {
  uint8_t scratch[kScratchSize];
  size_t total = 0;
  while (total < count && !eof() && !output.eof()) {
    const size_t length = GetOrEnd(*this, scratch, std::min(count - total, sizeof scratch));
    const size_t accepted = output.put(scratch, length);
    total += accepted;
    // The refused bytes have already left this stream, so later reads do not see them.
    if (accepted < length) break;
  }
  return total;
}

size_t UTIStream::safe_append_to(UTOStream& output) {
  UTBufferedOStream* buffered = output.get_buffered();
  if (buffered == nullptr) return append_to(output, SIZE_MAX);
  size_t total = 0;
  while (!eof()) {
    const MutableByteView space = buffered->next_space();
    if (space.empty()) break;
    // Reads straight into the output's window, so no byte is taken that the output has no room
    // for.
    const size_t length = GetOrEnd(*this, space.data(), space.size());
    buffered->bump(length);
    total += length;
  }
  return total;
}

size_t ReadFully(UTIStream& stream, MutableByteView bytes) {
  size_t held = 0;
  while (held < bytes.size() && !stream.eof()) {
    const size_t got = stream.get(bytes.data() + held, bytes.size() - held);
    if (got == 0) break;
    held += got;
  }
  return held;
}

int UTIStream::compare(UTIStream& other) {
  return _is_buffered && other._is_buffered ? CompareWindows(*get_buffered(), *other.get_buffered())
                                            : CompareCopies(*this, other);
}

void UTIStream::set_eof() {
  _eof = true;
  // With the window empty, a later get of one or more bytes goes to do_get.
  _ptr = _lim = nullptr;
}

size_t UTBufferedIStream::do_get(uint8_t* buffer, size_t count) {
  return Drain(*this, count, [&](ByteView piece) {
    buffer = std::copy(piece.begin(), piece.end(), buffer);
    return piece.size();
  });
}

size_t UTBufferedIStream::skip(size_t count) {
  return Drain(*this, count, [](ByteView piece) { return piece.size(); });
}

size_t UTBufferedIStream::append_to(UTOStream& output, size_t count) {
  return Drain(*this, count, [&](ByteView piece) { return output.put(piece); });
}

}  // namespace admintool
