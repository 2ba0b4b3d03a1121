#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/bytes.h"

struct z_stream_s;

namespace admintool {

enum class UTZipAlgorithm {
  COMPRESS_ZIP = 0,  // With the zlib header and trailer.
  COMPRESS_GZIP = 1,
  DECOMPRESS_ZIP = 2,
  DECOMPRESS_GZIP = 3,
  DECOMPRESS_AUTODETECT = 4,
};

// zlib's own defaults.
inline constexpr int kZipDefaultLevel = -1;
inline constexpr int kZipDefaultWindowBits = 15;
inline constexpr int kZipDefaultMemoryLevel = 8;
inline constexpr int kZipDefaultStrategy = 0;

// One zlib stream, in either direction, for the zip streams to drive.
class ZipCodec {
 public:
  struct Step {
    size_t consumed = 0;
    size_t produced = 0;
    bool done = false;  // The data has ended, or the codec is in error.
  };

  ZipCodec(UTZipAlgorithm algorithm, int level, int window_bits, int memory_level, int strategy);
  ZipCodec(const ZipCodec&) = delete;
  ZipCodec& operator=(const ZipCodec&) = delete;
  ~ZipCodec();

  // Transforms input into an output area that is not empty.
  Step Run(ByteView input, MutableByteView output);

  // Delivers what is left once the input has ended; call it until it is done. Compressed input
  // that stops short is an error, but no input at all gives no output, in both directions.
  Step Finish(MutableByteView output);

  void SetError() { _error = true; }

  bool is_error() const { return _error; }
  int status() const { return _status; }
  uint64_t num_input() const;
  uint64_t num_output() const;

 private:
  Step Transform(ByteView input, MutableByteView output, int flush);

  bool _compress;
  int _status;  // zlib's result, if it was a failure.
  std::unique_ptr<z_stream_s> _zstrm;
  bool _error;
};

}  // namespace admintool
