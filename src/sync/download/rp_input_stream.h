// The reader over a download: one long stream of opcodes, packed rows and long-value pieces. It
// keeps a large buffer of raw bytes, refills it from its source, and lets the domain mappers
// decode a packed row in place through the codec's reader state `info()`.
//
// A row may straddle any number of refills: the row's bit area is moved to the front of the buffer
// at each one, so it stays addressable, and the bytes of the row seen so far are kept when its
// primary key is being captured. Every failure (a read or write error, the source ending inside a
// needed value, a value running past the valid bytes, a key that cannot be kept) sets the error
// for good; every later read then fails at once, so the caller may ask `is_error()` once per row.
//
// Use: `Init` once, `Reinit` with the bit byte count of each table, and per row `ReadRowHeader`,
// the values (`ensureBufferedData` before each, `CheckValue` after), then `EndRow`. The opcodes
// between rows are read with `ReadChunk`. File descriptors stay the caller's.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bytes.h"
#include "sync/download/download_source.h"
#include "sync/rows/packed_row.h"

namespace admintool::sync {

// The primary-key bytes of a row saved across refills.
class DataAccumulator {
 public:
  static constexpr uint32_t kFirstStep = 1024;

  DataAccumulator() = default;
  DataAccumulator(const DataAccumulator&) = delete;
  DataAccumulator& operator=(const DataAccumulator&) = delete;
  ~DataAccumulator();

  // False, with nothing changed, when the buffer cannot grow.
  [[nodiscard]] bool Append(ByteView bytes);
  void Clear() { _used = 0; }
  ByteView bytes() const { return {_buffer, _used}; }

 private:
  uint8_t* _buffer = nullptr;
  uint32_t _allocated = 0;
  uint32_t _used = 0;
  uint32_t _growth = 100;
};

class RPInputSyncStream {
 public:
  static constexpr uint32_t kRawBuffLen = 0x1FFFF;
  // The bytes that are kept ahead of every value of a row.
  static constexpr uint32_t kValueRoom = 0xFFFF;
  // The length for `ensureBufferedData` before a value of a row.
  static constexpr uint32_t kBeforeValue = UINT32_MAX;

  // `reader`, `host` and `progress` may be null where a subclass does not need them.
  RPInputSyncStream(DownloadSource* reader, DownloadStreamHost* host, DownloadProgress* progress);
  RPInputSyncStream(const RPInputSyncStream&) = delete;
  RPInputSyncStream& operator=(const RPInputSyncStream&) = delete;
  virtual ~RPInputSyncStream();

  // Allocates the buffer and fills it once. 0, or 6 when that fails.
  virtual int Init();
  // Appends the rest of the download to `fhdl`. False on a failed write or read.
  virtual bool WriteRestartableDnldFile(int fhdl);
  // Whether the whole response has been read before the first row.
  virtual bool StreamPrereadsEntireDownload() const { return false; }
  // Two bytes, the first most significant; 0 with the error set when they are not there.
  virtual uint16_t Read2Bytes();
  // Copies `len` bytes to `bytes`, or skips them when it is null. `len`, or 0 with the error set
  // when fewer are there.
  virtual uint16_t ReadChunk(uint8_t* bytes, uint16_t len);
  // The bytes of the download that the stream holds.
  virtual uint64_t GetStreamLen() const { return 0; }

  // The bit byte count of the next table's rows.
  void Reinit(uint16_t header_len) { _header_len = header_len; }
  // Starts a row at the current position. False when its bit area is not there.
  bool ReadRowHeader(bool retain_pkey);
  // Ends the row: reading goes on after its last value.
  void EndRow();
  // With a length: true when that many bytes are there, after a refill if need be. With
  // kBeforeValue: refills when at most kValueRoom bytes are left and the source has more.
  bool ensureBufferedData(uint32_t len) {
    if (len == kBeforeValue && !_is_error && Remaining() > kValueRoom) return true;
    return refillFor(len);
  }
  // After a value: fails the stream when the codec failed on it.
  bool CheckValue() {
    if (!_info.ok() || CurrentPos() > _buffered_len) return SetError();
    return !_is_error;
  }
  // Reads past one long value: its pieces up to the empty one. False when the stream fails.
  bool SkipLongValue();
  // Fails the stream for a value that does not fit where it is to go.
  void Refuse() { _is_error = true; }
  // The raw bytes of the current row from its bit area to the current position, once per row
  // that ReadRowHeader started with the capture; else the stream fails. Valid until the next
  // read.
  ByteView GetPkey();
  // Copies every byte read from here on to `hdl`, starting with the buffered bytes not yet read.
  bool SetOutputFile(int hdl);

  rp_retrieve_info& info() { return _info; }
  bool is_error() const { return _is_error; }
  bool no_more_data() const { return _no_more_data; }
  bool incomplete_stream() const { return _incomplete_stream; }

 protected:
  // Reads up to `n` bytes from the source into `buffer` and returns the count; sets
  // `_no_more_data` at its end and `_is_error` on a failure.
  virtual uint32_t readData(uint8_t* buffer, uint32_t n) = 0;

  // Allocates the buffer and fills it once; false on a failure.
  bool StartBuffer();
  bool bufferData();
  bool SetError() {
    _is_error = true;
    return false;
  }
  uint32_t CurrentPos() const {
    if (!_in_row_data) return _possibleBuffPos;
    return static_cast<uint32_t>(_info.input - _raw_buff.get());
  }
  uint32_t Remaining() const {
    const uint32_t position = CurrentPos();
    return position <= _buffered_len ? _buffered_len - position : 0;
  }
  const uint8_t* CurrentPtr() const { return _raw_buff.get() + CurrentPos(); }
  bool CopyToOutputFile(ByteView bytes);

  bool _is_error = false;
  bool _no_more_data = true;
  bool _incomplete_stream = false;
  DownloadSource* _reader;
  DownloadProgress* _updateGui;
  DownloadStreamHost* _syncMain;

 private:
  // The slow side of ensureBufferedData: refills when the bytes ahead are too few.
  bool refillFor(uint32_t len);

  rp_retrieve_info _info;
  uint16_t _header_len = 0;
  std::unique_ptr<uint8_t[]> _raw_buff;
  uint32_t _raw_buff_len = 0;
  uint32_t _possibleBuffPos = 0;
  uint32_t _buffered_len = 0;
  uint32_t _row_start = 0;  // where the current row's bit area lies
  uint32_t _pkey_start = 0;
  DataAccumulator _pkey_accum;
  int _fileHdl = -1;
  bool _in_row_data = false;
  bool _retain_pkey = false;
  bool _pkey_in_raw_buff = true;
};

}  // namespace admintool::sync
