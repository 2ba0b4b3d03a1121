// The two roots of all byte sinks.
//
// A concrete stream supplies `do_put` or, if it is buffered, `make_room`. Refused output shows as a
// short count and as the end flag, which never clears: a writer may put everything and test `eof`
// once. A stream that holds bytes back passes them on when destroyed, but only its own flush or
// finish operation can say whether that worked. Streams that wrap another hold a reference to it
// and must be destroyed first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/bytes.h"

namespace admintool {

class UTBufferedOStream;
class UTSuspendable;

class UTOStream {
 public:
  UTOStream() = default;
  UTOStream(const UTOStream&) = delete;
  UTOStream& operator=(const UTOStream&) = delete;
  virtual ~UTOStream() = default;

  // All forms of `put` return the number of bytes accepted.
  size_t put(const void* bytes, size_t count) {
    if (count == 0) return 0;
    if (count >= static_cast<size_t>(_lim - _ptr))
      return do_put(static_cast<const uint8_t*>(bytes), count);
    std::memcpy(_ptr, bytes, count);
    _ptr += count;
    return count;
  }
  size_t put(uint8_t byte) {
    // One comparison, made on addresses because the window may be null.
    uint8_t* position = _ptr;
    if (reinterpret_cast<uintptr_t>(position) + 1 >= reinterpret_cast<uintptr_t>(_lim)) {
      return PutSlowly(byte);
    }
    *position = byte;
    _ptr = position + 1;
    return 1;
  }
  size_t put(std::string_view text) { return put(text.data(), text.size()); }
  size_t put(ByteView bytes) { return put(bytes.data(), bytes.size()); }

  // Bytes and characters as they are, integers in decimal, and a double as gfmt writes it, which
  // is not at all when it is not finite.
  UTOStream& operator<<(uint8_t byte) {
    put(byte);
    return *this;
  }
  UTOStream& operator<<(char character) { return *this << static_cast<uint8_t>(character); }
  UTOStream& operator<<(std::string_view text) {
    put(text);
    return *this;
  }
  UTOStream& operator<<(int16_t value) { return *this << int64_t{value}; }
  UTOStream& operator<<(uint16_t value) { return *this << uint64_t{value}; }
  UTOStream& operator<<(int32_t value) { return *this << int64_t{value}; }
  UTOStream& operator<<(uint32_t value) { return *this << uint64_t{value}; }
  UTOStream& operator<<(int64_t value);
  UTOStream& operator<<(uint64_t value);
  UTOStream& operator<<(double value);

  bool eof() const { return _eof; }
  explicit operator bool() const { return !_eof; }
  virtual void set_eof();

  // Other faces of this stream; null where it has none.
  UTBufferedOStream* get_buffered();
  virtual UTSuspendable* get_suspendable() { return nullptr; }

 protected:
  virtual size_t do_put(const uint8_t* bytes, size_t count) = 0;

 private:
  friend class UTBufferedOStream;

  size_t PutSlowly(uint8_t byte);

  // The window stays empty in an unbuffered stream, so that `put` needs only one test.
  uint8_t* _ptr = nullptr;
  uint8_t* _lim = nullptr;
  bool _eof = false;
  bool _is_buffered = false;
};

// A sink whose free room lies in a window that callers may fill in place.
class UTBufferedOStream : public UTOStream {
 public:
  UTBufferedOStream() { _is_buffered = true; }

  uint8_t* ptr() const { return _ptr; }
  uint8_t* lim() const { return _lim; }
  void setp(uint8_t* ptr, uint8_t* lim) {
    _ptr = ptr;
    _lim = lim;
  }

  // The window as it is, and the window after making room in a full one. The latter is empty only
  // at the end. `bump` counts bytes of it as written.
  MutableByteView get_space() const { return {_ptr, _lim}; }
  MutableByteView next_space() {
    while (_ptr == _lim && !_eof) make_room();
    return get_space();
  }
  void bump(size_t count) { _ptr += count; }

  // Takes the bytes written so far and opens a new window, or calls set_eof, which empties it.
  virtual void make_room() = 0;

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;
};

inline UTBufferedOStream* UTOStream::get_buffered() {
  return _is_buffered ? static_cast<UTBufferedOStream*>(this) : nullptr;
}

}  // namespace admintool
