// The cipher of a database or log file, and the proof of its key (docs/page-format.md). Block
// ciphers come from QDCIEnv, which must be started and must outlive them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "crypto/qdci.h"
#include "storage/page/definition_page.h"

namespace admintool {

class DBQDCIBlockEncrypter;
class DBQDCIError;
struct a_dezudid_vars;

// Works in place, for one thread at a time.
class DBEngBlockEncrypter {
 public:
  // A null `encrypter` means the older cipher, which alone uses `dbcrypt_key`. With `v11_or_later`
  // a page is enciphered sector by sector, else as one region.
  DBEngBlockEncrypter(std::unique_ptr<DBQDCIBlockEncrypter> encrypter, bool v11_or_later,
                      uint32_t dbcrypt_key);
  ~DBEngBlockEncrypter();

  // A page, but for the bytes at its ends that must stay readable.
  [[nodiscard]] a_qdci_result EncryptPage(MutableByteView page, uint32_t salt);
  [[nodiscard]] a_qdci_result DecryptPage(MutableByteView page, uint32_t salt);

  // A whole buffer. A block cipher leaves what follows the last whole block as it is.
  [[nodiscard]] a_qdci_result Encrypt(MutableByteView data, uint32_t salt);
  [[nodiscard]] a_qdci_result Decrypt(MutableByteView data, uint32_t salt);

  uint8_t GetAlgorithmID() const;
  bool by_sectors() const { return _v11_or_later; }

  // The bytes that prove the key, and the test of stored ones.
  a_db_file_result MakeKeyCheck(std::span<uint8_t, kKeyCheckSize> key_check,
                                uint32_t creation_date);
  a_db_file_result VerifyKey(std::span<const uint8_t, kKeyCheckSize> key_check,
                             uint32_t creation_date);

 private:
  using Transform = a_qdci_result (DBEngBlockEncrypter::*)(MutableByteView, uint32_t);

  a_qdci_result TransformPage(Transform transform, MutableByteView page, uint32_t salt);
  a_qdci_result TransformSectors(Transform transform, MutableByteView bytes, uint32_t salt);
  a_qdci_result TransformRegion(Transform transform, MutableByteView bytes, uint32_t salt);

  // The hard bounds always stay clear; the soft ones unless they are needed to fill a block.
  uint32_t _hard_prefix;
  uint32_t _soft_prefix;
  uint32_t _hard_suffix;
  uint32_t _dbcrypt_key;
  std::unique_ptr<DBQDCIBlockEncrypter> _encrypter;
  bool _v11_or_later;
};

// Null with the cause in `error`. `key` is null when there is none; kOlderCipher needs none.
std::unique_ptr<DBEngBlockEncrypter> CreateBlockCypher(uint8_t alg_id, const char* key,
                                                       bool v11_or_later, DBQDCIError& error,
                                                       uint32_t dbcrypt_key);

// Gives `vars` the cipher that the page names, unless it has one, and proves the key.
a_db_file_result InitEncryption(a_dezudid_vars& vars, const a_definition_page& page,
                                const char* key, DBQDCIError& error);

// The same for a new file, whose page receives the key check.
a_db_file_result InitNewEncryption(a_dezudid_vars& vars, a_definition_page& page, const char* key,
                                   DBQDCIError& error);

}  // namespace admintool
