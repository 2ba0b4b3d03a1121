// Adaptors that give any stream a window, in a buffer of the caller's that is not empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"

namespace admintool {

class UTIStreamBuffer : public UTBufferedIStream {
 public:
  UTIStreamBuffer(UTIStream& source, void* buffer, size_t length)
      : _istream(source), _buf(static_cast<uint8_t*>(buffer)), _len(length) {}

  void refill() override;

 private:
  UTIStream& _istream;
  uint8_t* _buf;
  size_t _len;
};

// Ends as soon as its destination has ended or refused bytes.
class UTOStreamBuffer : public UTBufferedOStream {
 public:
  UTOStreamBuffer(UTOStream& destination, void* buffer, size_t length);
  ~UTOStreamBuffer() override { flush(); }

  // Passes the pending bytes on. False once the stream has ended: output may have been lost.
  bool flush();

  size_t amount_buffered() const { return eof() ? 0 : static_cast<size_t>(ptr() - _buf); }

  void make_room() override { flush(); }
  void set_eof() override;

 private:
  UTOStream& _ostream;
  uint8_t* _buf;
  size_t _len;
};

}  // namespace admintool
