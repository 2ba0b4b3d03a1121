#include "sync/protocol/wire/response_reader.h"

#include <algorithm>

#include "sync/protocol/protocol_reports.h"
#include "sync/protocol/wire/liveness_stream.h"

namespace admintool::sync {
namespace {

constexpr size_t kSkipPiece = 512;

// Holds the stream lock for one read call.
class ReadLock {
 public:
  explicit ReadLock(LivenessSyncStream* stream) : stream_(stream) { stream_->LockStream(); }
  ~ReadLock() { stream_->UnlockStream(); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  LivenessSyncStream* stream_;
};

}  // namespace

bool TVResponseHeader::IsNextHeader(const TVResponseHeader& next) const {
  if (next.IsFirstChunk()) {
    if (IsLastChunk()) return true;
    reports::ChunkBeforeEnd(next._cmdHdl, _cmdHdl, _chunkIndex);
    return false;
  }
  if (next._cmdHdl != _cmdHdl) {
    reports::ChunkOfOtherHandle(_cmdHdl, next._cmdHdl);
    return false;
  }
  if (next._chunkIndex != _chunkIndex + 1) {
    reports::ChunkIndexGap(next._chunkIndex, next._cmdHdl, _chunkIndex + 1);
    return false;
  }
  if (IsLastChunk()) {
    reports::ChunkNotFirst(next._chunkIndex, next._cmdHdl);
    return false;
  }
  return true;
}

TVResponseReader::TVResponseReader(LivenessSyncStream* stream, ProtocolOwner* owner)
    : _stream(stream), _syncMain(owner) {}

bool TVResponseReader::GetCmdHdl(uint16_t* handle) const {
  *handle = _header._cmdHdl;
  return true;
}

bool TVResponseReader::GetResponseId(TVResponseId* id) const {
  *id = _header._respId;
  return true;
}

bool TVResponseReader::ReadResponse(bool skip_responses) {
  if (!ReadPastResponse()) return false;
  TVResponseHeader next;
  if (!readFirstHeader(&next, skip_responses)) return false;
  if (!next.IsFirstChunk()) {
    reports::ChunkNotFirst(next._chunkIndex, next._cmdHdl);
    return false;
  }
  _header = next;
  _respId = next._respId;
  _restartChunkIndex = 0;
  _restartByteCnt = kFirstChunkCounted;
  _readState = ReadState::kNone;
  _strBytesToRead = 0;
  _expectRestartedResponse = false;
  return true;
}

bool TVResponseReader::RestartResponse(uint16_t handle, TVResponseId id, uint32_t chunk_index,
                                       uint16_t byte_count) {
  TVResponseHeader next;
  if (!readFirstHeader(&next, /*skip_responses=*/true)) return false;
  const TVResponseId read_id = next.IsFirstChunk() ? next._respId : TVRESP_NULL;
  if (next._cmdHdl != handle || next._chunkIndex != chunk_index ||
      (next.IsFirstChunk() && read_id != id)) {
    reports::RestartedChunkMismatch(next._chunkIndex, next._cmdHdl, read_id, chunk_index, handle,
                                    id);
    return false;
  }
  _header = next;
  _header._respId = id;
  _respId = id;
  _restartChunkIndex = chunk_index;
  _restartByteCnt = byte_count;
  _readState = ReadState::kNone;
  _strBytesToRead = 0;
  _expectRestartedResponse = true;
  return true;
}

bool TVResponseReader::readFirstHeader(TVResponseHeader* header, bool skip_responses) {
  for (;;) {
    *header = {};
    if (!readHeader(header)) return false;
    if (!skip_responses || !shouldSkipResponse(*header)) return true;
    if (!skipResponse(*header)) return false;
  }
}

bool TVResponseReader::readHeader(TVResponseHeader* header) {
  _readingAHeader = true;
  uint8_t bytes[kLaterChunkCounted];
  bool ok = readExactly({bytes, 2});
  _bytesRead = 0;
  if (ok) {
    header->_chunkLen = LoadLittle<uint16_t>(bytes);
    ok = readExactly({bytes, 3});
  }
  if (ok) {
    header->_cmdHdl = LoadLittle<uint16_t>(bytes);
    header->_flags = bytes[2];
    if (header->IsFirstChunk()) {
      ok = readExactly({bytes, 2});
      header->_respId = static_cast<TVResponseId>(LoadLittle<uint16_t>(bytes));
      header->_chunkIndex = 0;
    } else {
      ok = readExactly({bytes, 4});
      header->_chunkIndex = LoadLittle<uint32_t>(bytes);
    }
  }
  _readingAHeader = false;
  if (ok && header->_chunkLen < header->HeaderBytesRead()) {
    reports::MalformedResponse();
    return false;
  }
  return ok;
}

bool TVResponseReader::ReadPastResponse() {
  const bool finished =
      !_header.IsChunk() || (_header.IsLastChunk() && _bytesRead >= _header._chunkLen);
  if (finished) return true;
  if (!skipChunk(_header, _bytesRead)) return false;
  if (_header.IsLastChunk()) return true;
  TVResponseHeader next;
  if (!readFirstHeader(&next, /*skip_responses=*/true) || !_header.IsNextHeader(next)) {
    return false;
  }
  _header = next;
  return skipResponse(_header);
}

bool TVResponseReader::skipResponse(TVResponseHeader& header) {
  const bool answers_noop = shouldSkipResponse(header);
  for (;;) {
    if (!skipChunk(header, header.HeaderBytesRead())) return false;
    if (header.IsLastChunk()) return true;
    TVResponseHeader next;
    const bool read = answers_noop ? readHeader(&next) : readFirstHeader(&next, true);
    if (!read || !header.IsNextHeader(next)) return false;
    header = next;
  }
}

bool TVResponseReader::skipChunk(TVResponseHeader& header, uint16_t already_read) {
  uint8_t discard[kSkipPiece];
  for (size_t left = header._chunkLen - std::min(already_read, header._chunkLen); left > 0;) {
    const size_t piece = std::min(left, kSkipPiece);
    size_t count = 0;
    if (!streamRead({discard, piece}, &count)) return false;
    _bytesRead = static_cast<uint16_t>(_bytesRead + count);
    left -= count;
  }
  return true;
}

bool TVResponseReader::streamRead(MutableByteView buffer, size_t* count) {
  {
    const ReadLock lock(_stream);
    *count = _stream->Read(buffer);
  }
  if (*count == kStreamFailure) {
    *count = 0;
    if (_syncMain != nullptr && !reports::Silenced()) _syncMain->LogIOError();
    return false;
  }
  if (_syncMain != nullptr && _syncMain->GetVerbosity().protocol) {
    traceRead(buffer.first(*count));
  }
  if (*count < buffer.size()) {
    reports::ShortRead(buffer.size(), *count);
    if (_syncMain != nullptr && !reports::Silenced()) _syncMain->LogIOError();
    return false;
  }
  return true;
}

void TVResponseReader::traceRead(ByteView bytes) const { reports::TraceBytes("READ: ", bytes); }

size_t TVResponseReader::ReadData(MutableByteView buffer, bool* error) {
  if (error != nullptr) *error = false;
  size_t total = 0;
  for (;;) {
    size_t want = buffer.size() - total;
    if (!_readingAHeader) {
      want = std::min<size_t>(want, _header._chunkLen - std::min(_bytesRead, _header._chunkLen));
    }
    if (want > 0) {
      size_t count = 0;
      const bool ok = streamRead(buffer.subspan(total, want), &count);
      total += count;
      _bytesRead = static_cast<uint16_t>(_bytesRead + count);
      if (!_readingAHeader) {
        // On a resumed chunk the count goes on from the resume point, which the length of the
        // chunk does not include; the chunk is whole when the bytes it carries are used up.
        _restartByteCnt = _bytesRead >= _header._chunkLen
                              ? kWholeChunkReceived
                              : static_cast<uint16_t>(std::min<size_t>(_restartByteCnt + count,
                                                                       kWholeChunkReceived - 1));
      }
      if (!ok) {
        if (error != nullptr) *error = true;
        return total;
      }
    }
    if (total == buffer.size() || _readingAHeader || _header.IsLastChunk()) return total;

    TVResponseHeader next;
    const ReadState saved = _readState;
    const bool ok = readFirstHeader(&next, /*skip_responses=*/true) && _header.IsNextHeader(next);
    _readState = saved;
    if (!ok) {
      if (error != nullptr) *error = true;
      return total;
    }
    _header = next;
    _header._respId = _respId;
    _restartChunkIndex = next._chunkIndex;
    _restartByteCnt = next.HeaderBytesRead();
  }
}

bool TVResponseReader::readExactly(MutableByteView buffer) {
  bool error = false;
  const size_t count = ReadData(buffer, &error);
  if (count == buffer.size()) return true;
  if (!error) reports::MalformedResponse();  // the response ended before the field
  return false;
}

bool TVResponseReader::ReadUint8(uint8_t* value) { return readExactly({value, 1}); }

bool TVResponseReader::ReadUint16(uint16_t* value) {
  uint8_t bytes[sizeof *value];
  if (!readExactly(bytes)) return false;
  *value = LoadLittle<uint16_t>(bytes);
  return true;
}

bool TVResponseReader::ReadUint32(uint32_t* value) {
  uint8_t bytes[sizeof *value];
  if (!readExactly(bytes)) return false;
  *value = LoadLittle<uint32_t>(bytes);
  return true;
}

bool TVResponseReader::ReadInt32(int32_t* value) {
  uint32_t bits = 0;
  if (!ReadUint32(&bits)) return false;
  *value = static_cast<int32_t>(bits);
  return true;
}

bool TVResponseReader::ReadUint64(uint64_t* value) {
  uint8_t bytes[sizeof *value];
  if (!readExactly(bytes)) return false;
  *value = LoadLittle<uint64_t>(bytes);
  return true;
}

bool TVResponseReader::ReadVerySmallStr(char* buffer, size_t length) {
  return readExactly({reinterpret_cast<uint8_t*>(buffer), length});
}

bool TVResponseReader::ReadSmallStr(char* buffer, size_t length) {
  return readExactly({reinterpret_cast<uint8_t*>(buffer), length});
}

bool TVResponseReader::ReadSmallBinary(uint8_t* buffer, size_t length) {
  return readExactly({buffer, length});
}

bool TVResponseReader::ReadStringLen(uint32_t* length) {
  if (!ReadUint32(length)) return false;
  _strBytesToRead = *length;
  _readState = *length > 0 ? ReadState::kString : ReadState::kNone;
  return true;
}

bool TVResponseReader::ReadStringPiece(char* buffer, size_t n) {
  if (n > _strBytesToRead) {
    reports::MalformedResponse();
    return false;
  }
  if (!readExactly({reinterpret_cast<uint8_t*>(buffer), n})) return false;
  _strBytesToRead -= static_cast<uint32_t>(n);
  if (_strBytesToRead == 0) _readState = ReadState::kNone;
  return true;
}

}  // namespace admintool::sync
