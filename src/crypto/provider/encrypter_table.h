// The block-encrypter table of any provider. Keys and vectors are derived here, so that what one
// provider enciphers, every other deciphers. The provider brings only AES itself:
//
//   struct Cipher {
//     static bool Serves(a_qdci_byte id);
//     bool SetKey(ByteView key);
//     bool EncryptCbc(const AesBlock& iv, MutableByteView whole_blocks);
//     bool DecryptCbc(const AesBlock& iv, MutableByteView whole_blocks);
//   };
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "crypto/algorithm_tables.h"
#include "crypto/algorithms/aes.h"
#include "crypto/options.h"
#include "crypto/provider/services.h"

namespace admintool {

template <typename Cipher>
class QDCIBlockEncrypterObject : public HandleObject<QDCIBlockEncrypterObject<Cipher>> {
  using Base = HandleObject<QDCIBlockEncrypterObject>;
  using Base::From;

 public:
  QDCIBlockEncrypterObject(ProviderEnv& env, a_qdci_byte id) : Base(env), _alg(id) {}

  static constexpr qdci_block_encrypter_iface Table() {
    return {QDCIBlockEncrypter_Create,         QDCIBlockEncrypter_CreateWithID,
            QDCIBlockEncrypter_GetAlgorithmID, QDCIBlockEncrypter_Encrypt,
            QDCIBlockEncrypter_Decrypt,        QDCIBlockEncrypter_EncryptWithIV,
            QDCIBlockEncrypter_DecryptWithIV,  QDCIBlockEncrypter_GetBlockSize,
            QDCIBlockEncrypter_GetLastError,   QDCIBlockEncrypter_Destroy};
  }

 private:
  // Zeros at first and again at the end.
  struct KeyBuffer : std::array<uint8_t, 32> {
    KeyBuffer() : array{} {}
    ~KeyBuffer() { explicit_bzero(data(), size()); }
  };

  static void* QDCIBlockEncrypter_Create(void* environment, const char* name,
                                         const a_qdci_byte* key, size_t key_length,
                                         a_qdci_user_option* options, a_qdci_error* error) {
    const a_qdci_byte id = name != nullptr ? AlgorithmId(EncAlgorithms, name) : cipher_id::kAes128;
    return QDCIBlockEncrypter_CreateWithID(environment, id, key, key_length, options, error);
  }

  static void* QDCIBlockEncrypter_CreateWithID(void* environment, a_qdci_byte id,
                                               const a_qdci_byte* key, size_t key_length,
                                               a_qdci_user_option* options, a_qdci_error* error) {
    ProviderEnv& env = AsEnvironment(environment);
    _QDCIError_Clear(*error);
    if (!Cipher::Serves(id)) return Refuse(*error, env, QdciErrBadEncryptionAlgorithm);
    if (key == nullptr) return Refuse(*error, env, QdciErrKeyMissing);

    const bool wide = id == cipher_id::kAes256 || id == cipher_id::kAes256Fips;
    const size_t key_size = wide ? 32 : 16;
    const bool raw = OptionEquals(options, "format", "raw");
    if (raw && key_length > key_size) {
      return Refuse(*error, env, QdciErrKeyTooLong, wide ? "32" : "16");
    }

    QDCIBlockEncrypterObject* self = Base::New(env, *error, id);
    if (self == nullptr) return nullptr;
    const ByteView given(key, key_length);
    if (raw ? self->SetPaddedKey(given, key_size) : self->SetPassPhrase(given, key_size)) {
      return self;
    }
    QDCIBlockEncrypter_Destroy(self);
    return Refuse(*error, env, QdciErrInitError);
  }

  bool SetPaddedKey(ByteView key, size_t key_size) {
    KeyBuffer padded;
    std::ranges::copy(key, padded.begin());
    return cipher_.SetKey({padded.data(), key_size});
  }

  // Each key-sized piece of the phrase is XORed into the key, and then enciphers it.
  bool SetPassPhrase(ByteView phrase, size_t key_size) {
    KeyBuffer key;
    for (size_t start = 0; start < phrase.size(); start += key_size) {
      const ByteView piece = phrase.subspan(start, std::min(key_size, phrase.size() - start));
      for (size_t i = 0; i < piece.size(); ++i) key[i] ^= piece[i];
      if (!SetPaddedKey(piece, key_size)) return false;
      for (size_t block = 0; block < key_size; block += kAesBlockSize) {
        if (!cipher_.EncryptCbc(AesBlock{}, {&key[block], kAesBlockSize})) return false;
      }
    }
    return cipher_.SetKey({key.data(), key_size});
  }

  template <auto kTransform>
  static a_qdci_result WithIV(void* handle, a_qdci_byte* data, size_t length, const a_qdci_byte* iv,
                              size_t iv_length) {
    QDCIBlockEncrypterObject& self = From(handle);
    if (iv == nullptr || iv_length < kAesBlockSize) return self.Check(false);
    AesBlock vector;
    std::memcpy(vector.data(), iv, kAesBlockSize);
    return self.Check((self.cipher_.*kTransform)(vector, {data, length - length % kAesBlockSize}));
  }

  // The vector is the salt, least significant byte first, four times over.
  template <auto kTransform>
  static a_qdci_result WithSalt(void* handle, a_qdci_byte* data, size_t length, uint32_t salt) {
    AesBlock iv;
    for (size_t i = 0; i < iv.size(); i += sizeof salt) StoreLittle(&iv[i], salt);
    return WithIV<kTransform>(handle, data, length, iv.data(), iv.size());
  }

  static constexpr auto QDCIBlockEncrypter_Encrypt = WithSalt<&Cipher::EncryptCbc>;
  static constexpr auto QDCIBlockEncrypter_Decrypt = WithSalt<&Cipher::DecryptCbc>;
  static constexpr auto QDCIBlockEncrypter_EncryptWithIV = WithIV<&Cipher::EncryptCbc>;
  static constexpr auto QDCIBlockEncrypter_DecryptWithIV = WithIV<&Cipher::DecryptCbc>;
  static constexpr auto QDCIBlockEncrypter_GetLastError = Base::GetLastError;
  // Ends the key context with the cipher, and frees the error's texts with the record.
  static constexpr auto QDCIBlockEncrypter_Destroy = Base::Destroy;

  static a_qdci_byte QDCIBlockEncrypter_GetAlgorithmID(void* handle) { return From(handle)._alg; }
  static size_t QDCIBlockEncrypter_GetBlockSize(void* /*handle*/) { return kAesBlockSize; }

  a_qdci_byte _alg;
  Cipher cipher_;
};

}  // namespace admintool
