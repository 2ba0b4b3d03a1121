/*
 * Moves bytes through a window over the caller's buffer, taking in more when it is used up and
 * sending pending output in one put.
 */
#include "base/streams/buffering_streams.h"

namespace admintool {

void UTIStreamBuffer::refill() {
  const size_t length = eof() ? 0 : _istream.get(_buf, _len);
  if (length == 0) return set_eof();
  setp(_buf, _buf + length);
}

UTOStreamBuffer::UTOStreamBuffer(UTOStream& destination, void* buffer, size_t length)
    : _ostream(destination), _buf(static_cast<uint8_t*>(buffer)), _len(length) {
  setp(_buf, _buf + _len);
  if (_len == 0) UTBufferedOStream::set_eof();
}

bool UTOStreamBuffer::flush() {
  if (eof()) return false;
  const size_t pending = amount_buffered();
  setp(_buf, _buf + _len);
  // The base set_eof is called because this class's own starts with flush and would recurse.
  if (_ostream.put(_buf, pending) != pending || _ostream.eof()) UTBufferedOStream::set_eof();
  return !eof();
}

void UTOStreamBuffer::set_eof() {
  flush();
  UTBufferedOStream::set_eof();
}

}  // namespace admintool
