// The two hasher tables of any provider, which brings only the digests themselves:
//
//   struct Digest {
//     static bool Serves(a_qdci_byte id);
//     bool Begin(a_qdci_byte id);
//     bool Add(ByteView data);
//     bool End(uint8_t* output);  // DigestSize(id) bytes
//   };
#pragma once

#include "base/bytes.h"
#include "crypto/algorithm_tables.h"
#include "crypto/algorithms/sha.h"
#include "crypto/provider/services.h"

namespace admintool {

constexpr bool IsSha1(a_qdci_byte id) { return id == hash_id::kSha1 || id == hash_id::kSha1Fips; }
constexpr bool IsSha256(a_qdci_byte id) {
  return id == hash_id::kSha256 || id == hash_id::kSha256Fips;
}

constexpr uint32_t DigestSize(a_qdci_byte id) {
  if (id == hash_id::kCrc32) return 4;
  if (id == hash_id::kMd5) return 16;
  return IsSha1(id) ? sizeof(Sha1Digest) : sizeof(Sha256Digest);
}

template <typename Digest>
class QDCIBlockHasherObject : public HandleObject<QDCIBlockHasherObject<Digest>> {
  using Base = HandleObject<QDCIBlockHasherObject>;
  using Base::From;

 public:
  QDCIBlockHasherObject(ProviderEnv& env, a_qdci_byte id) : Base(env), _alg(id) {}

  static constexpr qdci_block_hasher_iface Table() {
    return {Create,    CreateWithID, GetAlgorithmID, GetMaxHashSize,     GetBlockSize,
            BeginHash, AddData,      EndHash,        Base::GetLastError, Base::Destroy};
  }

  // A password hasher is a SHA-256 block hasher that is run in one go.
  static constexpr qdci_password_hasher_iface PasswordTable() {
    return {CreatePasswordHasher, CreatePasswordHasherWithID, GetAlgorithmID, GetPasswordHashSize,
            HashPassword,         Base::GetLastError,         Base::Destroy};
  }

 private:
  static void* Create(void* environment, const char* name, a_qdci_error* error) {
    const a_qdci_byte id = name != nullptr ? AlgorithmId(HashAlgorithms, name) : hash_id::kMd5;
    return CreateWithID(environment, id, error);
  }

  static void* CreateWithID(void* environment, a_qdci_byte id, a_qdci_error* error) {
    ProviderEnv& env = AsEnvironment(environment);
    _QDCIError_Clear(*error);
    if (!Digest::Serves(id)) return Refuse(*error, env, QdciErrBadHashAlgorithm);
    return Base::New(env, *error, id);
  }

  static a_qdci_byte GetAlgorithmID(void* handle) { return From(handle)._alg; }
  static uint32_t GetMaxHashSize(void* handle) { return DigestSize(From(handle)._alg); }
  static size_t GetBlockSize(void* handle) { return IsSha1(From(handle)._alg) ? kShaBlockSize : 0; }

  static a_qdci_result BeginHash(void* handle) {
    QDCIBlockHasherObject& self = From(handle);
    self.begun_ = self.digest_.Begin(self._alg);
    return self.Check(self.begun_);
  }

  static a_qdci_result AddData(void* handle, const a_qdci_byte* data, size_t length) {
    QDCIBlockHasherObject& self = From(handle);
    return self.Check(self.begun_ && self.digest_.Add({data, length}));
  }

  static a_qdci_result EndHash(void* handle, a_qdci_byte* output, size_t output_length) {
    QDCIBlockHasherObject& self = From(handle);
    return self.Check(output_length >= DigestSize(self._alg) && std::exchange(self.begun_, false) &&
                      self.digest_.End(output));
  }

  static void* CreatePasswordHasher(void* environment, a_qdci_error* error) {
    return CreateWithID(environment, hash_id::kSha256, error);
  }

  static void* CreatePasswordHasherWithID(void* environment, a_qdci_byte id, a_qdci_error* error) {
    return CreateWithID(environment, IsSha256(id) ? id : kNoAlgorithm, error);
  }

  static size_t GetPasswordHashSize(void* /*handle*/) { return sizeof(Sha256Digest); }

  static a_qdci_result HashPassword(void* handle, const a_qdci_byte* input, size_t input_length,
                                    a_qdci_byte* output, size_t output_length) {
    if (output_length != sizeof(Sha256Digest) || BeginHash(handle) != QDCI_OK ||
        AddData(handle, input, input_length) != QDCI_OK) {
      return QDCI_ERROR;
    }
    return EndHash(handle, output, output_length);
  }

  a_qdci_byte _alg;
  bool begun_ = false;
  Digest digest_;
};

}  // namespace admintool
