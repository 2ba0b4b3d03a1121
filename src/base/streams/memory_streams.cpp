/*
 * Stores output in the caller's buffer until it is full, or appends it to a string.
 */
#include "base/streams/memory_streams.h"

namespace admintool {

void UTBufOStream::set_eof() {
  // Taken before the end flag is raised, since Length then returns this field; a repeated call
  // keeps the value.
  final_length_ = Length();
  UTBufferedOStream::set_eof();
}

UTStrOStream::UTStrOStream(char* buffer, size_t size)
    : UTBufOStream(buffer, size != 0 ? size - 1 : 0), _start(buffer) {
  // The base version is called because this class's own would write a terminator into a buffer of
  // no bytes.
  if (size == 0) UTBufOStream::set_eof();
}

void UTStrOStream::AddNullTerminator() {
  if (!eof()) *ptr() = '\0';
}

void UTStrOStream::set_eof() {
  AddNullTerminator();
  UTBufOStream::set_eof();
}

size_t StringOStream::do_put(const uint8_t* bytes, size_t count) {
  if (eof()) return 0;
  text_ += AsText({bytes, count});
  return count;
}

}  // namespace admintool
