#include "base/encoding/common_crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace admintool {
namespace {

uint32_t ByTables(ByteView bytes, uint32_t previous) {
  return static_cast<uint32_t>(crc32_z(previous, bytes.data(), bytes.size()));
}

#if defined(__x86_64__)

// Folding keeps a remainder of 128 bits or more, and multiplying a part of it by x^n mod P (bit
// reversed, as the checksum is) moves that part n bits further on. The constants are those powers
// for the distances below; the last two steps reduce 64 bits to 32 by Barrett's method.
constexpr uint64_t kAhead544 = 0x154442BD4;  // x^(4*128+32) mod P, for four lanes at once
constexpr uint64_t kAhead480 = 0x1C6E41596;  // x^(4*128-32) mod P
constexpr uint64_t kAhead160 = 0x1751997D0;  // x^(128+32) mod P, for one lane
constexpr uint64_t kAhead96 = 0x0CCAA009E;   // x^(128-32) mod P
constexpr uint64_t kAhead64 = 0x163CD6124;   // x^64 mod P
constexpr uint64_t kPolynomial = 0x1DB710641;
constexpr uint64_t kBarrett = 0x1F7011641;  // x^64 / P

constexpr size_t kLane = 16;
constexpr size_t kLanes = 4;
constexpr size_t kMinimum = kLane * kLanes;

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i lane, __m128i distance,
                                                      __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, distance, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, distance, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `bytes` holds a multiple of kLane and at least kMinimum bytes.
__attribute__((target("pclmul,sse4.1"))) uint32_t ByMultiplying(ByteView bytes, uint32_t previous) {
  const uint8_t* at = bytes.data();
  const uint8_t* const end = at + bytes.size();
  __m128i lanes[kLanes];
  for (size_t i = 0; i < kLanes; ++i) lanes[i] = Load(at + i * kLane);
  lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(~previous)));
  at += kMinimum;

  const __m128i four_ahead = _mm_set_epi64x(kAhead480, kAhead544);
  for (; end - at >= static_cast<ptrdiff_t>(kMinimum); at += kMinimum) {
    // Unrolled, the lanes stay in registers: else each fold waits on a store and a load.
#pragma GCC unroll 4
    for (size_t i = 0; i < kLanes; ++i) lanes[i] = Fold(lanes[i], four_ahead, Load(at + i * kLane));
  }

  const __m128i one_ahead = _mm_set_epi64x(kAhead96, kAhead160);
  __m128i rest = lanes[0];
  for (size_t i = 1; i < kLanes; ++i) rest = Fold(rest, one_ahead, lanes[i]);
  for (; at < end; at += kLane) rest = Fold(rest, one_ahead, Load(at));

  // 128 bits to 96, then to 64, then Barrett's reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  rest = _mm_xor_si128(_mm_srli_si128(rest, 8), _mm_clmulepi64_si128(rest, one_ahead, 0x10));
  rest = _mm_xor_si128(
      _mm_srli_si128(rest, 4),
      _mm_clmulepi64_si128(_mm_and_si128(rest, low32), _mm_set_epi64x(0, kAhead64), 0x00));
  const __m128i reduction = _mm_set_epi64x(kBarrett, kPolynomial);
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(rest, low32), reduction, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), reduction, 0x00);
  return ~static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(rest, quotient), 1));
}

bool CanMultiply() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

}  // namespace

uint32_t CommonCrc32(ByteView bytes, uint32_t previous) {
#if defined(__x86_64__)
  if (bytes.size() >= kMinimum && CanMultiply()) {
    const size_t folded = bytes.size() - bytes.size() % kLane;
    previous = ByMultiplying(bytes.first(folded), previous);
    bytes = bytes.subspan(folded);
  }
#endif
  return ByTables(bytes, previous);
}

}  // namespace admintool
