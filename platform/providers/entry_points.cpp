// What a provider library exports, and its ciphers and digests.
#include <admintool/types.h>

#include <algorithm>

#include "crypto/algorithms/standard_crc.h"
#include "crypto/provider/encrypter_table.h"
#include "crypto/provider/hasher_tables.h"
#include "providers/certificate.h"
#include "providers/flavor.h"
#include "providers/openssl.h"
#include "providers/tls/tables.h"

namespace providers {

using namespace admintool;

namespace {

// FIPS mode sends the plain ids to the FIPS provider too; no other serves the FIPS ids.
bool IsServed(AlgorithmTable table, a_qdci_byte id) {
  // An id without a row in the table is not served at all.
  const a_qdci_algorithm* row = FindAlgorithm(table, id);
  return row != nullptr && (kFlavor.fips || row->iface != FIPS_IFACE);
}

// AES in CBC mode, in place and without padding. SetKey must succeed before any data is passed,
// since it alone checks that both contexts were allocated.
class Cipher {
 public:
  static bool Serves(a_qdci_byte id) { return IsServed(EncAlgorithms, id); }

  bool SetKey(ByteView key) {
    // Any length but 32 selects AES-128, which reads 16 bytes from the pointer, so a key must have
    // 16 or 32 bytes.
    const EVP_CIPHER* aes = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    return encrypter_ && decrypter_ &&
           EVP_EncryptInit_ex2(encrypter_.get(), aes, key.data(), nullptr, nullptr) &&
           EVP_DecryptInit_ex2(decrypter_.get(), aes, key.data(), nullptr, nullptr);
  }

  bool EncryptCbc(const AesBlock& iv, MutableByteView data) { return Run(encrypter_, iv, data); }
  bool DecryptCbc(const AesBlock& iv, MutableByteView data) { return Run(decrypter_, iv, data); }

 private:
  static bool Run(const CipherContext& context, const AesBlock& iv, MutableByteView data) {
    constexpr int kSameDirection = -1;
    constexpr size_t kLargestPiece = size_t{1} << 30;  // OpenSSL counts in an int
    // The null cipher and key and the direction -1 keep what SetKey chose. Only the IV changes, so
    // each call starts a new CBC chain.
    bool done =
        EVP_CipherInit_ex2(context.get(), nullptr, nullptr, iv.data(), kSameDirection, nullptr) &&
        EVP_CIPHER_CTX_set_padding(context.get(), 0);
    while (done && !data.empty()) {
      const int piece = static_cast<int>(std::min(data.size(), kLargestPiece));
      int produced = 0;
      // Without padding, OpenSSL puts out whole 16-byte blocks only. An input of 20 bytes produces
      // 16, so the comparison fails and the call reports an error. The largest piece is a multiple
      // of 16, so cutting long data does not break the chain: 2.5 GiB runs as 1, 1 and 0.5 GiB.
      done = EVP_CipherUpdate(context.get(), data.data(), &produced, data.data(), piece) &&
             produced == piece;
      data = data.subspan(piece);
    }
    return done;
  }

  CipherContext encrypter_{EVP_CIPHER_CTX_new()};
  CipherContext decrypter_{EVP_CIPHER_CTX_new()};
};

// Begin picks between a CRC kept here and an OpenSSL digest, and Add and End follow that choice.
// Begin has to succeed first, as the other two use `context_` without a check.
class Digest {
 public:
  static bool Serves(a_qdci_byte id) {
    // The FIPS flavor refuses CRC-32 even where the table lists it.
    return IsServed(HashAlgorithms, id) && !(kFlavor.fips && id == hash_id::kCrc32);
  }

  bool Begin(a_qdci_byte id) {
    is_crc_ = id == hash_id::kCrc32;
    // CRC-32 starts from all ones and is inverted at the end, so empty input gives 0.
    crc_ = ~uint32_t{0};
    // Every id that is neither SHA-1 nor SHA-256 falls through to MD5, so callers must ask Serves
    // first. For a CRC the choice goes unused.
    const EVP_MD* algorithm = IsSha1(id) ? EVP_sha1() : IsSha256(id) ? EVP_sha256() : EVP_md5();
    return is_crc_ || (context_ && EVP_DigestInit_ex2(context_.get(), algorithm, nullptr));
  }

