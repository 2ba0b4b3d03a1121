/*
 * Offers the library's own AES, digest and CRC code through the function tables of a provider.
 * Cipher and Digest hold the state of one operation, and the object templates build the table
 * entries from them. The environment queries tell callers which algorithms to ask for, and for
 * hashers they are narrower than Digest::Serves. The getters just fill the caller's table and
 * report QDCI_OK.
 */
#include "crypto/provider/built_in.h"

#include <algorithm>

#include "base/encoding/md5.h"
#include "base/os/cpuid.h"
#include "base/os/environment.h"
#include "crypto/algorithms/standard_crc.h"
#include "crypto/provider/encrypter_table.h"
#include "crypto/provider/hasher_tables.h"

namespace admintool::built_in {
namespace {

class Cipher {
 public:
  Cipher() {
    const char* method = ut_getenv2("AES_METHOD");
    // Only the exact value "sw" turns the AES instructions off; with another value, or none, the
    // processor decides. This is settled before SetKey passes key_ on.
    key_.can_use_aesni_ins =
        IsAESNISupported() && (method == nullptr || std::string_view(method) != "sw");
  }
  ~Cipher() { OxanAES_KeyFini(key_); }

  static bool Serves(a_qdci_byte id) {
    return id == cipher_id::kAes128 || id == cipher_id::kAes256;
  }

  bool SetKey(ByteView key) { return OxanAES_KeyInit(key_, key); }

  // Works in place with the key from SetKey. The vector is const and is not advanced, so chaining
  // does not carry over to a next call.
  bool EncryptCbc(const AesBlock& iv, MutableByteView data) {
    OxanAES_EncryptCBC(key_, iv, data);
    return true;
  }

  bool DecryptCbc(const AesBlock& iv, MutableByteView data) {
    OxanAES_DecryptCBC(key_, iv, data);
    return true;
  }

 private:
  AesKey key_;
};

class Digest {
 public:
  static bool Serves(a_qdci_byte id) {
    const a_qdci_algorithm* row = FindAlgorithm(HashAlgorithms, id);
    // The table may also list algorithms of other interfaces, so being found is not enough.
    return row != nullptr && row->iface == STATIC_IFACE;
  }

  // Starts the state that `id` selects. The id is not checked here, so it must have passed Serves:
  // for an unknown one nothing is set up and the result is still true.
  bool Begin(a_qdci_byte id) {
    id_ = id;
    if (id_ == hash_id::kSha256) UT_SHA256_Init(u.sha256);
    if (id_ == hash_id::kSha1) SHAInit(u.sha1);
    if (id_ == hash_id::kMd5) md5_init(&u.md5);
    // The CRC runs from all ones and End inverts it, so a CRC over no data comes out as
    // ~0xFFFFFFFF = 0.
    if (id_ == hash_id::kCrc32) u.crc = ~uint32_t{0};
    return true;
  }

  bool Add(ByteView data) {
    if (id_ == hash_id::kSha256) UT_SHA256_Update(u.sha256, data);
    if (id_ == hash_id::kSha1) SHAUpdate(u.sha1, data);
    if (id_ == hash_id::kMd5) md5_append(&u.md5, data);
    if (id_ == hash_id::kCrc32) u.crc = ECrc32Block(u.crc, data);
    return true;
  }

  // Takes no length, so `output` needs room for the whole digest: 32 bytes for SHA-256, 20 for
  // SHA-1, 16 for MD5 and 4 for CRC-32.
  bool End(uint8_t* output) {
    if (id_ == hash_id::kSha256) std::ranges::copy(UT_SHA256_Final(u.sha256), output);
    if (id_ == hash_id::kSha1) std::ranges::copy(SHAFinal(u.sha1), output);
    if (id_ == hash_id::kMd5) md5_finish(&u.md5, output);
    if (id_ == hash_id::kCrc32) StoreBig(output, ~u.crc);
    return true;
  }

 private:
  a_qdci_byte id_ = kNoAlgorithm;
  // One digest runs at a time, and id_ tells which member is in use. Add and End must therefore
  // see the id that Begin stored.
  union {
    UT_SHA256_CTX sha256;
    SHA_CTX sha1;
    md5_state_t md5;
    uint32_t crc;
  } u{};
};

a_qdci_bool QDCI_IsBlockEncrypterAlgorithmIDSupported(void* /*environment*/, a_qdci_byte id) {
  return Cipher::Serves(id);
}

a_qdci_bool QDCI_IsBlockEncrypterAlgorithmSupported(void* /*environment*/, const char* name) {
  return Cipher::Serves(AlgorithmId(EncAlgorithms, name));
}

// The hasher queries advertise less than can be created: no CRC, and no MD5 by name.
a_qdci_bool QDCI_IsBlockHasherAlgorithmIDSupported(void* /*environment*/, a_qdci_byte id) {
  return Digest::Serves(id) && id != hash_id::kCrc32;
}

a_qdci_bool QDCI_IsBlockHasherAlgorithmSupported(void* /*environment*/, const char* name) {
  const a_qdci_byte id = AlgorithmId(HashAlgorithms, name);
  // Names the ids one by one, so a digest added to Serves is not advertised by name until it is
  // added here too.
  return id == hash_id::kSha1 || id == hash_id::kSha256;
}

// These answer as the block-hasher queries do, though only SHA-256 password hashers are made.
a_qdci_bool QDCI_IsPasswordHasherAlgorithmIDSupported(void* environment, a_qdci_byte id) {
  return QDCI_IsBlockHasherAlgorithmIDSupported(environment, id);
}

a_qdci_bool QDCI_IsPasswordHasherAlgorithmSupported(void* environment, const char* name) {
  return QDCI_IsBlockHasherAlgorithmSupported(environment, name);
}

}  // namespace

a_qdci_result QDCIGetEnvIface(qdci_env_iface* table) {
  *table = {
      .create_func = QDCIEnvironment_Create,
      .destroy_func = QDCIEnvironment_Destroy,
      .block_enc_alg_func = QDCI_IsBlockEncrypterAlgorithmSupported,
      .block_enc_alg_id_func = QDCI_IsBlockEncrypterAlgorithmIDSupported,
      .block_hash_alg_func = QDCI_IsBlockHasherAlgorithmSupported,
      .block_hash_alg_id_func = QDCI_IsBlockHasherAlgorithmIDSupported,
      .pw_hash_alg_func = QDCI_IsPasswordHasherAlgorithmSupported,
      .pw_hash_alg_id_func = QDCI_IsPasswordHasherAlgorithmIDSupported,
  };
  return QDCI_OK;
}

a_qdci_result QDCIGetErrorIface(qdci_error_iface* table) {
  *table = {QDCIError_Destroy};
  return QDCI_OK;
}

a_qdci_result QDCIGetBlockEncrypterIface(qdci_block_encrypter_iface* table) {
  *table = QDCIBlockEncrypterObject<Cipher>::Table();
  return QDCI_OK;
}

a_qdci_result QDCIGetBlockHasherIface(qdci_block_hasher_iface* table) {
  *table = QDCIBlockHasherObject<Digest>::Table();
  return QDCI_OK;
}

// Built on the same Digest as the block hashers, so a change there reaches both tables.
a_qdci_result QDCIGetPasswordHasherIface(qdci_password_hasher_iface* table) {
  *table = QDCIBlockHasherObject<Digest>::PasswordTable();
  return QDCI_OK;
}

}  // namespace admintool::built_in
