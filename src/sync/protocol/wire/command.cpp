/*
 * Frames the fields of a command into chunks and writes them to the server, or feeds them to an
 * MD5 digest. Every field writer ends in WriteRawData, which fills the buffer or passes the
 * overflow to sendWithExtra; Send closes the command. Both senders write a header through
 * sendCmdHeader and then the payload through writePayload, and all bytes leave through doWrite,
 * which also traces, copies and reports failures. SetCmd has to come before the first write,
 * because an overflowing field already sends a header with the handle and id.
 */
#include "sync/protocol/wire/command.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/files/posix_io.h"
#include "sync/protocol/protocol_reports.h"
#include "sync/protocol/wire/liveness_stream.h"
#include "sync/protocol/wire/password_block.h"

namespace admintool::sync {
namespace {

// Only the worker numbers ordinary commands and only the liveness thread NOOPs; the counters are
// atomic so that a connection's liveness thread may follow another's.
std::atomic<uint16_t> next_command_handle = 1;
std::atomic<uint16_t> next_noop_handle = kFirstNoopHandle;

// Returns the value the counter held and moves it on, from `last` back to `first`. With a first of
// 1, handle 0 is not given out after a wrap. A failed exchange reloads `handle`, so two threads
// cannot take the same step of the counter.
uint16_t TakeHandle(std::atomic<uint16_t>& counter, uint16_t first, uint16_t last) {
  uint16_t handle = counter.load();
  while (!counter.compare_exchange_weak(handle, handle == last ? first : handle + 1)) {
  }
  return handle;
}

constexpr size_t kFileReadPiece = 32768;
constexpr size_t kMaxHashPiece = std::numeric_limits<int>::max();

// Holds the stream lock for one chunk.
class ChunkLock {
 public:
  explicit ChunkLock(LivenessSyncStream* stream) : stream_(stream) { stream_->LockStream(); }
  ~ChunkLock() { stream_->UnlockStream(); }
  ChunkLock(const ChunkLock&) = delete;
  ChunkLock& operator=(const ChunkLock&) = delete;