  bool Add(ByteView data) {
    if (is_crc_) crc_ = ECrc32Block(crc_, data);
    return is_crc_ || EVP_DigestUpdate(context_.get(), data.data(), data.size());
  }

  // `output` needs room for the whole result: 4 bytes for a CRC, stored big-endian, 16 for MD5, 20
  // for SHA-1 and 32 for SHA-256.
  bool End(uint8_t* output) {
    if (is_crc_) StoreBig(output, ~crc_);
    return is_crc_ || EVP_DigestFinal_ex(context_.get(), output, nullptr);
  }

 private:
  Owned<EVP_MD_CTX, EVP_MD_CTX_free> context_{EVP_MD_CTX_new()};
  bool is_crc_ = false;  // which OpenSSL does not have
  uint32_t crc_ = 0;
};

// Passwords get SHA-256 alone, although blocks may be hashed with the other digests too.
bool ServesPasswords(a_qdci_byte id) { return IsSha256(id) && Digest::Serves(id); }

// As a template argument the predicate is fixed at compile time, so each instance is a plain
// function whose address fits the C table.
template <bool (*kServes)(a_qdci_byte)>
a_qdci_bool ById(void* /*environment*/, a_qdci_byte id) {
  return kServes(id);
}

template <bool (*kServes)(a_qdci_byte), const AlgorithmTable& kTable>
a_qdci_bool ByName(void* /*environment*/, const char* name) {
  return kServes(AlgorithmId(kTable, name));
}

template <typename Table>
a_qdci_result Fill(Table* table, const Table& entries) {
  *table = entries;
  return QDCI_OK;
}

}  // namespace

extern "C" {

ADMINTOOL_API a_qdci_version QDCIGetVersion() { return kQdciVersion; }

ADMINTOOL_API a_qdci_result QDCIGetEnvIface(qdci_env_iface* table) {
  *table = TlsEnvironmentTable();
  // These entries must be set after the assignment above, which overwrites the whole table.
  table->block_enc_alg_func = ByName<Cipher::Serves, EncAlgorithms>;
  table->block_enc_alg_id_func = ById<Cipher::Serves>;
  table->block_hash_alg_func = ByName<Digest::Serves, HashAlgorithms>;
  table->block_hash_alg_id_func = ById<Digest::Serves>;
  table->pw_hash_alg_func = ByName<ServesPasswords, HashAlgorithms>;
  table->pw_hash_alg_id_func = ById<ServesPasswords>;
  return QDCI_OK;
}

ADMINTOOL_API a_qdci_result QDCIGetErrorIface(qdci_error_iface* table) {
  return Fill(table, ErrorTable());
}

ADMINTOOL_API a_qdci_result QDCIGetStreamIface(qdci_stream_iface* table) {
  return Fill(table, StreamTable());
}

ADMINTOOL_API a_qdci_result QDCIGetStreamConnIface(qdci_stream_conn_iface* table) {
  return Fill(table, ConnectionTable());
}

ADMINTOOL_API a_qdci_result QDCIGetPasswordHasherIface(qdci_password_hasher_iface* table) {
  // Built on the same Digest as the block hasher; which ids passwords may use is answered by the
  // environment table.
  return Fill(table, QDCIBlockHasherObject<Digest>::PasswordTable());
}

ADMINTOOL_API a_qdci_result QDCIGetBlockHasherIface(qdci_block_hasher_iface* table) {
  return Fill(table, QDCIBlockHasherObject<Digest>::Table());
}

ADMINTOOL_API a_qdci_result QDCIGetBlockEncrypterIface(qdci_block_encrypter_iface* table) {
  return Fill(table, QDCIBlockEncrypterObject<Cipher>::Table());
}

ADMINTOOL_API a_qdci_result QDCIGetCertificateHandlerIface(qdci_certificate_handler_iface* table) {
  return Fill(table, CertificateTable());
}

}  // extern "C"

}  // namespace providers
