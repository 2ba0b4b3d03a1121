// Fills the buffer of a sort key, and drops what does not fit.
#pragma once

#include "base/bytes.h"

namespace admintool {

class KeyWriter {
 public:
  explicit KeyWriter(MutableByteView key) : key_(key) {}

  bool full() const { return length_ == key_.size(); }

  void Put(uint8_t byte) {
    if (!full()) key_[length_++] = byte;
  }

  // For a producer that writes into the room itself.
  MutableByteView room() const { return key_.subspan(length_); }
  void Advance(size_t count) { length_ += count; }

  // Terminates the key if there is room, and returns its length.
  size_t Finish() {
    Put(0);
    return length_;
  }

 private:
  MutableByteView key_;
  size_t length_ = 0;
};

}  // namespace admintool
