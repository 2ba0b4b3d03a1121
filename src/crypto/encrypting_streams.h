// Byte streams that encrypt in chunks, each on its own with the same key and salt. The format is in
// docs/crypto.md. The algorithm name and the key must last until Init has returned.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams/input_stream.h"
#include "base/streams/output_stream.h"
#include "crypto/environment.h"

namespace admintool {

// The cipher of either stream, and whether the stream has failed.
class ChunkCipher {
 public:
  bool is_error() const { return _error; }
  // The cipher's last error as a text; empty when the failure was not the cipher's.
  std::string getError(const UTLangStringBase& langstr) const;

 protected:
  ChunkCipher(DBQDCIEnvironment& env, std::string_view key, uint32_t salt, uint16_t block_size)
      : _qdci_env(env), _key(AsBytes(key)), _salt(salt), _block_size(block_size) {}

  // False for no cipher, and for one whose blocks do not divide a chunk.
  bool Adopt(std::unique_ptr<DBQDCIBlockEncrypter> cipher);

  DBQDCIEnvironment& _qdci_env;
  ByteView _key;
  uint32_t _salt;
  size_t _block_size;
  std::unique_ptr<DBQDCIBlockEncrypter> _cipher;
  bool _error = false;
};

class EncryptOStream : public UTOStream, public ChunkCipher {
 public:
  EncryptOStream(UTOStream& dest, DBQDCIEnvironment& env, const char* algorithm,
                 std::string_view key, uint32_t salt, uint16_t block_size)
      : ChunkCipher(env, key, salt, block_size), _dest(dest), _algorithm(algorithm) {}
  ~EncryptOStream() override { finish(); }

  // `err` stays clear when the fault is the chunk size.
  bool Init(DBQDCIError& err);

  // Writes the last chunk and its count, after which is_error() is final. Later calls do nothing.
  void finish();

  a_qdci_byte getEncryptionAlgorithmID() const { return _cipher ? _cipher->GetAlgorithmID() : 0; }

 protected:
  size_t do_put(const uint8_t* bytes, size_t count) override;

 private:
  bool PassChunk();
  bool Fail();

  UTOStream& _dest;
  const char* _algorithm;
  std::vector<uint8_t> _block;
  size_t _used = 0;  // after any write between 1 and a whole chunk: finish writes the last one
  bool _finished = false;
};

// A source that is cut, has a bad count or goes on after it ends with is_error(), before the chunk
// in question; no filler is ever delivered. Short reads of the source are no end.
class DecryptIStream : public UTBufferedIStream, public ChunkCipher {
 public:
  DecryptIStream(UTIStream& src, DBQDCIEnvironment& env, a_qdci_byte algorithm_id,
                 std::string_view key, uint32_t salt, uint16_t block_size)
      : ChunkCipher(env, key, salt, block_size), _src(src), _algorithm_id(algorithm_id) {}

  bool Init(DBQDCIError& err);
  void refill() override;

 private:
  void Fail();

  UTIStream& _src;
  a_qdci_byte _algorithm_id;
  std::vector<uint8_t> _blocks;  // a chunk, and room behind it for the next one and a count
  bool _started = false;
  bool _finished = false;
};

}  // namespace admintool
