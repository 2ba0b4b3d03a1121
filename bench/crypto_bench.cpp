// The built-in ciphers against OpenSSL's, called as `openssl speed -evp` calls them, and the
// built-in digests against the checksum programs.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "crypto/encrypting_streams.h"
#include "support/compare.h"

using namespace admintool;

namespace {

constexpr size_t kPage = 4096;
// 262,144 pages of 4,096 bytes.
constexpr size_t kCipherPages = 256 * 1024;  // 1 GiB
constexpr size_t kFileSize = 256 << 20;

void Require(bool succeeded) {
  if (!succeeded) std::abort();
}

// One context runs over all pages, so the CBC chain goes on from page to page, whereas OurCbc
// passes a page number with each.
void OpensslCbc(bool encrypt) {
  uint8_t page[kPage] = {};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // The page serves as key, IV, input and output. OpenSSL takes what it needs of the key and IV
  // here, so overwriting the page later does not change them.
  Require(EVP_CipherInit_ex2(context, EVP_aes_128_cbc(), page, page, encrypt, nullptr));
  // A page is a whole number of 16-byte blocks. With padding on, decryption would hold back the
  // last block of each update.
  EVP_CIPHER_CTX_set_padding(context, 0);
  int length = 0;
  for (size_t i = 0; i < kCipherPages; ++i) EVP_CipherUpdate(context, page, &length, page, kPage);
}

void OurCbc(bool encrypt) {
  uint8_t page[kPage] = {};
  DBQDCIError err;
  const auto cipher = QDCIEnv.CreateBlockEncrypter("AES", AsBytes("key"), nullptr, err);
  for (uint32_t i = 0; i < kCipherPages; ++i) {
    Require((encrypt ? cipher->Encrypt(page, i) : cipher->Decrypt(page, i)) == QDCI_OK);
  }
}

void OurStream() {
  // Claims to have taken every byte, so only the work of the encrypting stream is timed.
  class Discard : public UTOStream {
    size_t do_put(const uint8_t*, size_t count) override { return count; }
  } nowhere;
  const uint8_t row[1024] = {};
  DBQDCIError err;
  EncryptOStream stream(nowhere, QDCIEnv, "AES", "key", 1, kPage);
  Require(stream.Init(err));
  // 1 GiB in rows of 1,024 bytes makes 1,048,576 puts, so gathering rows into pages is timed too;
  // the peer gets whole pages.
  for (size_t i = 0; i < kCipherPages * kPage / sizeof row; ++i) stream.put(row, sizeof row);
}

void OurDigest(const char* name, const std::string& path) {
  DBQDCIError err;
  const auto hasher = QDCIEnv.CreateBlockHasher(name, err);
  const int file = open(path.c_str(), O_RDONLY);
  uint8_t buffer[32 * 1024];
  Require(hasher->BeginHash() == QDCI_OK);
  for (ssize_t count = 0; (count = read(file, buffer, sizeof buffer)) > 0;) {
    Require(hasher->AddData(ByteView(buffer).first(count)) == QDCI_OK);
  }
  // The digest overwrites the start of the read buffer, whose contents are already hashed.
  Require(hasher->EndHash(buffer) == QDCI_OK);
}

}  // namespace

int main() {
  DBQDCIError err;
  // Has to come before any cipher or hasher is created. Done here, it is untimed and each forked
  // child inherits the result.
  Require(QDCIEnv.Init(false, "bench", nullptr, err) == QDCI_OK);
  bench::Compare(
      "AES-128-CBC: encrypt 1 GiB", [] { OurCbc(true); }, "OpenSSL EVP", [] { OpensslCbc(true); });
  bench::Compare(
      "AES-128-CBC: decrypt 1 GiB", [] { OurCbc(false); }, "OpenSSL EVP",
      [] { OpensslCbc(false); });
  bench::Compare("encrypting stream: 1 GiB", OurStream, "OpenSSL EVP", [] { OpensslCbc(true); });

  // The file lives in memory, so no disk is timed. With flags of 0 the descriptor survives exec,
  // which lets "/proc/self/fd/N" name the same file in the checksum programs.
  const int file = memfd_create("digest", 0);
  Require(fallocate(file, 0, 0, kFileSize) == 0);
  const std::string path = "/proc/self/fd/" + std::to_string(file);
  for (const auto& names :
       {std::pair("SHA-1", "sha1sum"), {"SHA-256", "sha256sum"}, {"MD5", "md5sum"}}) {
    const std::string command = names.second + (" " + path) + " >/dev/null";
    bench::Compare(
        names.first + std::string(": 256 MiB"), [&] { OurDigest(names.first, path); }, names.second,
        [&] { Require(std::system(command.c_str()) == 0); });
  }
}
