/*
 * Refills one raw buffer through the virtual readData and hands out positions in it. Between rows
 * the position is `_possibleBuffPos`; inside a row it is the codec's input pointer, and
 * ReadRowHeader and EndRow pass it from one to the other. Refills go through bufferData, which
 * moves bytes, so a pointer or offset taken before ensureBufferedData may be stale after it. When
 * a captured key spans refills, bufferData saves its parts and GetPkey adds the last one.
 */
#include "sync/download/rp_input_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/files/posix_io.h"
#include "messages/sync.h"
#include "sync/report/sync_error.h"

namespace admintool::sync {

namespace {

// Doubling stops once the step exceeds this: from 1024 it goes to 2048, 4096 and so on up to
// 65536, and stays there.
constexpr uint32_t kMaxGrowth = 0xFFFF;

}  // namespace

DataAccumulator::~DataAccumulator() { std::free(_buffer); }

bool DataAccumulator::Append(ByteView bytes) {
  if (bytes.empty()) return true;
  const uint64_t needed = uint64_t{_used} + bytes.size();
  if (needed > _allocated) {
    const bool first = _buffer == nullptr;
    // A first append of 100 bytes allocates 1124. The sum is 64-bit, so a size beyond uint32_t is
    // refused instead of wrapping.
    const uint64_t size = first ? needed + kFirstStep : needed + _growth;
    if (size > UINT32_MAX) return false;
    auto* grown = static_cast<uint8_t*>(std::realloc(_buffer, size));
    if (grown == nullptr) return false;
    _buffer = grown;
    _allocated = static_cast<uint32_t>(size);
    if (first) {
      _growth = kFirstStep;
    } else if (_growth <= kMaxGrowth) {
      _growth *= 2;
    }
  }
  std::memcpy(_buffer + _used, bytes.data(), bytes.size());
  _used = static_cast<uint32_t>(needed);
  return true;
}

RPInputSyncStream::RPInputSyncStream(DownloadSource* reader, DownloadStreamHost* host,
                                     DownloadProgress* progress)
    : _reader(reader), _updateGui(progress), _syncMain(host) {}

RPInputSyncStream::~RPInputSyncStream() = default;

bool RPInputSyncStream::StartBuffer() {
  _raw_buff.reset(new (std::nothrow) uint8_t[kRawBuffLen]);
  if (!_raw_buff) return SetError();
  _raw_buff_len = kRawBuffLen;
  _in_row_data = false;
  _possibleBuffPos = 0;
  _buffered_len = 0;
  return bufferData();
}

int RPInputSyncStream::Init() { return StartBuffer() ? 0 : 6; }

// A negative handle means no copy is wanted, which counts as success. A short write is a failure;
// setting the stream's error is left to the caller.
bool RPInputSyncStream::CopyToOutputFile(ByteView bytes) {
  if (_fileHdl < 0 || bytes.empty()) return true;
  if (_posix_write(_fileHdl, bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size())) {
    return true;
  }
  SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncDownloadCopyFailed, 1231);
  return false;
}

// Keeps the unread bytes, and the bit area of a row in progress, at the front of the buffer and
// fills the room behind them.
bool RPInputSyncStream::bufferData() {
  if (_is_error || !_raw_buff) return SetError();
  uint32_t base = 0;
  // With 4 bit bytes, position 130000 and 131071 valid bytes, the bit area goes to 0..3, the 1071
  // unread bytes to 4..1074, and reading resumes at 1075.
  if (_in_row_data) {
    const uint32_t position = CurrentPos();
    // The key bytes already decoded are about to be overwritten. The first piece starts at the bit
    // area, later ones at the values, so the bit area is saved once.
    if (_retain_pkey) {
      _pkey_in_raw_buff = false;
      if (!_pkey_accum.Append({_raw_buff.get() + _pkey_start, position - _pkey_start})) {
        return SetError();
      }
    }
    std::memmove(_raw_buff.get(), _raw_buff.get() + _row_start, _header_len);
    _row_start = 0;
    base = _header_len;
  }
  const uint32_t unread = Remaining();
  std::memmove(_raw_buff.get() + base, CurrentPtr(), unread);
  _no_more_data = false;
  uint32_t valid = base + unread;
  const uint32_t got = readData(_raw_buff.get() + valid, _raw_buff_len - valid);
  if (!CopyToOutputFile({_raw_buff.get() + valid, got})) _is_error = true;
  valid += got;
  _buffered_len = valid;
  if (_in_row_data) {
    RPRetrieveReinit(_info, {_raw_buff.get() + base, valid - base}, _raw_buff.get());
    _pkey_start = base;
  } else {
    _possibleBuffPos = 0;
  }
  return !_is_error;
}

