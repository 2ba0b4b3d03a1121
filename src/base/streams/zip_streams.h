// Streams that deflate or inflate what passes through them.
//
// Nothing in gives nothing out, not even a header: an empty file is a valid compressed stream.
// Damaged or cut input, a destination that refuses bytes and parameters that zlib rejects all end
// the stream and set `is_error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/bytes.h"
#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"
#include "base/streams/zip_codec.h"

namespace admintool {

// What the zip streams of both directions have in common.
class ZipStream {
 public:
  bool is_error() const { return codec_.is_error(); }

  // zlib's result if it failed, else 0.
  int status() const { return codec_.status(); }

  // The bytes that went into and came out of zlib.
  uint64_t num_input() const { return codec_.num_input(); }
  uint64_t num_output() const { return codec_.num_output(); }

 protected:
  ZipStream(UTZipAlgorithm algorithm, int level, int window_bits, int memory_level, int strategy)
      : codec_(algorithm, level, window_bits, memory_level, strategy) {}
  ~ZipStream() = default;

  ZipCodec codec_;
};

class UTZipOStream : public UTOStream, public ZipStream {
 public:
  UTZipOStream(UTOStream& destination, UTZipAlgorithm algorithm, int level = kZipDefaultLevel,
               int window_bits = kZipDefaultWindowBits, int memory_level = kZipDefaultMemoryLevel,
               int strategy = kZipDefaultStrategy);
  ~UTZipOStream() override { finish(); }

  // Writes all pending output and the trailer, and ends the stream. False when the stream is in
  // error.
  bool finish();

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;

 private:
  size_t Pump(ByteView input, bool finishing);

  UTOStream& _dest;
};

class UTZipCompressOStream : public UTZipOStream {
 public:
  using UTZipOStream::UTZipOStream;
};

// Cut input shows only to a reader that reads on to the end. A buffered source is left just after
// the compressed data; an unbuffered one may have been read further.
class UTZipIStream : public UTIStream, public ZipStream {
 public:
  UTZipIStream(UTIStream& source, UTZipAlgorithm algorithm, int level = kZipDefaultLevel,
               int window_bits = kZipDefaultWindowBits, int memory_level = kZipDefaultMemoryLevel,
               int strategy = kZipDefaultStrategy);

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override;

 private:
  // Each call of inflate copies its output into the history window, and each piece of input ends
  // a call, so small pieces are slow. Too large for the stack of every thread, it is made on first
  // use.
  static constexpr size_t kBufferSize = 64 * 1024;

  ByteView PendingInput();
  void Consume(size_t count);

  UTIStream& _src;
  std::unique_ptr<uint8_t[]> _buffer;  // For a source without a window of its own.
  ByteView buffered_;                  // The unconsumed part of _buffer.
};

class UTZipDecompressIStream : public UTZipIStream {
 public:
  UTZipDecompressIStream(UTIStream& source, UTZipAlgorithm algorithm)
      : UTZipIStream(source, algorithm) {}
};

}  // namespace admintool
