#include "base/streams/zip_codec.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/memory/allocate.h"

namespace admintool {
namespace {

// zlib chooses the wrapping from an offset to the window bits.
int WrappingOffset(UTZipAlgorithm algorithm) {
  constexpr int kGzip = 16;
  constexpr int kZlibOrGzip = 32;
  switch (algorithm) {
    case UTZipAlgorithm::COMPRESS_GZIP:
    case UTZipAlgorithm::DECOMPRESS_GZIP:
      return kGzip;
    case UTZipAlgorithm::DECOMPRESS_AUTODETECT:
      return kZlibOrGzip;
    default:
      return 0;
  }
}

// zlib counts in 32 bits; the callers come back for the rest.
uInt Portion(size_t size) { return static_cast<uInt>(std::min<size_t>(size, UINT_MAX)); }

}  // namespace

ZipCodec::ZipCodec(UTZipAlgorithm algorithm, int level, int window_bits, int memory_level,
                   int strategy)
    : _compress(algorithm < UTZipAlgorithm::DECOMPRESS_ZIP), _zstrm(std::make_unique<z_stream>()) {
  _zstrm->zalloc = [](void*, uInt count, uInt size) { return ut_alloc(size_t{count} * size); };
  _zstrm->zfree = [](void*, void* block) { ut_free(block); };
  window_bits += WrappingOffset(algorithm);
  _status = _compress
                ? deflateInit2(_zstrm.get(), level, Z_DEFLATED, window_bits, memory_level, strategy)
                : inflateInit2(_zstrm.get(), window_bits);
  _error = _status != Z_OK;
}

ZipCodec::~ZipCodec() { _compress ? deflateEnd(_zstrm.get()) : inflateEnd(_zstrm.get()); }

ZipCodec::Step ZipCodec::Run(ByteView input, MutableByteView output) {
  return Transform(input, output, Z_NO_FLUSH);
}

ZipCodec::Step ZipCodec::Finish(MutableByteView output) {
  if (num_input() == 0) return {.done = true};
  Step step = Transform({}, output, _compress ? Z_FINISH : Z_NO_FLUSH);
  if (!step.done && step.produced == 0) {  // zlib is waiting for input that will never come.
    _status = Z_BUF_ERROR;
    _error = step.done = true;
  }
  return step;
}

uint64_t ZipCodec::num_input() const { return _zstrm->total_in; }
uint64_t ZipCodec::num_output() const { return _zstrm->total_out; }

ZipCodec::Step ZipCodec::Transform(ByteView input, MutableByteView output, int flush) {
  if (_error) return {.done = true};
  _zstrm->next_in = input.data();
  _zstrm->avail_in = Portion(input.size());
  _zstrm->next_out = output.data();
  _zstrm->avail_out = Portion(output.size());

  const int result = _compress ? deflate(_zstrm.get(), flush) : inflate(_zstrm.get(), flush);
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
    _status = result;
    _error = true;
  }
  return {.consumed = Portion(input.size()) - _zstrm->avail_in,
          .produced = Portion(output.size()) - _zstrm->avail_out,
          .done = result == Z_STREAM_END || _error};
}

}  // namespace admintool
