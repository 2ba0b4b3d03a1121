// The cryptography of end-to-end encryption; docs/streams.md gives the format.
#pragma once

#include <optional>
#include <vector>

#include "providers/flavor.h"
#include "providers/openssl.h"

namespace streams {

// Seals or opens the records of one direction, each under the next number.
class RecordCipher {
 public:
  static constexpr size_t kTagSize = 16;

  bool Init(admintool::ByteView key, bool sealing);

  // In place. `length_field` is authenticated with the text.
  bool Seal(admintool::ByteView length_field, admintool::MutableByteView text, uint8_t* tag);
  bool Open(admintool::ByteView length_field, admintool::MutableByteView text, uint8_t* tag);

 private:
  bool Transform(admintool::ByteView length_field, admintool::MutableByteView text);

  providers::CipherContext context_;
  uint64_t next_record_ = 0;
};

struct SessionKeys {
  std::vector<uint8_t> greeting;  // from which only the server can derive the same keys
  RecordCipher upload;
  RecordCipher download;
};

// From a PEM public key, or a certificate. Null when the file holds neither.
providers::Key ReadPublicKey(const char* path);

// Whether the key is of that type, and strong enough to use.
bool IsUsable(const EVP_PKEY* key, providers::KeyType type);

std::optional<SessionKeys> NewSession(EVP_PKEY* server_key);

}  // namespace streams
