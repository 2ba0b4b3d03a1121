// One command being written to the synchronization server.
//
// Fields go into a 4096-byte buffer; a field that does not fit is written at once, with what the
// buffer holds, as continuation chunks of up to 65535 bytes, and Send writes the last chunk. Each
// chunk is written under the stream lock, so a NOOP of the liveness thread can come between two
// chunks but never inside one. A command is sent once: make a new one for the next.
//
// Every writer returns false when its field cannot be written: the text is too long for its
// length field, or the stream took fewer bytes (then the owner has reported the failure). Password
// blocks never reach the protocol trace or the raw output file: those show zero bytes in their
// place.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/encoding/md5.h"
#include "sync/download/protocol_ids.h"
#include "sync/protocol/protocol_owner.h"

namespace admintool::sync {

class LivenessSyncStream;

// A bit set as WriteBitSet writes it: the bytes, least significant bit first.
struct TVBitSet {
  uint16_t _bitCnt = 0;
  uint16_t _dataLen = 0;
  const uint8_t* _data = nullptr;
};

class TVProtocolCommand {
 public:
  static constexpr uint32_t kBufferSize = 4096;

  // `raw_file` receives a copy of every byte sent, or is -1. In hash-only mode nothing is sent:
  // payload bytes only feed an MD5 digest, and `stream` may be null.
  TVProtocolCommand(LivenessSyncStream* stream, ProtocolOwner* owner, int raw_file = -1,
                    bool hash_only = false);
  TVProtocolCommand(const TVProtocolCommand&) = delete;
  TVProtocolCommand& operator=(const TVProtocolCommand&) = delete;

  // Takes the next handle: a NOOP handle when `special_handle` is set and `id` is TVCMD_NOOP.
  void SetCmd(TVProtocolCmdId id, bool special_handle = false);
  TVProtocolCmdId GetCmdId() const { return _cmdId; }
  uint16_t GetHandle() const { return _cmdHdl; }

  bool WriteUint8(uint8_t value);
  bool WriteFlags8(uint8_t value) { return WriteUint8(value); }
  bool WriteUint16(uint16_t value);
  bool WriteUint32(uint32_t value);
  bool WriteInt32(int32_t value);
  bool WriteUint64(uint64_t value);
  bool WriteVSmallStr(std::string_view text);  // below 256 bytes
  bool WriteSmallStr(std::string_view text);   // up to 65535 bytes
  bool WriteString(std::string_view text);
  // A 4-byte count, then that many bytes read from the descriptor.
  bool WriteString(int fd, uint32_t count);
  bool WriteBinary(ByteView bytes);
  bool WriteSmallBinary(ByteView bytes);
  bool WriteBitSet(uint16_t bit_count, const uint8_t* bits);
  bool WriteBitSet(const TVBitSet& bits);
  bool WritePassword(std::string_view password);
  bool WriteRawData(ByteView bytes);

  // Writes the last chunk: whatever the buffer holds, possibly nothing.
  bool Send();

  // The digest of the hash-only mode.
  void GetHashVal(uint8_t digest[kMd5DigestSize]);

  // The process-wide handle counters, for tests that start from a known point.
  static void SetNextHandlesForTest(uint16_t command, uint16_t noop);

 private:
  uint16_t getCmdHdrLen() const {
    return _chunkIndex == 0 ? kFirstChunkCounted : kLaterChunkCounted;
  }
  bool sendCmdHeader(uint16_t length, bool to_be_continued);
  bool sendWithExtra(ByteView extra);
  bool writePayload(ByteView bytes);
  // The one place that writes to the stream.
  size_t doWrite(ByteView bytes, bool is_payload);
  // A copy of payload bytes with the password blocks among them zeroed, when there are any.
  ByteView masked(ByteView bytes, std::vector<uint8_t>& copy) const;

  uint16_t _cmdHdl = 0;
  TVProtocolCmdId _cmdId = TVCMD_NULL;
  uint32_t _bufLen = kBufferSize;
  uint8_t _buffer[kBufferSize];
  uint32_t _bufUsed = 0;
  uint32_t _chunkIndex = 0;
  LivenessSyncStream* _streamObj;
  ProtocolOwner* _syncObj;
  int _fileHdl;
  bool _hashOnly;
  md5_state_t _hashState{};
  // A NOOP of the liveness thread: its failures end that thread and are reported by nobody.
  bool _quiet = false;

  uint64_t _payloadAdded = 0;    // payload bytes given to the command so far
  uint64_t _payloadWritten = 0;  // of which written to the stream
  std::vector<std::pair<uint64_t, uint64_t>> _passwordBlocks;  // payload offset, length
};

}  // namespace admintool::sync
