// Reads the server's responses: chunk headers, typed fields across chunk boundaries, and resuming
// a response that a lost connection cut.
//
// Every read goes through ReadData, which takes the stream lock for each call into the stream,
// checks that each chunk continues the one before, and passes over responses to NOOP commands
// that come between the chunks of another response. A read that the stream or the framing cuts
// short returns false (or a short count) after the failure has been reported; the reader never
// retries. A reader lives on the stack of one response loop; several may share a stream, one at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "sync/download/protocol_ids.h"
#include "sync/protocol/protocol_owner.h"

namespace admintool::sync {

class LivenessSyncStream;

// One chunk header as read.
struct TVResponseHeader {
  uint16_t _chunkLen = 0;
  uint16_t _cmdHdl = 0;
  uint8_t _flags = kChunkLast;
  TVResponseId _respId = TVRESP_NULL;
  uint32_t _chunkIndex = 0;

  bool IsLastChunk() const { return (_flags & kChunkLast) != 0; }
  bool IsFirstChunk() const { return (_flags & kChunkFirst) != 0; }
  // Whether a header was read into this record.
  bool IsChunk() const { return _chunkLen != 0; }
  // The header bytes that the length counts.
  uint16_t HeaderBytesRead() const {
    return IsFirstChunk() ? kFirstChunkCounted : kLaterChunkCounted;
  }
  // Whether `next` may follow this chunk; reports why not.
  bool IsNextHeader(const TVResponseHeader& next) const;
};

class TVResponseReader {
 public:
  TVResponseReader(LivenessSyncStream* stream, ProtocolOwner* owner);
  TVResponseReader(const TVResponseReader&) = delete;
  TVResponseReader& operator=(const TVResponseReader&) = delete;

  // Reads the first chunk header of the next response; with `skip_responses`, responses to NOOP
  // commands are passed over first.
  bool ReadResponse(bool skip_responses);
  // Reads the header of the chunk with which a response cut by a lost connection goes on: it must
  // carry `handle` and `chunk_index` (and `id`, when it is a first chunk). `byte_count` is what
  // had arrived of that chunk, counted like GetRestartBytesRead.
  bool RestartResponse(uint16_t handle, TVResponseId id, uint32_t chunk_index, uint16_t byte_count);

  bool GetCmdHdl(uint16_t* handle) const;
  bool GetResponseId(TVResponseId* id) const;
  uint16_t GetBytesRead() const { return _bytesRead; }
  uint32_t GetChunkIndex() const { return _header._chunkIndex; }
  // The resume point: the chunk being received and how much of it, header included, has arrived;
  // kWholeChunkReceived once all of it has.
  uint16_t GetRestartBytesRead() const { return _restartByteCnt; }
  uint32_t GetRestartChunkIndex() const { return _restartChunkIndex; }
  uint16_t GetResponseHeaderLen() const { return _header.HeaderBytesRead(); }

  bool ReadFlags8(uint8_t* value) { return ReadUint8(value); }
  bool ReadUint8(uint8_t* value);
  bool ReadUint16(uint16_t* value);
  bool ReadInt32(int32_t* value);
  bool ReadUint32(uint32_t* value);
  bool ReadUint64(uint64_t* value);
  bool ReadVerySmallStrLen(uint8_t* length) { return ReadUint8(length); }
  bool ReadVerySmallStr(char* buffer, size_t length);
  bool ReadSmallStrLen(uint16_t* length) { return ReadUint16(length); }
  bool ReadSmallStr(char* buffer, size_t length);
  bool ReadSmallBinaryLen(uint16_t* length) { return ReadUint16(length); }
  bool ReadSmallBinary(uint8_t* buffer, size_t length);
  // A 4-byte length, kept for ReadStringPiece.
  bool ReadStringLen(uint32_t* length);
  // The next `n` bytes of that string; fails when fewer are left of it.
  bool ReadStringPiece(char* buffer, size_t n);

  // Reads up to `buffer.size()` bytes of the current response, following it across chunks; fewer
  // only when the response ends first or a read fails, and then `error` (when given) is set.
  size_t ReadData(MutableByteView buffer, bool* error = nullptr);
  size_t ReadData(void* buffer, size_t length, bool* error = nullptr) {
    return ReadData(MutableByteView(static_cast<uint8_t*>(buffer), length), error);
  }

  // Skips what is left of the current response, up to its last chunk.
  bool ReadPastResponse();

 private:
  enum class ReadState : uint32_t { kNone = 0, kString = 1 };

  bool readHeader(TVResponseHeader* header);
  // Reads the next first-chunk header, passing over whole NOOP responses when asked.
  bool readFirstHeader(TVResponseHeader* header, bool skip_responses);
  static bool shouldSkipResponse(const TVResponseHeader& header) {
    return IsNoopHandle(header._cmdHdl);
  }
  // Skips from a header whose chunk is unread to the end of its response, which `header` then
  // describes.
  bool skipResponse(TVResponseHeader& header);
  // Skips the rest of a chunk whose header alone has been read.
  bool skipChunk(TVResponseHeader& header, uint16_t already_read);
  bool readExactly(MutableByteView buffer);
  // One read from the stream under its lock; false after reporting a failure or a short read.
  bool streamRead(MutableByteView buffer, size_t* count);
  void traceRead(ByteView bytes) const;
  bool badChunkLength(const TVResponseHeader& header) const;

  TVResponseHeader _header;
  uint16_t _bytesRead = 0;
  TVResponseId _respId = TVRESP_NULL;
  LivenessSyncStream* _stream;
  ProtocolOwner* _syncMain;
  ReadState _readState = ReadState::kNone;
  uint32_t _strBytesToRead = 0;
  bool _expectRestartedResponse = false;
  bool _readingAHeader = false;
  uint32_t _restartChunkIndex = 0;
  uint16_t _restartByteCnt = 0;
};

}  // namespace admintool::sync
