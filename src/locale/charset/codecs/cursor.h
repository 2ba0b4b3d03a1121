#pragma once

#include "base/bytes.h"

namespace admintool {

// A codec's position in its input and its output. It works on copies, which the compiler can keep
// in registers, and drops what was read and written from the two ranges when it goes out of scope.
// The codec checks left() and room() before it reads or writes.
class CodecCursor {
 public:
  static constexpr size_t kUnit = sizeof(char16_t);

  CodecCursor(MutableByteView& dest, ByteView& src)
      : dest_(dest),
        src_(src),
        out_(dest.data()),
        out_end_(out_ + dest.size()),
        in_(src.data()),
        in_end_(in_ + src.size()) {}
  ~CodecCursor() {
    dest_ = {out_, out_end_};
    src_ = {in_, in_end_};
  }
  CodecCursor(const CodecCursor&) = delete;
  CodecCursor& operator=(const CodecCursor&) = delete;

  // In bytes.
  size_t left() const { return in_end_ - in_; }
  size_t room() const { return out_end_ - out_; }

  const uint8_t* input() const { return in_; }
  char16_t unit(size_t index = 0) const { return LoadLittle<char16_t>(in_ + index * kUnit); }
  void Skip(size_t bytes) { in_ += bytes; }

  // Where to write the next `bytes` bytes.
  uint8_t* Claim(size_t bytes) { return (out_ += bytes) - bytes; }
  void PutByte(uint8_t byte) { *Claim(1) = byte; }
  void PutUnit(char16_t value) { StoreLittle(Claim(kUnit), value); }

 private:
  MutableByteView& dest_;
  ByteView& src_;
  uint8_t* out_;
  uint8_t* const out_end_;
  const uint8_t* in_;
  const uint8_t* const in_end_;
};

}  // namespace admintool
