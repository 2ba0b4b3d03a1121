#include "storage/page/legacy_cipher.h"

#include <limits>
#include <utility>

namespace admintool {
namespace {

// What is done at one position. It depends on nothing but the key and the position, so the steps
// can be undone last to first. Stored files rely on this arithmetic (docs/page-format.md).
struct Step {
  Step(uint32_t magnitude, size_t position) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
    uint64_t mixed = (uint64_t{magnitude} << 32 | position) * kMultiplier;
    mixed = (mixed ^ mixed >> 32) * kMultiplier;
    partner = (mixed >> 32) * (position + 1) >> 32;
    offset = static_cast<uint8_t>(mixed >> 24);
  }

  size_t partner;  // at most the position
  uint8_t offset;
};

void Scramble(MutableByteView bytes, uint32_t magnitude) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const Step step(magnitude, i);
    bytes[i] += step.offset;
    std::swap(bytes[i], bytes[step.partner]);
  }
}

void Unscramble(MutableByteView bytes, uint32_t magnitude) {
  for (size_t i = bytes.size(); i-- > 0;) {
    const Step step(magnitude, i);
    std::swap(bytes[i], bytes[step.partner]);
    bytes[i] -= step.offset;
  }
}

// For the one key that is its own negation, and so must undo itself.
void Toggle(MutableByteView bytes, uint32_t magnitude) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= Step(magnitude, i).offset;
}

}  // namespace

void do_legacy_encrypt(MutableByteView buffer, size_t skipBytesHead, size_t skipBytesTail,
                       int32_t key) {
  if (key == 0 || skipBytesHead + skipBytesTail >= buffer.size()) return;
  const MutableByteView bytes =
      buffer.subspan(skipBytesHead, buffer.size() - skipBytesHead - skipBytesTail);
  if (key == std::numeric_limits<int32_t>::min()) {
    Toggle(bytes, static_cast<uint32_t>(key));
  } else if (key > 0) {
    Scramble(bytes, key);
  } else {
    Unscramble(bytes, -key);
  }
}

}  // namespace admintool
