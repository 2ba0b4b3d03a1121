#include "crypto/algorithms/sha.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace admintool {
namespace {

// The fractions of the cube roots of the first 64 primes.
constexpr uint32_t kSha256Constants[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// The last sixteen words of the message schedule.
using Window = std::array<uint32_t, 16>;

Window ReadBlock(const uint8_t* block) {
  Window words;
#pragma GCC unroll 16
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadBig<uint32_t>(block + 4 * i);
  return words;
}

constexpr uint32_t Choose(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr uint32_t Majority(uint32_t x, uint32_t y, uint32_t z) { return y ^ ((x ^ y) & (y ^ z)); }

// Both loops are unrolled whole, which turns the tests and the shuffling of names into nothing.
void ProcessBlock(SHA_CTX& context, const uint8_t* block) {
  Window w = ReadBlock(block);
  auto [a, b, c, d, e] = context.h;
#pragma GCC unroll 80
  for (size_t t = 0; t < 80; ++t) {
    uint32_t& word = w[t % 16];
    if (t >= 16) word = std::rotl(word ^ w[(t - 3) % 16] ^ w[(t - 8) % 16] ^ w[(t - 14) % 16], 1);
    const uint32_t mixed = t < 20   ? Choose(b, c, d) + 0x5A827999
                           : t < 40 ? (b ^ c ^ d) + 0x6ED9EBA1
                           : t < 60 ? Majority(b, c, d) + 0x8F1BBCDC
                                    : (b ^ c ^ d) + 0xCA62C1D6;
    const uint32_t next = e + word + mixed + std::rotl(a, 5);
    e = d, d = c, c = std::rotl(b, 30), b = a, a = next;
  }
  const std::array result = {a, b, c, d, e};
  for (size_t i = 0; i < result.size(); ++i) context.h[i] += result[i];
}

void ProcessBlock(UT_SHA256_CTX& context, const uint8_t* block) {
  using std::rotr;
  Window w = ReadBlock(block);
  auto [a, b, c, d, e, f, g, h] = context.h;
#pragma GCC unroll 64
  for (size_t t = 0; t < 64; ++t) {
    uint32_t& word = w[t % 16];
    if (t >= 16) {
      const uint32_t x = w[(t - 15) % 16];
      const uint32_t y = w[(t - 2) % 16];
      word += (rotr(x, 7) ^ rotr(x, 18) ^ x >> 3) + w[(t - 7) % 16] +
              (rotr(y, 17) ^ rotr(y, 19) ^ y >> 10);
    }
    const uint32_t first =
        h + kSha256Constants[t] + word + Choose(e, f, g) + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25));
    const uint32_t second = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + Majority(a, b, c);
    h = g, g = f, f = e, e = d + first, d = c, c = b, b = a, a = first + second;
  }
  const std::array result = {a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < result.size(); ++i) context.h[i] += result[i];
}

template <size_t kWords>
void Update(ShaContext<kWords>& context, ByteView data) {
  while (!data.empty()) {
    const size_t waiting = context.length % kShaBlockSize;
    const size_t piece = std::min(data.size(), kShaBlockSize - waiting);
    if (piece == kShaBlockSize) {
      ProcessBlock(context, data.data());
    } else {
      std::memcpy(&context.block[waiting], data.data(), piece);
      if (waiting + piece == kShaBlockSize) ProcessBlock(context, context.block.data());
    }
    context.length += piece;
    data = data.subspan(piece);
  }
}

template <size_t kWords>
std::array<uint8_t, 4 * kWords> Final(ShaContext<kWords>& context) {
  static constexpr std::array<uint8_t, kShaBlockSize> kPadding = {0x80};
  uint8_t bit_length[sizeof(uint64_t)];
  StoreBig(bit_length, context.length * 8);
  const size_t padding = kShaBlockSize - (context.length + sizeof bit_length) % kShaBlockSize;
  Update(context, ByteView(kPadding).first(padding));
  Update(context, bit_length);

  std::array<uint8_t, 4 * kWords> digest;
  for (size_t i = 0; i < kWords; ++i) StoreBig(&digest[4 * i], context.h[i]);
  explicit_bzero(&context, sizeof context);
  return digest;
}

}  // namespace

void SHAInit(SHA_CTX& context) {
  context = {.h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}};
}

void SHAUpdate(SHA_CTX& context, ByteView data) { Update(context, data); }
Sha1Digest SHAFinal(SHA_CTX& context) { return Final(context); }

Sha1Digest SHABlock(ByteView message) {
  SHA_CTX context;
  SHAInit(context);
  Update(context, message);
  return Final(context);
}

void UT_SHA256_Init(UT_SHA256_CTX& context) {
  context = {.h = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C,
                   0x1F83D9AB, 0x5BE0CD19}};
}

void UT_SHA256_Update(UT_SHA256_CTX& context, ByteView data) { Update(context, data); }
Sha256Digest UT_SHA256_Final(UT_SHA256_CTX& context) { return Final(context); }

Sha256Digest UT_SHA256_Hash(ByteView message) {
  UT_SHA256_CTX context;
  UT_SHA256_Init(context);
  Update(context, message);
  return Final(context);
}

}  // namespace admintool
