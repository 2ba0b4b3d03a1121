#include "base/streams/output_stream.h"

#include <algorithm>

#include "base/text/gfmt.h"
#include "base/text/number.h"

namespace admintool {
namespace {

// The size decides where fixed notation gives way to an exponent, so it is part of the format.
constexpr int32_t kDoubleTextSize = 39;

}  // namespace

UTOStream& UTOStream::operator<<(int64_t value) {
  char digits[kDecimalTextSize];
  return *this << i64toa(value, digits, 10);
}

UTOStream& UTOStream::operator<<(uint64_t value) {
  char digits[kDecimalTextSize];
  return *this << u64toa(value, digits, 10);
}

UTOStream& UTOStream::operator<<(double value) {
  char text[kDoubleTextSize];
  put(text, static_cast<size_t>(gfmt(text, kDoubleTextSize, value)));
  return *this;
}

void UTOStream::set_eof() {
  _eof = true;
  _ptr = _lim = nullptr;
}

size_t UTOStream::PutSlowly(uint8_t byte) { return do_put(&byte, 1); }

size_t UTBufferedOStream::do_put(const uint8_t* bytes, size_t count) {
  size_t total = 0;
  while (total < count) {
    const MutableByteView space = next_space();
    if (space.empty()) break;
    const size_t length = std::min(space.size(), count - total);
    std::memcpy(space.data(), bytes + total, length);
    bump(length);
    total += length;
  }
  return total;
}

}  // namespace admintool
