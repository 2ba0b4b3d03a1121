// Buffers that turn many small transfers into few large ones.
#pragma once

#include <functional>

#include "net/stream.h"

namespace admintool {

class CSSWriteBuffer {
 public:
  // Returns how many bytes it took. Taking none is a failure, which lasts until Reset.
  using WriteFunc = std::function<size_t(ByteView bytes)>;

  // False when there is no memory.
  bool Init(size_t size, WriteFunc write_func, const CSSCallbacks& callbacks);
  void Fini() { *this = {}; }

  // Writes the buffer out each time it becomes full.
  bool Write(ByteView bytes);
  bool Flush();
  // Drops the bytes held, and the failure.
  void Reset();

  bool in_use() const { return _buffer.size() != 0; }
  bool empty() const { return _pos == 0; }

 private:
  bool writeBuffer();

  CSSBlock _buffer;
  size_t _pos = 0;
  WriteFunc _write_func;
  bool _error = false;
};

class CSSReadBuffer {
 public:
  // Like ClientSyncStream::ReadImmediate.
  using ReadFunc = std::function<size_t(MutableByteView buffer)>;

  bool Init(size_t size, ReadFunc read_func, const CSSCallbacks& callbacks);
  void Fini() { *this = {}; }

  // Refills, with one call, only when everything held has been handed out.
  size_t ReadImmediate(MutableByteView buffer);
  size_t Read(MutableByteView buffer);
  // Drops the bytes held.
  void Reset() { _held = {}; }

  bool in_use() const { return _buffer.size() != 0; }

 private:
  CSSBlock _buffer;
  ByteView _held;
  ReadFunc _read_func;
};

// Repeats a step over the rest of the bytes until all are moved or a step moves nothing, and
// returns the total; a failed step makes the whole a failure.
template <typename View, typename Step>
size_t MoveAll(View bytes, Step step) {
  size_t total = 0;
  while (total < bytes.size()) {
    const size_t count = step(bytes.subspan(total));
    if (count == kStreamFailure) return kStreamFailure;
    if (count == 0) break;
    total += count;
  }
  return total;
}

}  // namespace admintool
