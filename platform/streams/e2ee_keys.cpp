/*
 * Makes the keys of an encrypted session and seals or opens its records with AES-256-GCM.
 * NewSession makes up a secret that the server can learn from the greeting, by RSA-OAEP or by a
 * key agreement on the server's curve, and derives from it one cipher for each direction. Each
 * RecordCipher counts its records to form the nonce, so both ends must handle them in the same
 * order and skip none.
 */
#include "streams/e2ee_keys.h"

#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>

namespace streams {

using namespace admintool;
using namespace providers;

namespace {

constexpr std::string_view kMagic = "E2E1";
constexpr uint8_t kRsaOaep = 1;
constexpr uint8_t kEcdh = 2;
constexpr size_t kKeySize = 32;
constexpr int kLeastSecurityBits = 112;  // RSA 2048

using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Wiped on destruction, on failure paths too. 128 bytes leave room for either method: 32 for RSA,
// and 66 for a P-521 agreement.
struct Secret {
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

  std::array<uint8_t, 128> bytes{};
  size_t size = 0;
};

// Both make up a secret, and give what the server needs in order to learn it; nothing on failure.
std::vector<uint8_t> EncryptSecret(EVP_PKEY* server_key, Secret& secret) {
  secret.size = kKeySize;
  size_t size = EVP_PKEY_get_size(server_key);
  std::vector<uint8_t> sealed(size);
  const KeyContext context(EVP_PKEY_CTX_new(server_key, nullptr));
  const bool done =
      context && RAND_priv_bytes(secret.bytes.data(), kKeySize) == 1 &&
      EVP_PKEY_encrypt_init(context.get()) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) > 0 &&
      EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) > 0 &&
      EVP_PKEY_encrypt(context.get(), sealed.data(), &size, secret.bytes.data(), kKeySize) > 0;
  sealed.resize(done ? size : 0);
  return sealed;
}

// Makes a key pair for this one session on the server's curve and gives its public half; the
// private half is gone on return.
std::vector<uint8_t> AgreeSecret(EVP_PKEY* server_key, Secret& secret) {
  const KeyContext same_curve(EVP_PKEY_CTX_new(server_key, nullptr));
  EVP_PKEY* made = nullptr;
  if (same_curve && EVP_PKEY_keygen_init(same_curve.get()) > 0)
    EVP_PKEY_keygen(same_curve.get(), &made);
  const Key own(made);
  const KeyContext context(own ? EVP_PKEY_CTX_new(own.get(), nullptr) : nullptr);
  secret.size = secret.bytes.size();
  if (!context || EVP_PKEY_derive_init(context.get()) <= 0 ||
      EVP_PKEY_derive_set_peer(context.get(), server_key) <= 0 ||
      EVP_PKEY_derive(context.get(), secret.bytes.data(), &secret.size) <= 0) {
    return {};
  }
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(own.get(), &der);
  const Text owner(reinterpret_cast<char*>(der));
  return {der, der + std::max(size, 0)};
}

// The key is an HMAC-SHA256, keyed by the secret, over the direction and then the greeting; its 32
// bytes are just kKeySize. The direction gives each way its own key, so that both can count from 0
// without using a nonce twice under one key.
bool DeriveCipher(const Secret& secret, std::string_view direction, ByteView greeting, bool sealing,
                  RecordCipher& cipher) {
  std::vector<uint8_t> message(direction.begin(), direction.end());
  ByteWriter(message).WriteBytes(greeting);
  Secret key;
  return HMAC(EVP_sha256(), secret.bytes.data(), static_cast<int>(secret.size), message.data(),
              message.size(), key.bytes.data(), nullptr) != nullptr &&
         cipher.Init({key.bytes.data(), kKeySize}, sealing);
}

}  // namespace

bool RecordCipher::Init(ByteView key, bool sealing) {
  context_.reset(EVP_CIPHER_CTX_new());
  next_record_ = 0;
  return context_ && EVP_CipherInit_ex2(context_.get(), EVP_aes_256_gcm(), key.data(), nullptr,
                                        sealing, nullptr);
}

bool RecordCipher::Transform(ByteView length_field, MutableByteView text) {
  constexpr int kSameDirection = -1;
  // The counter fills the start of the nonce and the rest stays zero: record 1 gives 01 followed
  // by eleven zero bytes.
  std::array<uint8_t, 12> nonce{};
  StoreLittle(nonce.data(), next_record_++);
  int size = 0;
  // The first update has a null output, which makes the length field authenticated data; the
  // second transforms the text in place.
  return EVP_CipherInit_ex2(context_.get(), nullptr, nullptr, nonce.data(), kSameDirection,
                            nullptr) &&
         EVP_CipherUpdate(context_.get(), nullptr, &size, length_field.data(),
                          static_cast<int>(length_field.size())) &&
         EVP_CipherUpdate(context_.get(), text.data(), &size, text.data(),
                          static_cast<int>(text.size()));
}

bool RecordCipher::Seal(ByteView length_field, MutableByteView text, uint8_t* tag) {
  int size = 0;
  return Transform(length_field, text) && EVP_CipherFinal_ex(context_.get(), tag, &size) &&
         EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) > 0;
}

// The text is decrypted before the tag is checked, so on false its contents must not be used.
bool RecordCipher::Open(ByteView length_field, MutableByteView text, uint8_t* tag) {
  int size = 0;
  return Transform(length_field, text) &&
         EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) > 0 &&
         EVP_CipherFinal_ex(context_.get(), tag, &size) > 0;
}

Key ReadPublicKey(const char* path) {
  const Bio file(BIO_new_file(path, "rbe"));
  Key key(file ? PEM_read_bio_PUBKEY(file.get(), nullptr, nullptr, const_cast<char*>(""))
               : nullptr);
  if (file && !key && BIO_reset(file.get()) >= 0) {
    if (const Certificate certificate = ReadFirstCertificate(file.get())) {
      key.reset(X509_get_pubkey(certificate.get()));
    }
  }
  // A certificate file fails the first read; clearing the queue keeps that from being reported as
  // a later failure's cause.
  TakeToolkitError();
  return key;
}

// Types other than kEcc ask for RSA. RSA 1024 rates 80 bits and is refused; P-256 rates 128 and
// passes.
bool IsUsable(const EVP_PKEY* key, KeyType type) {
  return EVP_PKEY_is_a(key, type == KeyType::kEcc ? "EC" : "RSA") &&
         EVP_PKEY_get_security_bits(key) >= kLeastSecurityBits;
}

std::optional<SessionKeys> NewSession(EVP_PKEY* server_key) {
  const bool rsa = EVP_PKEY_is_a(server_key, "RSA");
  Secret secret;
  const std::vector<uint8_t> share = (rsa ? EncryptSecret : AgreeSecret)(server_key, secret);
  if (share.empty()) return std::nullopt;

  SessionKeys keys;
  ByteWriter writer(keys.greeting);
  writer.WriteText(kMagic);
  writer.Write(rsa ? kRsaOaep : kEcdh);
  writer.Write(static_cast<uint16_t>(share.size()));
  writer.WriteBytes(share);
  // The greeting must be complete by now, as its bytes go into both keys.
  if (!DeriveCipher(secret, "upload", keys.greeting, /*sealing=*/true, keys.upload) ||
      !DeriveCipher(secret, "download", keys.greeting, /*sealing=*/false, keys.download)) {
    return std::nullopt;
  }
  return keys;
}

}  // namespace streams
