// The byte scrambler of packed rows: each byte is XORed with a running state that advances by a
// fixed odd step, so the same pass scrambles and unscrambles. It hides bytes from a casual look
// and is no cipher.
#include <algorithm>

#include "sync/rows/packed_row.h"

namespace admintool {

namespace {
constexpr rp_byte kStep = 0x35;
}  // namespace

void RPInitObfuscateBlock(rp_obf_info& info, bool obfuscate) {
  info = obfuscate ? rp_obf_info{kRPObfuscateStart, kStep} : rp_obf_info{};
}

void RPObfuscateBlock(rp_obf_info& info, MutableByteView bytes) {
  for (uint8_t& byte : bytes) {
    byte ^= info.curr;
    info.curr = static_cast<uint8_t>(info.curr + info.inc);
  }
}

void RPObfuscateBlockCpy(rp_obf_info& info, MutableByteView to, ByteView from) {
  const size_t count = std::min(to.size(), from.size());
  for (size_t i = 0; i < count; ++i) {
    to[i] = from[i] ^ info.curr;
    info.curr = static_cast<uint8_t>(info.curr + info.inc);
  }
}

void RPObfuscate(rp_byte& state, MutableByteView bytes) {
  rp_obf_info info{state, kStep};
  RPObfuscateBlock(info, bytes);
  state = info.curr;
}

void RPUnobfuscate(rp_byte& state, MutableByteView bytes) { RPObfuscate(state, bytes); }

}  // namespace admintool
