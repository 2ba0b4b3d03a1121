// The header in front of a data file whose rows are compressed or encrypted (docs/data-files.md).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/bytes.h"

namespace admintool {

class DBQDCIEnvironment;
class DBQDCIError;
class UTOStream;

inline constexpr uint8_t kZlibCompression = 2;

struct [[gnu::packed]] an_ext_unload_hdr {
  uint32_t size;
  uint8_t signature[8];
  uint32_t encryption_salt;
  uint8_t encryption_key_validation_str[16];
  uint16_t encryption_block_size;
  uint8_t compressed;
  uint8_t compression_algorithm;
  uint8_t encryption_algorithm;
};
static_assert(sizeof(an_ext_unload_hdr) == 37);

class ExtUnloadHdr {
 public:
  // A record of its own, for rows that are neither compressed nor encrypted.
  ExtUnloadHdr();
  // Works on the caller's record.
  explicit ExtUnloadHdr(an_ext_unload_hdr* hdr) : _hdr(hdr) {}

  // Whether the record has the signature.
  bool isValid() const;
  uint32_t getSize() const { return _hdr->size; }

  bool isCompressed() const { return _hdr->compressed != 0; }
  uint8_t getCompressionAlgorithm() const { return _hdr->compression_algorithm; }
  // 0 stands for none.
  void setCompressionAlgorithm(uint8_t algorithm) {
    _hdr->compressed = algorithm != 0;
    _hdr->compression_algorithm = algorithm;
  }

  bool isEncrypted() const { return _hdr->encryption_algorithm != 0; }
  uint8_t getEncryptionAlgorithm() const { return _hdr->encryption_algorithm; }
  uint16_t getEncryptionBlockSize() const { return _hdr->encryption_block_size; }
  uint32_t getEncryptionSalt() const { return _hdr->encryption_salt; }
  void setEncryptionAlgorithm(uint8_t id) { _hdr->encryption_algorithm = id; }
  void setEncryptionBlockSize(uint16_t size) { _hdr->encryption_block_size = size; }
  void setEncryptionSalt(uint32_t salt) { _hdr->encryption_salt = salt; }

  // Stores the key check, for the algorithm and the salt that are already in the record.
  bool setEncryptionKey(std::string_view key, DBQDCIEnvironment& env, DBQDCIError& err);
  bool isKeyValid() const { return _key_valid; }
  // `err` stays clear when the key is merely another one.
  bool verifyEncryptionKey(std::string_view key, DBQDCIEnvironment& env, DBQDCIError& err) const;

  // From now on works on a copy of the record, which it owns.
  an_ext_unload_hdr* clone();

  // False if the stream refuses bytes, or the record claims more than it has.
  [[nodiscard]] bool writeToStream(UTOStream& stream) const;

 private:
  using KeyCheck = std::array<uint8_t, sizeof an_ext_unload_hdr::encryption_key_validation_str>;

  bool MakeKeyCheck(KeyCheck& check, std::string_view key, DBQDCIEnvironment& env,
                    DBQDCIError& err) const;

  std::unique_ptr<an_ext_unload_hdr> owned_;
  an_ext_unload_hdr* _hdr;
  bool _key_valid = false;
};

}  // namespace admintool
