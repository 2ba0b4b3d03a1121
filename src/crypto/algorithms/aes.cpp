// The key schedule and the portable, table-driven cipher.
#include "crypto/algorithms/aes.h"

#include <bit>
#include <cstring>

#include "crypto/algorithms/aes_instructions.h"

namespace admintool {
namespace {

using ByteTable = std::array<uint8_t, 256>;
using State = std::array<uint32_t, 4>;

// Multiplication in the cipher's field.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a = static_cast<uint8_t>(a << 1 ^ (a & 0x80 ? 0x1B : 0));
  }
  return product;
}

// The field inverse followed by the affine map. 3 generates the field, and 0xF6 is its inverse.
constexpr ByteTable kSubstitution = [] {
  ByteTable box{0x63};
  uint8_t value = 1;
  uint8_t inverse = 1;
  do {
    box[value] = inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2) ^ std::rotl(inverse, 3) ^
                 std::rotl(inverse, 4) ^ 0x63;
    value = Multiply(value, 3);
    inverse = Multiply(inverse, 0xF6);
  } while (value != 1);
  return box;
}();

constexpr ByteTable Invert(const ByteTable& box) {
  ByteTable inverse{};
  for (size_t i = 0; i < box.size(); ++i) inverse[box[i]] = static_cast<uint8_t>(i);
  return inverse;
}

// One direction of the cipher.
struct Direction {
  constexpr Direction(const ByteTable& substitution, std::array<uint8_t, 4> factors, size_t step)
      : box(substitution), shift(step) {
    for (size_t i = 0; i < box.size(); ++i) {
      for (size_t row = 0; row < 4; ++row) {
        mixed[i] |= uint32_t{Multiply(box[i], factors[row])} << 8 * row;
      }
    }
  }

  ByteTable box;
  std::array<uint32_t, 256> mixed{};  // the column that a byte of row 0 becomes in one round
  size_t shift;                       // row r takes its byte from r × shift columns further on
};

constexpr Direction kForward(kSubstitution, {2, 1, 1, 3}, 1);
constexpr Direction kInverse(Invert(kSubstitution), {14, 9, 13, 11}, 3);

constexpr uint8_t Row(uint32_t column, size_t row) {
  return static_cast<uint8_t>(column >> 8 * row);
}

template <const Direction& kDirection, bool kMixColumns>
[[gnu::always_inline]] inline State Round(const State& state, const uint32_t* key) {
  State next;
#pragma GCC unroll 4
  for (size_t column = 0; column < 4; ++column) {
    next[column] = key[column];
#pragma GCC unroll 4
    for (size_t row = 0; row < 4; ++row) {
      const uint8_t byte = Row(state[(column + row * kDirection.shift) % 4], row);
      const uint32_t word = kMixColumns ? kDirection.mixed[byte] : kDirection.box[byte];
      next[column] ^= std::rotl(word, static_cast<int>(8 * row));
    }
  }
  return next;
}

template <const Direction& kDirection>
void Transform(const AesKey::Schedule& schedule, int rounds, const uint8_t* in, uint8_t* out) {
  const uint32_t* key = schedule.data();
  State state;
  for (size_t i = 0; i < 4; ++i) state[i] = LoadLittle<uint32_t>(in + 4 * i) ^ key[i];
  for (int round = 1; round < rounds; ++round) state = Round<kDirection, true>(state, key += 4);
  state = Round<kDirection, false>(state, key + 4);
  std::memcpy(out, state.data(), kAesBlockSize);
}

uint32_t SubstituteWord(uint32_t word) {
  uint32_t result = 0;
  for (size_t row = 0; row < 4; ++row) result |= uint32_t{kSubstitution[Row(word, row)]} << 8 * row;
  return result;
}

// The inverse table undoes the substitution before it mixes, so substitute first.
uint32_t InverseMixColumn(uint32_t column) {
  uint32_t result = 0;
  for (size_t row = 0; row < 4; ++row) {
    result ^= std::rotl(kInverse.mixed[kSubstitution[Row(column, row)]], static_cast<int>(8 * row));
  }
  return result;
}

void XorBlock(uint8_t* block, const uint8_t* other) {
  for (size_t i = 0; i < kAesBlockSize; ++i) block[i] ^= other[i];
}

}  // namespace

bool OxanAES_KeyInit(AesKey& context, ByteView key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return false;
  const size_t key_words = key.size() / 4;
  const size_t rounds = key_words + 6;
  context.rounds = static_cast<int>(rounds);

  AesKey::Schedule& words = context.encrypt_key;
  std::memcpy(words.data(), key.data(), key.size());
  uint8_t round_constant = 1;
  for (size_t i = key_words; i < 4 * (rounds + 1); ++i) {
    uint32_t previous = words[i - 1];
    if (i % key_words == 0) {
      previous = SubstituteWord(std::rotr(previous, 8)) ^ round_constant;
      round_constant = Multiply(round_constant, 2);
    } else if (key_words > 6 && i % key_words == 4) {
      previous = SubstituteWord(previous);
    }
    words[i] = words[i - key_words] ^ previous;
  }

  for (size_t round = 0; round <= rounds; ++round) {
    for (size_t column = 0; column < 4; ++column) {
      const uint32_t word = words[4 * (rounds - round) + column];
      const bool outermost = round == 0 || round == rounds;
      context.decrypt_key[4 * round + column] = outermost ? word : InverseMixColumn(word);
    }
  }
  return true;
}

void OxanAES_KeyFini(AesKey& context) {
  explicit_bzero(context.encrypt_key.data(), sizeof context.encrypt_key);
  explicit_bzero(context.decrypt_key.data(), sizeof context.decrypt_key);
}

void OxanAES_EncryptBlock(const AesKey& context, const uint8_t* in, uint8_t* out) {
  Transform<kForward>(context.encrypt_key, context.rounds, in, out);
}

void OxanAES_DecryptBlock(const AesKey& context, const uint8_t* in, uint8_t* out) {
  Transform<kInverse>(context.decrypt_key, context.rounds, in, out);
}

void OxanAES_EncryptCBC(const AesKey& context, const AesBlock& iv, MutableByteView buffer) {
  if (context.can_use_aesni_ins) return EncryptCbcWithInstructions(context, iv, buffer);
  const uint8_t* previous = iv.data();
  for (; buffer.size() >= kAesBlockSize; buffer = buffer.subspan(kAesBlockSize)) {
    XorBlock(buffer.data(), previous);
    OxanAES_EncryptBlock(context, buffer.data(), buffer.data());
    previous = buffer.data();
  }
}

void OxanAES_DecryptCBC(const AesKey& context, const AesBlock& iv, MutableByteView buffer) {
  if (context.can_use_aesni_ins) return DecryptCbcWithInstructions(context, iv, buffer);
  // From the end, so that the block before is still ciphertext.
  for (size_t count = buffer.size() / kAesBlockSize; count-- > 0;) {
    uint8_t* block = &buffer[count * kAesBlockSize];
    OxanAES_DecryptBlock(context, block, block);
    XorBlock(block, count > 0 ? block - kAesBlockSize : iv.data());
  }
}

}  // namespace admintool
