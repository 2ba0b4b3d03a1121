// SHA-1 and SHA-256 (FIPS 180), computed piece by piece.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

namespace admintool {

inline constexpr size_t kShaBlockSize = 64;
using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

template <size_t kWords>
struct ShaContext {
  std::array<uint32_t, kWords> h;  // the chaining state
  uint64_t length;                 // in bytes; what exceeds whole blocks waits in `block`
  std::array<uint8_t, kShaBlockSize> block;
};
using SHA_CTX = ShaContext<5>;
using UT_SHA256_CTX = ShaContext<8>;

// The final step wipes the context, which must then be initialized again.
void SHAInit(SHA_CTX& context);
void SHAUpdate(SHA_CTX& context, ByteView data);
Sha1Digest SHAFinal(SHA_CTX& context);
Sha1Digest SHABlock(ByteView message);

void UT_SHA256_Init(UT_SHA256_CTX& context);
void UT_SHA256_Update(UT_SHA256_CTX& context, ByteView data);
Sha256Digest UT_SHA256_Final(UT_SHA256_CTX& context);
Sha256Digest UT_SHA256_Hash(ByteView message);

}  // namespace admintool
