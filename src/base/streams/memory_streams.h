// Streams over the caller's memory, which must outlive them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"

namespace admintool {

class UTBufIStream : public UTBufferedIStream {
 public:
  UTBufIStream(const void* bytes, size_t length) {
    const auto* start = static_cast<const uint8_t*>(bytes);
    setp(start, start + length);
  }
  explicit UTBufIStream(std::string_view text) : UTBufIStream(text.data(), text.size()) {}
  explicit UTBufIStream(ByteView bytes) : UTBufIStream(bytes.data(), bytes.size()) {}

  void refill() override { set_eof(); }
};

// Fills a buffer and refuses whatever does not fit.
class UTBufOStream : public UTBufferedOStream {
 public:
  UTBufOStream(void* buffer, size_t size) : _buf(static_cast<uint8_t*>(buffer)) {
    setp(_buf, _buf + size);
  }

  // The number of bytes stored.
  size_t Length() const { return eof() ? final_length_ : static_cast<size_t>(ptr() - _buf); }

  void set_eof() override;
  void make_room() override { set_eof(); }

 private:
  uint8_t* _buf;
  size_t final_length_ = 0;
};

// Writes a text of at most size - 1 characters and drops the rest. The text is terminated when the
// stream ends or is destroyed. With a size of 0 the buffer is never touched.
class UTStrOStream : public UTBufOStream {
 public:
  UTStrOStream(char* buffer, size_t size);
  ~UTStrOStream() override { AddNullTerminator(); }

  char* GetString() const { return _start; }

  // Whether the stream still holds everything it was given.
  bool Fits() const { return !eof(); }

  // Terminates the text so far; further output continues it.
  void AddNullTerminator();

  void set_eof() override;

 private:
  char* _start;
};

// Appends everything to a string.
class StringOStream : public UTOStream {
 public:
  explicit StringOStream(std::string& text) : text_(text) {}

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;

 private:
  std::string& text_;
};

}  // namespace admintool
