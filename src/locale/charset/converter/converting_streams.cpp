/*
 * Runs a CharsetConverter inside a byte stream, on the writing or the reading side. Both streams
 * convert through Step, which keeps the counts, and work straight in the other stream's window if
 * it has one, or else through a block of their own. An error sets the end of the stream, after
 * which no more is converted. The converter keeps state between calls, so the pieces of a text
 * must pass through in order.
 */
#include "locale/charset/converter/converting_streams.h"

namespace admintool {

ORV_CONV_RET StreamConversion::Step(MutableByteView& dest, ByteView& src, bool finish) {
  const size_t room = dest.size();
  const size_t input = src.size();
  const ORV_CONV_RET result = conv_.ContinueConvert(pivot_, dest, src, finish);
  // ContinueConvert cuts what it used off the front of both views, so the shrinkage is the
  // progress.
  num_input_ += input - src.size();
  num_output_ += room - dest.size();
  return result;
}

size_t CSConvOStream::do_put(const uint8_t* bytes, size_t count) {
  ByteView src(bytes, count);
  PassOn(src, false);
  // After the end PassOn leaves `src` alone, and the result is 0.
  return count - src.size();
}

void CSConvOStream::flush(bool eof_when_done) {
  ByteView nothing;
  PassOn(nothing, true);
  if (eof_when_done) set_eof();
}

void CSConvOStream::PassOn(ByteView& src, bool last) {
  // This makes a second finish(), such as the destructor's, do nothing and leaves the first error
  // in `status_`.
  if (eof()) return;
  UTBufferedOStream* buffered = dest_.get_buffered();
  status_ = buffered ? ConvertIntoWindow(*buffered, src, last) : ConvertInBlocks(src, last);
  if (status_ != ORV_CONV_OK) set_eof();
}

// Room is asked for only when there is more to write, so a text may fill a fixed buffer exactly.
ORV_CONV_RET CSConvOStream::ConvertIntoWindow(UTBufferedOStream& dest, ByteView& src, bool last) {
  for (;;) {
    MutableByteView room = dest.get_space();
    const ORV_CONV_RET result = Step(room, src, last);
    // `room` began at ptr(), so the distance its start has moved is the number of bytes written.
    dest.bump(room.data() - dest.ptr());
    if (result != ORV_CONV_DST_BUFFER_OVERRUN || dest.next_space().empty()) return result;
  }
}

ORV_CONV_RET CSConvOStream::ConvertInBlocks(ByteView& src, bool last) {
  for (;;) {
    // A codec may write whole UTF-16 units here, hence the alignment.
    alignas(char16_t) uint8_t block[kBlockSize];
    MutableByteView room(block);
    const ORV_CONV_RET result = Step(room, src, last);
    const size_t produced = sizeof block - room.size();
    if (const size_t refused = produced - dest_.put(block, produced)) {
      // Step has counted the whole block: if 512 bytes were made and 500 taken, 12 come off again.
      num_output_ -= refused;
      return ORV_CONV_DST_BUFFER_OVERRUN;
    }
    // An overrun here only means that the block was full, so the next round goes on with an empty
    // one.
    if (result != ORV_CONV_DST_BUFFER_OVERRUN) return result;
  }
}

size_t CSConvIStream::do_get(uint8_t* buffer, size_t count) {
  MutableByteView room(buffer, count);
  while (!room.empty() && !eof()) {
    ByteView input = NextInput();
    const size_t available = input.size();
    // Only an exhausted source finishes the conversion. Until then a character split between two
    // pieces can wait in the converter for its rest.
    const bool last = available == 0 && src_.eof();
    // This runs even without input, so that output still held back gets out.
    const ORV_CONV_RET result = Step(room, input, last);
    Consume(available - input.size());

    if (ConversionStopped(result)) {
      status_ = result;
      set_eof();
    } else if (available == 0) {
      // As in every stream, the end is raised by the read that comes up short.
      if (last && !room.empty()) set_eof();
      break;
    }
  }
  return count - room.size();
}

ByteView CSConvIStream::NextInput() {
  if (UTBufferedIStream* buffered = src_.get_buffered()) return buffered->next_piece();
  // `unread_` points into `srcbuf_`, so the buffer may be filled again only when nothing is left.
  if (unread_.empty()) unread_ = {srcbuf_, src_.get(srcbuf_, sizeof srcbuf_)};
  return unread_;
}

void CSConvIStream::Consume(size_t count) {
  if (UTBufferedIStream* buffered = src_.get_buffered()) return buffered->bump(count);
  unread_ = unread_.subspan(count);
}

}  // namespace admintool
