// AES (FIPS 197), and its CBC mode (NIST SP 800-38A).
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

namespace admintool {

inline constexpr size_t kAesBlockSize = 16;
using AesBlock = std::array<uint8_t, kAesBlockSize>;

struct AesKey {
  static constexpr size_t kMaxRounds = 14;
  // Four words a round, each a column in memory order.
  using Schedule = std::array<uint32_t, 4 * (kMaxRounds + 1)>;

  alignas(16) Schedule encrypt_key;
  alignas(16) Schedule decrypt_key;  // of the equivalent inverse cipher, in the order of use
  int rounds = 0;
  bool can_use_aesni_ins = false;  // the caller's to set; the results are the same either way
};

// False unless the key has 16, 24 or 32 bytes.
bool OxanAES_KeyInit(AesKey& context, ByteView key);
// Wipes the round keys.
void OxanAES_KeyFini(AesKey& context);

// `in` and `out` may be the same block.
void OxanAES_EncryptBlock(const AesKey& context, const uint8_t* in, uint8_t* out);
void OxanAES_DecryptBlock(const AesKey& context, const uint8_t* in, uint8_t* out);

// In place over the whole blocks of `buffer`; a shorter remainder is left as it is.
void OxanAES_EncryptCBC(const AesKey& context, const AesBlock& iv, MutableByteView buffer);
void OxanAES_DecryptCBC(const AesKey& context, const AesBlock& iv, MutableByteView buffer);

}  // namespace admintool
