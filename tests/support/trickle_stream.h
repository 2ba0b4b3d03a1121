// A source that gives at most a few bytes at each read, as a pipe may.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/streams/input_stream.h"

namespace admintool::test {

class TrickleIStream : public UTIStream {
 public:
  TrickleIStream(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}

 protected:
  size_t do_get(uint8_t* buffer, size_t count) override {
    const size_t length = std::min({count, piece_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, length);
    at_ += length;
    if (length == 0) set_eof();
    return length;
  }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
};

}  // namespace admintool::test