 private:
  LivenessSyncStream* stream_;
};

}  // namespace

TVProtocolCommand::TVProtocolCommand(LivenessSyncStream* stream, ProtocolOwner* owner, int raw_file,
                                     bool hash_only)
    : _streamObj(stream), _syncObj(owner), _fileHdl(raw_file), _hashOnly(hash_only) {
  if (_hashOnly) md5_init(&_hashState);
}

void TVProtocolCommand::SetNextHandlesForTest(uint16_t command, uint16_t noop) {
  next_command_handle = command;
  next_noop_handle = noop;
}

void TVProtocolCommand::SetCmd(TVProtocolCmdId id, bool special_handle) {
  _cmdId = id;
  _quiet = special_handle && id == TVCMD_NOOP;
  _cmdHdl = _quiet ? TakeHandle(next_noop_handle, kFirstNoopHandle, UINT16_MAX)
                   : TakeHandle(next_command_handle, 1, kLastCmdHandle);
}

bool TVProtocolCommand::WriteUint8(uint8_t value) { return WriteRawData({&value, 1}); }

bool TVProtocolCommand::WriteUint16(uint16_t value) {
  uint8_t bytes[sizeof value];
  StoreLittle(bytes, value);
  return WriteRawData(bytes);
}

bool TVProtocolCommand::WriteUint32(uint32_t value) {
  uint8_t bytes[sizeof value];
  StoreLittle(bytes, value);
  return WriteRawData(bytes);
}

bool TVProtocolCommand::WriteInt32(int32_t value) {
  return WriteUint32(static_cast<uint32_t>(value));
}

bool TVProtocolCommand::WriteUint64(uint64_t value) {
  uint8_t bytes[sizeof value];
  StoreLittle(bytes, value);
  return WriteRawData(bytes);
}

// The length is tested before anything is added: 255 bytes pass, while 256 return false and leave
// the command as it was. The other length-prefixed writers work the same way.
bool TVProtocolCommand::WriteVSmallStr(std::string_view text) {
  return text.size() <= UINT8_MAX && WriteUint8(static_cast<uint8_t>(text.size())) &&
         WriteRawData(AsBytes(text));
}

bool TVProtocolCommand::WriteSmallStr(std::string_view text) {
  return text.size() <= UINT16_MAX && WriteUint16(static_cast<uint16_t>(text.size())) &&
         WriteRawData(AsBytes(text));
}

bool TVProtocolCommand::WriteString(std::string_view text) {
  return text.size() <= UINT32_MAX && WriteUint32(static_cast<uint32_t>(text.size())) &&
         WriteRawData(AsBytes(text));
}

// The count goes out before the data is read, so a short read or a read error leaves the command
// incomplete and unfit to send. A count of 70000 is read as 32768, 32768 and 4464 bytes; a count
// of 0 writes just the count.
bool TVProtocolCommand::WriteString(int fd, uint32_t count) {
  if (!WriteUint32(count)) return false;
  std::vector<uint8_t> piece(std::min<size_t>(count, kFileReadPiece));
  for (uint32_t left = count; left > 0;) {
    const size_t want = std::min<size_t>(left, piece.size());
    if (_posix_read(fd, piece.data(), want) != static_cast<int64_t>(want)) return false;
    if (!WriteRawData({piece.data(), want})) return false;
    left -= static_cast<uint32_t>(want);
  }
  return true;
}

bool TVProtocolCommand::WriteBinary(ByteView bytes) {
  return bytes.size() <= UINT32_MAX && WriteUint32(static_cast<uint32_t>(bytes.size())) &&
         WriteRawData(bytes);
}

bool TVProtocolCommand::WriteSmallBinary(ByteView bytes) {
  return bytes.size() <= UINT16_MAX && WriteUint16(static_cast<uint16_t>(bytes.size())) &&
         WriteRawData(bytes);
}

// The bytes are rounded up: 10 bits are written as the number 10 and two bytes.
bool TVProtocolCommand::WriteBitSet(uint16_t bit_count, const uint8_t* bits) {
  return WriteUint16(bit_count) && WriteRawData({bits, (bit_count + 7u) / 8u});
}

bool TVProtocolCommand::WriteBitSet(const TVBitSet& bits) {
  return WriteUint16(bits._dataLen) && WriteRawData({bits._data, bits._dataLen});
}

bool TVProtocolCommand::WritePassword(std::string_view password) {
  const auto block = MakePasswordBlock(password);
  if (!block || !WriteUint16(static_cast<uint16_t>(block->size()))) return false;
  // Recorded after the length field, so that the offset is that of the block itself, and before
  // the block is written, because WriteRawData may send it at once and the trace must already know
  // what to hide.
  _passwordBlocks.emplace_back(_payloadAdded, block->size());
  return WriteRawData(*block);
}

bool TVProtocolCommand::WriteRawData(ByteView bytes) {
  _payloadAdded += bytes.size();
  if (_hashOnly) {
    for (size_t done = 0; done < bytes.size(); done += kMaxHashPiece) {
      md5_append(&_hashState, bytes.subspan(done, std::min(bytes.size() - done, kMaxHashPiece)));
    }
    return true;
  }
  // A field that exactly fills the buffer stays there until the next write or Send.
  if (bytes.size() <= _bufLen - _bufUsed) {
    std::copy(bytes.begin(), bytes.end(), _buffer + _bufUsed);
    _bufUsed += static_cast<uint32_t>(bytes.size());
    return true;
  }
  return sendWithExtra(bytes);
}

// Continuation chunks of at most kMaxChunkLength, each carrying the buffer first.
bool TVProtocolCommand::sendWithExtra(ByteView extra) {
  // With 4090 bytes buffered, an 8-byte field does not fit in the remaining 6, so one chunk
  // carries all 4098 and the buffer is empty again. The lock is taken anew on each pass, which
  // lets the liveness thread in between chunks.
  while (_bufUsed > 0 || !extra.empty()) {
    const ChunkLock lock(_streamObj);
    // Read before sendCmdHeader, which advances _chunkIndex and so changes the result.
    const uint16_t header = getCmdHdrLen();
    const auto length =
        static_cast<uint16_t>(std::min<size_t>(_bufUsed + extra.size() + header, kMaxChunkLength));
    if (!sendCmdHeader(length, /*to_be_continued=*/true)) return false;
    const uint32_t buffered = std::exchange(_bufUsed, 0);
    if (buffered > 0 && !writePayload({_buffer, buffered})) return false;
    const size_t from_extra = length - buffered - header;
    if (!writePayload(extra.first(from_extra))) return false;
    extra = extra.subspan(from_extra);
  }
  return true;
}

// A command that never overflowed goes out as a single chunk flagged both first and last.
bool TVProtocolCommand::Send() {
  if (_hashOnly) return true;
  const ChunkLock lock(_streamObj);
  const auto length = static_cast<uint16_t>(getCmdHdrLen() + _bufUsed);
  if (!sendCmdHeader(length, /*to_be_continued=*/false)) return false;
  const uint32_t buffered = std::exchange(_bufUsed, 0);
  return buffered == 0 || writePayload({_buffer, buffered});
}

// Only for a hash-only command, since the state is initialized for no other. It finishes the
// digest, so call it once, after the last field.
void TVProtocolCommand::GetHashVal(uint8_t digest[kMd5DigestSize]) {
  md5_finish(&_hashState, digest);
}

// Length, handle and flags are followed by the command id in the first chunk and by the chunk
// index, from 1 on, in later ones.
bool TVProtocolCommand::sendCmdHeader(uint16_t length, bool to_be_continued) {
  const bool first = _chunkIndex == 0;
  const uint8_t flags = (first ? kChunkFirst : 0) | (to_be_continued ? 0 : kChunkLast);
  uint8_t header[2 + kLaterChunkCounted];
  StoreLittle(header, length);
  StoreLittle(header + 2, _cmdHdl);
  header[4] = flags;
  size_t size = 5;
  if (first) {
    StoreLittle(header + size, static_cast<uint16_t>(_cmdId));
    size += sizeof(uint16_t);
  } else {
    StoreLittle(header + size, _chunkIndex);
    size += sizeof(uint32_t);
  }
  ++_chunkIndex;
  if (_syncObj != nullptr && _syncObj->GetVerbosity().protocol) {
    reports::TraceSentHeader(_cmdHdl, flags, GetProtocolCmdName(_cmdId));
  }
  return doWrite({header, size}, /*is_payload=*/false) == size;
}

bool TVProtocolCommand::writePayload(ByteView bytes) {
  return bytes.empty() || doWrite(bytes, /*is_payload=*/true) == bytes.size();
}

size_t TVProtocolCommand::doWrite(ByteView bytes, bool is_payload) {
  const size_t written = _streamObj->Write(bytes);
  const bool traced = _syncObj != nullptr && _syncObj->GetVerbosity().protocol;
  if (traced || _fileHdl >= 0) {
    std::vector<uint8_t> copy;
    // Has to run before _payloadWritten advances, because masked takes that as the offset of the
    // first byte. Headers are not payload and do not move the offset.
    const ByteView shown = is_payload ? masked(bytes, copy) : bytes;
    if (traced) reports::TraceBytes("", shown);
    // The copy serves debugging; a failure to keep it must not fail the synchronization.
    if (_fileHdl >= 0 && _posix_write(_fileHdl, shown.data(), shown.size()) < 0) _fileHdl = -1;
  }
  if (is_payload) _payloadWritten += bytes.size();
  if (written != bytes.size() && !_quiet && !reports::Silenced() && _syncObj != nullptr) {
    _syncObj->SetOutputFailed();
    reports::CommandWriteFailed();
    _syncObj->LogIOError();
  }
  // Callers compare the result with the size they passed, which is never 0, so 0 reads as a
  // failure.
  return written == kStreamFailure ? 0 : written;
}

// A block can be split between writes. With a block at offset 10 of length 20, a write of bytes 0
// to 24 has 10 to 24 zeroed, and the next write has its first 5. The result may point into `copy`,
// which must outlive it.
ByteView TVProtocolCommand::masked(ByteView bytes, std::vector<uint8_t>& copy) const {
  const uint64_t start = _payloadWritten;
  const uint64_t end = start + bytes.size();
  for (const auto& [offset, length] : _passwordBlocks) {
    const uint64_t from = std::max(start, offset);
    const uint64_t to = std::min(end, offset + length);
    if (from >= to) continue;
    if (copy.empty()) copy.assign(bytes.begin(), bytes.end());
    std::fill(copy.begin() + static_cast<ptrdiff_t>(from - start),
              copy.begin() + static_cast<ptrdiff_t>(to - start), 0);
  }
  return copy.empty() ? bytes : ByteView(copy);
}

}  // namespace admintool::sync
