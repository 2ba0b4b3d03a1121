// The four download streams, which differ only in where the bytes come from:
//
//   DirectReadSyncStream   the server's response, read as it arrives
//   BufferedSyncStream     the whole response, read first into temporary-file pages, then replayed
//   RestartedSyncStream    the bytes of the restartable download file, then the rest of the
//                          response, pre-read as by BufferedSyncStream
//   FileBasedSyncStream    a download file
#pragma once

#include <cstdint>
#include <memory>

#include "storage/temp/page_files/page_file.h"
#include "sync/download/rp_input_stream.h"

namespace admintool::sync {

class DirectReadSyncStream final : public RPInputSyncStream {
 public:
  static constexpr uint32_t kMaxPiece = 32'767;

  explicit DirectReadSyncStream(DownloadSource* reader)
      : RPInputSyncStream(reader, nullptr, nullptr) {}

 protected:
  uint32_t readData(uint8_t* buffer, uint32_t n) override;
};

class FileBasedSyncStream final : public RPInputSyncStream {
 public:
  explicit FileBasedSyncStream(int fileHdl)
      : RPInputSyncStream(nullptr, nullptr, nullptr), _dnldFileHdl(fileHdl) {}

 protected:
  uint32_t readData(uint8_t* buffer, uint32_t n) override;

 private:
  int _dnldFileHdl;
};

// A download kept in 4,096-byte pages of the temporary-file store: stored first, then replayed.
class DnldBuffer {
 public:
  explicit DnldBuffer(VFileManager& vfm) : _vfm(vfm) {}
  DnldBuffer(const DnldBuffer&) = delete;
  DnldBuffer& operator=(const DnldBuffer&) = delete;
  ~DnldBuffer();

  void Store(ByteView bytes);
  // Writes the last page and goes back to the first byte.
  void StartReplay();
  // Up to `room` bytes of what is stored and not yet replayed.
  uint32_t Replay(uint8_t* to, uint32_t room);
  uint64_t bytesStored() const { return _bytesStored; }

 private:
  bool _reading = false;
  std::unique_ptr<VFile> _dataStore;
  VFileManager& _vfm;
  uint64_t _bytesStored = 0;
  uint64_t _bytesRead = 0;
  uint32_t _posOnPage = 0;
  uint32_t _pageIndex = 0;
  static constexpr uint32_t _pageSize = kTempPageSize;
};

class BufferedSyncStream : public RPInputSyncStream {
 public:
  static constexpr uint32_t kFirstRequest = 512;

  // `read_len` bytes are asked per read; with `failure_len`, the pre-read stops as failed after
  // that many bytes (for tests).
  BufferedSyncStream(DownloadSource* reader, DownloadStreamHost& host, DownloadProgress* progress,
                     uint32_t read_len, uint64_t failure_len = 0);
  ~BufferedSyncStream() override;

  // Pre-reads the whole response, then fills the buffer.
  int Init() override;
  bool StreamPrereadsEntireDownload() const override { return true; }
  uint64_t GetStreamLen() const override;

 protected:
  uint32_t readData(uint8_t* buffer, uint32_t n) override;
  bool Preread();

 private:
  bool ShouldStop(uint64_t stored);

  std::unique_ptr<DnldBuffer> _dnldBuffer;
  uint32_t _read_len;
  uint64_t _failure_len;
};

class RestartedSyncStream final : public BufferedSyncStream {
 public:
  // `fileHdl` is the restartable download file, positioned at its first download byte, with
  // `downloadSize` bytes from there to its end.
  RestartedSyncStream(DownloadSource* reader, DownloadStreamHost& host, DownloadProgress* progress,
                      uint32_t read_len, int fileHdl, uint64_t downloadSize,
                      uint64_t failure_len = 0)
      : BufferedSyncStream(reader, host, progress, read_len, failure_len),
        _restartFileHdl(fileHdl),
        _downloadSize(downloadSize) {}

  bool WriteRestartableDnldFile(int fhdl) override;
  uint64_t GetStreamLen() const override;

 protected:
  uint32_t readData(uint8_t* buffer, uint32_t n) override;

 private:
  int _restartFileHdl;
  bool _fileDone = false;
  uint64_t _fileBytesRead = 0;
  uint64_t _downloadSize;
};

}  // namespace admintool::sync
