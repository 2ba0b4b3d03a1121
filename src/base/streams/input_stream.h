// The two roots of all byte sources.
//
// A concrete stream supplies `do_get` or, if it is buffered, `refill`. The end of the data shows as
// a read of nothing and as the end flag, which is raised by the read that meets the end and never
// clears. A short count may come before the end from a source such as a pipe: ReadFully reads on. A
// stream that can fail has its own way to tell a failure from the end. Streams that wrap another
// hold a reference to it and must be destroyed first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/bytes.h"

namespace admintool {

class CharStepper;
class UTBufferedIStream;
class UTIStream;
class UTOStream;
class UTSeekable;
class UTSuspendable;

// Reads until `bytes` is full or the stream has ended, and returns how many there were. A source
// such as a pipe may give fewer bytes than it has; only a read of none is its end.
size_t ReadFully(UTIStream& stream, MutableByteView bytes);

class UTIStream {
 public:
  UTIStream() = default;
  UTIStream(const UTIStream&) = delete;
  UTIStream& operator=(const UTIStream&) = delete;
  virtual ~UTIStream() = default;

  // Reads up to `count` bytes and returns how many there were.
  size_t get(void* buffer, size_t count) {
    if (count == 0) return 0;
    if (count > static_cast<size_t>(_lim - _ptr))
      return do_get(static_cast<uint8_t*>(buffer), count);
    std::memcpy(buffer, _ptr, count);
    _ptr += count;
    return count;
  }
  size_t get(uint8_t& byte) { return get(&byte, 1); }

  UTIStream& operator>>(uint8_t& byte) {
    get(byte);
    return *this;
  }

  // Four bytes in the machine's own order.
  UTIStream& operator>>(uint32_t& value) {
    ReadFully(*this, {reinterpret_cast<uint8_t*>(&value), sizeof value});
    return *this;
  }

  // Reads one character of the collation, or what is left of it, and returns its length.
  size_t do_get_mbcs(const CharStepper& collation, std::span<uint8_t, 4> character);

  // Discard or copy up to `count` bytes, and return how many were skipped or accepted.
  virtual size_t skip(size_t count);
  virtual size_t append_to(UTOStream& output, size_t count);

  // Copies until either stream ends, and returns how many bytes were accepted.
  virtual size_t safe_append_to(UTOStream& output);

  // Consumes both streams up to their first difference and orders them as memcmp does; a stream
  // that is a prefix of the other comes first.
  int compare(UTIStream& other);

  bool eof() const { return _eof; }
  explicit operator bool() const { return !_eof; }
  virtual void set_eof();

  // Other faces of this stream; null where it has none.
  UTBufferedIStream* get_buffered();
  virtual UTSeekable* get_seekable() { return nullptr; }
  virtual UTSuspendable* get_suspendable() { return nullptr; }

 protected:
  virtual size_t do_get(uint8_t* buffer, size_t count) = 0;

 private:
  friend class UTBufferedIStream;

  // The window stays empty in an unbuffered stream, so that `get` needs only one test.
  const uint8_t* _ptr = nullptr;
  const uint8_t* _lim = nullptr;
  bool _eof = false;
  bool _is_buffered = false;
};

// A source whose next unread bytes lie in a window that callers may read in place.
class UTBufferedIStream : public UTIStream {
 public:
  UTBufferedIStream() { _is_buffered = true; }

  const uint8_t* ptr() const { return _ptr; }
  const uint8_t* lim() const { return _lim; }
  void setp(const uint8_t* ptr, const uint8_t* lim) {
    _ptr = ptr;
    _lim = lim;
  }

  // The window as it is, and the window after refilling an empty one. The latter is empty only at
  // the end. `bump` consumes bytes of it.
  ByteView get_piece() const { return {_ptr, _lim}; }
  ByteView next_piece() {
    while (_ptr == _lim && !_eof) refill();
    return get_piece();
  }
  void bump(size_t count) { _ptr += count; }

  // Replaces the used-up window with the next bytes, or calls set_eof, which empties the window.
  virtual void refill() = 0;

  size_t skip(size_t count) override;
  size_t append_to(UTOStream& output, size_t count) override;

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override;
};

inline UTBufferedIStream* UTIStream::get_buffered() {
  return _is_buffered ? static_cast<UTBufferedIStream*>(this) : nullptr;
}

}  // namespace admintool
