/*
 * Wraps codecs that convert only whole characters so that callers may cut input and output
 * anywhere. ContinueConvert delivers held output first, then passes the input down through
 * ConvertJoined, ConvertStaged and ConvertWholeUnits, which deal with held input, with short or
 * misaligned output and with odd sizes before the codec sees the data. What cannot be finished
 * stays in `state_` for the next call, so one stream needs one converter, and Reset before the
 * next stream.
 */
#include "locale/charset/codecs/utf16_driver.h"

#include <algorithm>
#include <utility>

namespace admintool {
namespace {

constexpr size_t kRoomForAnyCharacter = 8;
constexpr size_t kJoinedInputSize = 512;
constexpr size_t kStagedOutputSize = 1024;

// Copies as much as fits and returns how much.
size_t CopyFront(MutableByteView dest, ByteView src) {
  const size_t count = std::min(dest.size(), src.size());
  std::copy_n(src.begin(), count, dest.begin());
  return count;
}

}  // namespace

size_t Utf16CodecDriver::HeldBytes::Append(ByteView more) {
  const size_t count = CopyFront(std::span(bytes_).subspan(size_), more);
  size_ += count;
  return count;
}

size_t Utf16CodecDriver::HeldBytes::MoveTo(MutableByteView dest) {
  const size_t count = CopyFront(dest, bytes());
  Drop(count);
  return count;
}

// `count` must not exceed the size, or the unsigned subtraction wraps around.
void Utf16CodecDriver::HeldBytes::Drop(size_t count) {
  size_ -= count;
  std::memmove(bytes_, bytes_ + count, size_);
}

void Utf16CodecDriver::Reset() {
  CharsetConverterBase::Reset();
  state_ = {};
}

ORV_CONV_RET Utf16CodecDriver::ContinueConvert(PivotBuffer&, MutableByteView& dest, ByteView& src,
                                               bool finish) {
  for (;;) {
    if (!state_.destbuf.empty()) dest = dest.subspan(state_.destbuf.MoveTo(dest));
    if (!state_.destbuf.empty()) return ORV_CONV_DST_BUFFER_OVERRUN;
    // The stop is returned only once, and only after all output from before it has been delivered.
    if (state_.stop != ORV_CONV_OK) return std::exchange(state_.stop, ORV_CONV_OK);

    // With no input the codec runs even without room: only it knows whether it holds output.
    const size_t input = state_.srcbuf.size() + src.size();
    const size_t room = dest.size();
    if (input > 0 && room == 0) return ORV_CONV_DST_BUFFER_OVERRUN;

    const ORV_CONV_RET result = ConvertJoined(dest, src, finish);
    if (ConversionStopped(result)) {
      state_.stop = result;
      continue;
    }
    // Progress is judged by the sizes, not by the result: input was consumed, or output was
    // written or held. Any of these is worth another round; none means that the codec waits for
    // the rest of a character.
    const bool progressed =
        state_.srcbuf.size() + src.size() < input || dest.size() < room || !state_.destbuf.empty();
    if (progressed) continue;
    if (input == 0) return ORV_CONV_OK;

    // What is left is the start of a character.
    if (!finish) {
      src = src.subspan(state_.srcbuf.Append(src));
      return ORV_CONV_OK;
    }
    if (Meet(CharsetConversionFlags::truncated_character)) return ORV_CONV_TRUNCATED_CHARACTER;
    // `destbuf` is empty here, since held output would have counted as progress. The next round
    // delivers the substitute, and with no input left the loop then ends.
    state_.destbuf.Append(dest_csinfo_->get_substitution_character());
    state_.srcbuf.clear();
    src = src.last(0);
  }
}

// Gives the codec one aligned run of the held bytes and the new ones.
ORV_CONV_RET Utf16CodecDriver::ConvertJoined(MutableByteView& dest, ByteView& src, bool finish) {
  if (state_.srcbuf.empty() && (!reads_utf16() || is_utf16_aligned(src.data()))) {
    return ConvertStaged(dest, src, finish);
  }
  alignas(char16_t) uint8_t window[kJoinedInputSize];
  const size_t held = CopyFront(window, state_.srcbuf.bytes());
  const size_t added = CopyFront(std::span(window).subspan(held), src);

  ByteView joined(window, held + added);
  // If the window could not take all of `src`, more input follows, and the codec must not be told
  // that this is the end.
  const ORV_CONV_RET result = ConvertStaged(dest, joined, finish && added == src.size());

  const size_t consumed = joined.data() - window;
  // Consumed bytes count against the held ones first. With 1 held, 5 added and 4 consumed, the
  // held byte is dropped and `src` advances by 3.
  const size_t consumed_held = std::min(consumed, held);
  state_.srcbuf.Drop(consumed_held);
  src = src.subspan(consumed - consumed_held);
  return result;
}

// Gives the codec aligned room for a character, and holds what `dest` cannot take.
ORV_CONV_RET Utf16CodecDriver::ConvertStaged(MutableByteView& dest, ByteView& src, bool finish) {
  if (dest.size() >= kRoomForAnyCharacter && (reads_utf16() || is_utf16_aligned(dest.data()))) {
    return ConvertWholeUnits(dest, src, finish);
  }
  alignas(char16_t) uint8_t area[kStagedOutputSize];
  // Output may exceed `dest` by no more than `destbuf`, empty at this point, can hold. With 3
  // bytes in `dest` the codec gets 19; if it writes 8, then 3 are delivered and 5 are held.
  MutableByteView room(area, std::min(dest.size() + HeldBytes::kCapacity, sizeof area));
  const ORV_CONV_RET result = ConvertWholeUnits(room, src, finish);

  const ByteView staged(area, room.data());
  const size_t delivered = CopyFront(dest, staged);
  dest = dest.subspan(delivered);
  state_.destbuf.Append(staged.subspan(delivered));
  return result;
}

ORV_CONV_RET Utf16CodecDriver::ConvertWholeUnits(MutableByteView& dest, ByteView& src,
                                                 bool finish) {
  // The codec gets trimmed copies, and the caller's views advance only by what it used. Of 5 bytes
  // of UTF-16 it sees 4, and the fifth stays in `src`.
  MutableByteView room = reads_utf16() ? dest : dest.first(utf16_align(dest.size()));
  ByteView input = reads_utf16() ? src.first(utf16_align(src.size())) : src;
  const ORV_CONV_RET result = ConvertAligned(room, input, finish);
  dest = dest.subspan(room.data() - dest.data());
  src = src.subspan(input.data() - src.data());
  return result;
}

}  // namespace admintool
