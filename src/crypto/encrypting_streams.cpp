/*
 * Cuts a byte stream into equal chunks, encrypts each in place and ends with the number of valid
 * bytes in the last one; the reader undoes this. Init must succeed first, since it makes the
 * cipher and the buffer, and without it reads and writes fail. The writer holds back a full chunk
 * until more data comes, and the reader reads ahead, so each can tell which chunk is the last.
 */
#include "crypto/encrypting_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace admintool {
namespace {

// Behind the last chunk there is exactly the count. Behind any other lies at least one more chunk
// and a count, so that much is read ahead before a chunk is delivered.
constexpr size_t kCountSize = sizeof(uint16_t);

}  // namespace

std::string ChunkCipher::getError(const UTLangStringBase& langstr) const {
  return _cipher ? _cipher->GetLastError().GetString(langstr) : std::string();
}

bool ChunkCipher::Adopt(std::unique_ptr<DBQDCIBlockEncrypter> cipher) {
  _cipher = std::move(cipher);
  // The floor of 1 avoids a division by zero. With cipher blocks of 16 bytes, a chunk of 1024
  // passes and one of 1000 fails.
  _error = !_cipher || _block_size == 0 ||
           _block_size % std::max<size_t>(_cipher->GetBlockSize(), 1) != 0;
  return !_error;
}

bool EncryptOStream::Init(DBQDCIError& err) {
  if (!Adopt(_qdci_env.CreateBlockEncrypter(_algorithm, _key, nullptr, err))) return Fail();
  _block.resize(_block_size);
  return true;
}

size_t EncryptOStream::do_put(const uint8_t* bytes, size_t count) {
  if (_block.empty() || _finished) Fail();
  size_t taken = 0;
  while (taken < count && !_error) {
    if (_used == _block_size && !PassChunk()) break;
    const size_t piece = std::min(count - taken, _block_size - _used);
    std::memcpy(&_block[_used], bytes + taken, piece);
    _used += piece;
    taken += piece;
  }
  return taken;
}

void EncryptOStream::finish() {
  if (std::exchange(_finished, true) || _error || _used == 0) return;
  uint8_t count[kCountSize];
  // Stored before PassChunk, which sets _used to 0.
  StoreLittle(count, static_cast<uint16_t>(_used));
  std::generate(_block.begin() + static_cast<ptrdiff_t>(_used), _block.end(), std::rand);
  if (PassChunk() && _dest.put(count, kCountSize) != kCountSize) Fail();
}

bool EncryptOStream::PassChunk() {
  _used = 0;
  return (_cipher->Encrypt(_block, _salt) == QDCI_OK && _dest.put(_block) == _block_size) || Fail();
}

bool EncryptOStream::Fail() {
  _error = true;
  set_eof();
  return false;
}

bool DecryptIStream::Init(DBQDCIError& err) {
  if (!Adopt(_qdci_env.CreateBlockEncrypterWithID(_algorithm_id, _key, nullptr, err))) return false;
  _blocks.resize(2 * _block_size + kCountSize);
  return true;
}

void DecryptIStream::refill() {
  if (_finished) return set_eof();
  if (_blocks.empty()) return Fail();

  uint8_t* const chunk = _blocks.data();
  const size_t look_ahead = _blocks.size() - _block_size;
  size_t held = 0;
  if (std::exchange(_started, true)) {
    // The two ranges overlap, hence memmove. What moves is still encrypted, as only the first
    // chunk of the buffer was decrypted.
    std::memmove(chunk, chunk + _block_size, look_ahead);
    held = look_ahead;
  }
  held += ReadFully(_src, MutableByteView(_blocks).subspan(held));
  if (held == 0) return set_eof();  // nothing was ever written

  // Anything else behind the chunk is a cut or damaged tail, of which nothing is delivered.
  const bool last = held == _block_size + kCountSize;
  // With chunks of 16 bytes the buffer has room for 34: holding 34 means that another chunk
  // follows, 18 means the last one, and any other number is refused.
  if (!last && held < _blocks.size()) return Fail();
  const size_t valid = last ? LoadLittle<uint16_t>(chunk + _block_size) : _block_size;
  if (valid == 0 || valid > _block_size) return Fail();
  if (_cipher->Decrypt({chunk, _block_size}, _salt) != QDCI_OK) return Fail();
  _finished = last;
  setp(chunk, chunk + valid);
}

void DecryptIStream::Fail() {
  _error = _finished = true;
  set_eof();
}

}  // namespace admintool
