#include "sync/download/sync_streams.h"

#include <algorithm>

#include "base/files/posix_io.h"

namespace admintool::sync {

uint32_t DirectReadSyncStream::readData(uint8_t* buffer, uint32_t n) {
  if (_reader == nullptr) {
    _no_more_data = true;
    return 0;
  }
  uint32_t total = 0;
  while (total < n) {
    const uint32_t asked = std::min(n - total, kMaxPiece);
    bool failed = false;
    const uint32_t got = _reader->ReadData(buffer + total, asked, &failed);
    total += std::min(got, asked);
    if (failed) {
      _is_error = true;
      _no_more_data = true;
      break;
    }
    if (got < asked) {
      _no_more_data = true;
      break;
    }
  }
  return total;
}

// The read goes on until it has `n` bytes or meets the end, also on a pipe, so a short read is the
// end of the file.
uint32_t FileBasedSyncStream::readData(uint8_t* buffer, uint32_t n) {
  if (_dnldFileHdl < 0) {
    _is_error = true;
    return 0;
  }
  const int64_t got = _posix_read(_dnldFileHdl, buffer, n);
  if (got < 0) {
    _is_error = true;
    return 0;
  }
  if (static_cast<uint64_t>(got) < n) _no_more_data = true;
  return static_cast<uint32_t>(got);
}

}  // namespace admintool::sync
