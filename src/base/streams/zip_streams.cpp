#include "base/streams/zip_streams.h"

#include <new>

namespace admintool {
namespace {

constexpr size_t kScratchSize = 4096;

}  // namespace

UTZipOStream::UTZipOStream(UTOStream& destination, UTZipAlgorithm algorithm, int level,
                           int window_bits, int memory_level, int strategy)
    : ZipStream(algorithm, level, window_bits, memory_level, strategy), _dest(destination) {}

bool UTZipOStream::finish() {
  Pump({}, /*finishing=*/true);
  return !is_error();
}

size_t UTZipOStream::do_put(const uint8_t* bytes, size_t count) {
  if (eof()) return 0;
  if (_dest.eof()) codec_.SetError();
  return Pump({bytes, count}, /*finishing=*/false);
}

size_t UTZipOStream::Pump(ByteView input, bool finishing) {
  uint8_t scratch[kScratchSize];
  UTBufferedOStream* buffered = _dest.get_buffered();
  size_t consumed = 0;
  while (finishing || consumed < input.size()) {
    // A full window is left for `put` to deal with. Asking for room now would end a destination
    // that the output fits exactly.
    const bool in_place = buffered != nullptr && !buffered->get_space().empty();
    const MutableByteView output = in_place ? buffered->get_space() : scratch;
    const ZipCodec::Step step =
        finishing ? codec_.Finish(output) : codec_.Run(input.subspan(consumed), output);
    consumed += step.consumed;

    if (in_place) {
      buffered->bump(step.produced);
    } else if (_dest.put(scratch, step.produced) != step.produced) {
      codec_.SetError();
    }
    if (step.done || is_error()) {
      set_eof();
      break;
    }
  }
  return consumed;
}

UTZipIStream::UTZipIStream(UTIStream& source, UTZipAlgorithm algorithm, int level, int window_bits,
                           int memory_level, int strategy)
    : ZipStream(algorithm, level, window_bits, memory_level, strategy), _src(source) {}

size_t UTZipIStream::do_get(uint8_t* buffer, size_t count) {
  size_t produced = 0;
  while (produced < count && !eof()) {
    const ByteView input = PendingInput();
    const MutableByteView output(buffer + produced, count - produced);
    const ZipCodec::Step step = input.empty() ? codec_.Finish(output) : codec_.Run(input, output);
    Consume(step.consumed);
    produced += step.produced;
    if (step.done) set_eof();
  }
  return produced;
}

// Empty only at the end of the source, or in error when memory runs out.
ByteView UTZipIStream::PendingInput() {
  if (UTBufferedIStream* source = _src.get_buffered()) return source->next_piece();
  if (!buffered_.empty()) return buffered_;
  if (!_buffer) _buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
  if (!_buffer) {
    codec_.SetError();
    return {};
  }
  buffered_ = {_buffer.get(), _src.get(_buffer.get(), kBufferSize)};
  return buffered_;
}

void UTZipIStream::Consume(size_t count) {
  if (UTBufferedIStream* source = _src.get_buffered()) return source->bump(count);
  buffered_ = buffered_.subspan(count);
}

}  // namespace admintool