// Before a value, running short at the end of the source is no error here, since the value may be
// small; the codec's bounds decide. An exact length gets one refill and then fails the stream.
bool RPInputSyncStream::refillFor(uint32_t len) {
  if (_is_error) return false;
  if (len == kBeforeValue) {
    if (Remaining() <= kValueRoom && !_no_more_data) bufferData();
    return !_is_error;
  }
  if (Remaining() >= len) return true;
  if (_no_more_data || !bufferData()) return SetError();
  return Remaining() >= len || SetError();
}

bool RPInputSyncStream::ReadRowHeader(bool retain_pkey) {
  EndRow();
  _pkey_accum.Clear();
  _retain_pkey = retain_pkey;
  _pkey_in_raw_buff = true;
  // The row start is taken only after this, as a refill moves the position to 0. EndRow has to
  // come earlier, or the refill would treat the old row as still open.
  if (!ensureBufferedData(_header_len)) return false;
  _row_start = _possibleBuffPos;
  _pkey_start = _row_start;
  _in_row_data = true;
  RPRetrieveInit(_info, 0, nullptr, {_raw_buff.get() + _row_start, _buffered_len - _row_start},
                 _header_len);
  return _info.ok() || SetError();
}

void RPInputSyncStream::EndRow() {
  if (!_in_row_data) return;
  _possibleBuffPos = CurrentPos();
  _in_row_data = false;
  _retain_pkey = false;
}

ByteView RPInputSyncStream::GetPkey() {
  // A key that was not captured, or was taken already, cannot be told.
  if (!_in_row_data || !std::exchange(_retain_pkey, false)) {
    SetError();
    return {};
  }
  const uint32_t position = CurrentPos();
  if (_pkey_in_raw_buff) return {_raw_buff.get() + _row_start, position - _row_start};
  // After a refill the row's values start right behind the bit area, so this adds just the part
  // not yet saved.
  if (!_pkey_accum.Append({_raw_buff.get() + _header_len, position - _header_len})) {
    SetError();
    return {};
  }
  return _pkey_accum.bytes();
}

uint16_t RPInputSyncStream::ReadChunk(uint8_t* bytes, uint16_t len) {
  if (_in_row_data) {  // long values and opcodes lie between rows
    SetError();
    return 0;
  }
  if (!ensureBufferedData(len)) return 0;
  if (bytes != nullptr) std::memcpy(bytes, _raw_buff.get() + _possibleBuffPos, len);
  _possibleBuffPos += len;
  return len;
}

uint16_t RPInputSyncStream::Read2Bytes() {
  uint8_t bytes[2];
  if (ReadChunk(bytes, sizeof bytes) != sizeof bytes) return 0;
  // The bytes 0x01 0x02 give 258.
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool RPInputSyncStream::SkipLongValue() {
  for (;;) {
    const uint16_t length = Read2Bytes();
    // A length of 0 also stands for a failed read, so the error is checked before it is taken as
    // the end.
    if (_is_error) return false;
    if (length == 0) return true;
    if (ReadChunk(nullptr, length) != length) return false;
  }
}

bool RPInputSyncStream::SetOutputFile(int hdl) {
  _fileHdl = hdl;
  if (!_raw_buff) return true;
  // Refills copy only newly read bytes, so those already buffered are written here.
  return CopyToOutputFile({CurrentPtr(), Remaining()});
}

bool RPInputSyncStream::WriteRestartableDnldFile(int fhdl) {
  if (!_raw_buff) return false;
  for (;;) {
    if (_in_row_data) EndRow();
    const ByteView rest{CurrentPtr(), Remaining()};
    if (_posix_write(fhdl, rest.data(), rest.size()) != static_cast<int64_t>(rest.size())) {
      return false;
    }
    // Marking the written bytes as read frees the whole buffer for the refill and keeps them from
    // being written twice.
    _possibleBuffPos = _buffered_len;
    if (_no_more_data) return !_is_error;
    if (!bufferData()) return false;
  }
}

}  // namespace admintool::sync
