#include "crypto/algorithms/aes_instructions.h"

#include <wmmintrin.h>

namespace admintool {
namespace {

__m128i Load(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
void Store(void* to, __m128i block) { _mm_storeu_si128(static_cast<__m128i*>(to), block); }
__m128i RoundKey(const AesKey::Schedule& schedule, int round) { return Load(&schedule[4 * round]); }

// Each block waits for the one before, so the speed is the length of that chain. The last round's
// own XOR also brings in the next plaintext and the first round key, which takes a step off it.
[[gnu::target("aes")]] void Encrypt(const AesKey& context, __m128i iv, uint8_t* block,
                                    size_t count) {
  const AesKey::Schedule& keys = context.encrypt_key;
  const int rounds = context.rounds;
  const __m128i first_key = RoundKey(keys, 0);
  const __m128i last_key = RoundKey(keys, rounds);
  __m128i state = Load(block) ^ iv ^ first_key;
  for (; count-- > 0; block += kAesBlockSize) {
#pragma GCC unroll 9
    for (int round = 1; round < 10; ++round) state = _mm_aesenc_si128(state, RoundKey(keys, round));
    for (int round = 10; round < rounds; ++round) {
      state = _mm_aesenc_si128(state, RoundKey(keys, round));
    }
    const __m128i next = count > 0 ? Load(block + kAesBlockSize) ^ first_key : _mm_setzero_si128();
    state = _mm_aesenclast_si128(state, last_key ^ next);
    Store(block, state ^ next);
  }
}

// Blocks do not depend on each other here, so several go through the rounds side by side. Returns
// the last ciphertext block.
template <size_t kWidth>
[[gnu::target("aes")]] __m128i Decrypt(const AesKey& context, __m128i previous, uint8_t* blocks) {
  const AesKey::Schedule& keys = context.decrypt_key;
  __m128i state[kWidth];
#pragma GCC unroll 8
  for (size_t i = 0; i < kWidth; ++i) {
    state[i] = Load(blocks + i * kAesBlockSize) ^ RoundKey(keys, 0);
  }
  for (int round = 1; round < context.rounds; ++round) {
#pragma GCC unroll 8
    for (size_t i = 0; i < kWidth; ++i)
      state[i] = _mm_aesdec_si128(state[i], RoundKey(keys, round));
  }
  const __m128i last_key = RoundKey(keys, context.rounds);
#pragma GCC unroll 8
  for (size_t i = 0; i < kWidth; ++i) {
    const __m128i ciphertext = Load(blocks + i * kAesBlockSize);
    Store(blocks + i * kAesBlockSize, _mm_aesdeclast_si128(state[i], last_key) ^ previous);
    previous = ciphertext;
  }
  return previous;
}

}  // namespace

void EncryptCbcWithInstructions(const AesKey& context, const AesBlock& iv, MutableByteView buffer) {
  const size_t count = buffer.size() / kAesBlockSize;
  if (count > 0) Encrypt(context, Load(iv.data()), buffer.data(), count);
}

void DecryptCbcWithInstructions(const AesKey& context, const AesBlock& iv, MutableByteView buffer) {
  constexpr size_t kWidth = 8;
  __m128i previous = Load(iv.data());
  for (; buffer.size() >= kWidth * kAesBlockSize; buffer = buffer.subspan(kWidth * kAesBlockSize)) {
    previous = Decrypt<kWidth>(context, previous, buffer.data());
  }
  for (; buffer.size() >= kAesBlockSize; buffer = buffer.subspan(kAesBlockSize)) {
    previous = Decrypt<1>(context, previous, buffer.data());
  }
}

}  // namespace admintool
