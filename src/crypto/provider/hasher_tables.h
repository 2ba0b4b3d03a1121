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
    return {QDCIBlockHasher_Create,         QDCIBlockHasher_CreateWithID,
            QDCIBlockHasher_GetAlgorithmID, QDCIBlockHasher_GetMaxHashSize,
            QDCIBlockHasher_GetBlockSize,   QDCIBlockHasher_BeginHash,
            QDCIBlockHasher_AddData,        QDCIBlockHasher_EndHash,
            QDCIBlockHasher_GetLastError,   QDCIBlockHasher_Destroy};
  }

  // A password hasher is a SHA-256 block hasher that is run in one go.
  static constexpr qdci_password_hasher_iface PasswordTable() {
    return {QDCIPasswordHasher_Create,         QDCIPasswordHasher_CreateWithID,
            QDCIPasswordHasher_GetAlgorithmID, QDCIPasswordHasher_GetMaxHashSize,
            QDCIPasswordHasher_Hash,           QDCIPasswordHasher_GetLastError,
            QDCIPasswordHasher_Destroy};
  }

 private:
  static void* QDCIBlockHasher_Create(void* environment, const char* name, a_qdci_error* error) {
    const a_qdci_byte id = name != nullptr ? AlgorithmId(HashAlgorithms, name) : hash_id::kMd5;
    return QDCIBlockHasher_CreateWithID(environment, id, error);
  }

  static void* QDCIBlockHasher_CreateWithID(void* environment, a_qdci_byte id,
                                            a_qdci_error* error) {
    ProviderEnv& env = AsEnvironment(environment);
    _QDCIError_Clear(*error);
    if (!Digest::Serves(id)) return Refuse(*error, env, QdciErrBadHashAlgorithm);
    return Base::New(env, *error, id);
  }

  static a_qdci_byte QDCIBlockHasher_GetAlgorithmID(void* handle) { return From(handle)._alg; }
  static uint32_t QDCIBlockHasher_GetMaxHashSize(void* handle) {
    return DigestSize(From(handle)._alg);
  }
  static size_t QDCIBlockHasher_GetBlockSize(void* handle) {
    return IsSha1(From(handle)._alg) ? kShaBlockSize : 0;
  }
  static constexpr auto QDCIBlockHasher_GetLastError = Base::GetLastError;
  static constexpr auto QDCIBlockHasher_Destroy = Base::Destroy;

  static a_qdci_result QDCIBlockHasher_BeginHash(void* handle) {
    QDCIBlockHasherObject& self = From(handle);
    self.begun_ = self.digest_.Begin(self._alg);
    return self.Check(self.begun_);
  }

  static a_qdci_result QDCIBlockHasher_AddData(void* handle, const a_qdci_byte* data,
                                               size_t length) {
    QDCIBlockHasherObject& self = From(handle);
    return self.Check(self.begun_ && self.digest_.Add({data, length}));
  }

  static a_qdci_result QDCIBlockHasher_EndHash(void* handle, a_qdci_byte* output,
                                               size_t output_length) {
    QDCIBlockHasherObject& self = From(handle);
    return self.Check(output_length >= DigestSize(self._alg) && std::exchange(self.begun_, false) &&
                      self.digest_.End(output));
  }

  static void* QDCIPasswordHasher_Create(void* environment, a_qdci_error* error) {
    return QDCIBlockHasher_CreateWithID(environment, hash_id::kSha256, error);
  }

  static void* QDCIPasswordHasher_CreateWithID(void* environment, a_qdci_byte id,
                                               a_qdci_error* error) {
    return QDCIBlockHasher_CreateWithID(environment, IsSha256(id) ? id : kNoAlgorithm, error);
  }

  static constexpr auto QDCIPasswordHasher_GetAlgorithmID = QDCIBlockHasher_GetAlgorithmID;
  static size_t QDCIPasswordHasher_GetMaxHashSize(void* /*handle*/) { return sizeof(Sha256Digest); }
  static constexpr auto QDCIPasswordHasher_GetLastError = Base::GetLastError;
  // The inner hasher is this record itself.
  static constexpr auto QDCIPasswordHasher_Destroy = Base::Destroy;

  static a_qdci_result QDCIPasswordHasher_Hash(void* handle, const a_qdci_byte* input,
                                               size_t input_length, a_qdci_byte* output,
                                               size_t output_length) {
    if (output_length != sizeof(Sha256Digest) || QDCIBlockHasher_BeginHash(handle) != QDCI_OK ||
        QDCIBlockHasher_AddData(handle, input, input_length) != QDCI_OK) {
      return QDCI_ERROR;
    }
    return QDCIBlockHasher_EndHash(handle, output, output_length);
  }

  a_qdci_byte _alg;
  bool begun_ = false;
  Digest digest_;
};

}  // namespace admintool
