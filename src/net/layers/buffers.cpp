#include "net/layers/buffers.h"

#include <algorithm>
#include <cstring>

namespace admintool {

bool CSSWriteBuffer::Init(size_t size, WriteFunc write_func, const CSSCallbacks& callbacks) {
  Reset();
  _buffer = CSSBlock(callbacks, size);
  _write_func = std::move(write_func);
  return in_use();
}

bool CSSWriteBuffer::Write(ByteView bytes) {
  while (!_error && !bytes.empty()) {
    // A buffer's worth goes out from where it lies, in the same pieces, without a copy.
    if (_pos == 0 && bytes.size() >= _buffer.size()) {
      const size_t taken = _write_func(bytes.first(_buffer.size()));
      _error = MovedNothing(taken);
      if (!_error) bytes = bytes.subspan(taken);
      continue;
    }
    const size_t piece = std::min(bytes.size(), _buffer.size() - _pos);
    std::memcpy(_buffer.data() + _pos, bytes.data(), piece);
    _pos += piece;
    bytes = bytes.subspan(piece);
    if (_pos == _buffer.size()) writeBuffer();
  }
  return !_error;
}

bool CSSWriteBuffer::Flush() {
  while (!empty() && writeBuffer()) continue;
  return empty();
}

void CSSWriteBuffer::Reset() {
  _pos = 0;
  _error = false;
}

bool CSSWriteBuffer::writeBuffer() {
  if (_error) return false;
  const size_t taken = _write_func({_buffer.data(), _pos});
  _error = MovedNothing(taken);
  if (_error) return false;
  _pos -= taken;
  std::memmove(_buffer.data(), _buffer.data() + taken, _pos);
  return true;
}

bool CSSReadBuffer::Init(size_t size, ReadFunc read_func, const CSSCallbacks& callbacks) {
  Reset();
  _buffer = CSSBlock(callbacks, size);
  _read_func = std::move(read_func);
  return in_use();
}

size_t CSSReadBuffer::ReadImmediate(MutableByteView buffer) {
  if (buffer.empty()) return 0;
  if (_held.empty()) {
    const size_t count = _read_func(_buffer.view());
    if (MovedNothing(count)) return count;
    _held = _buffer.view().first(count);
  }
  const size_t count = std::min(buffer.size(), _held.size());
  std::memcpy(buffer.data(), _held.data(), count);
  _held = _held.subspan(count);
  return count;
}

size_t CSSReadBuffer::Read(MutableByteView buffer) {
  return MoveAll(buffer, [this](MutableByteView rest) { return ReadImmediate(rest); });
}

}  // namespace admintool
