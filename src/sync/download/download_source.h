// What a download stream needs from outside: the bytes of the server's response, and the engine
// that owns the temporary-file store, logs the connection's errors and shows progress.
#pragma once

#include <cstdint>
#include <string_view>

namespace admintool {
class VFileManager;
}

namespace admintool::sync {

// The body of the download response. The response reader implements it.
class DownloadSource {
 public:
  // Reads up to `length` bytes and returns their count. Fewer than asked, without `error`, means
  // the response has ended; `error` (when given) is set when the read failed.
  virtual uint32_t ReadData(uint8_t* buffer, uint32_t length, bool* error) = 0;

 protected:
  ~DownloadSource() = default;
};

// The engine as the download stream sees it.
class DownloadStreamHost {
 public:
  // The temporary-file store that keeps a buffered download.
  virtual VFileManager& TempFileManager() = 0;
  // Logs the error recorded in the connection's stream.
  virtual void LogIOError() = 0;
  // Whether the synchronization has been asked to stop.
  virtual bool Cancelled() = 0;

 protected:
  ~DownloadStreamHost() = default;
};

// The host's progress callback with its record.
class DownloadProgress {
 public:
  virtual void SetIndicator(uint32_t range) = 0;
  virtual void UpdateIndicator(uint32_t position) = 0;
  virtual void SetMessage(std::string_view text) = 0;
  // False when the host wants the synchronization to stop.
  virtual bool CheckShutdown() = 0;

 protected:
  ~DownloadProgress() = default;
};

}  // namespace admintool::sync
