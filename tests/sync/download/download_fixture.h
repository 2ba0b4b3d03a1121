// What the download tests share: a message hub that records, a server response held in memory
// that can fail after a given byte, an engine with a temporary-file store, and files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/files/posix_io.h"
#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "storage/temp/page_files/page_file.h"
#include "support/message_recorder.h"
#include "support/started_library.h"
#include "support/temp_dir.h"
#include "sync/download/download_source.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync::test {

using admintool::test::MessageRecorder;

// The response: its bytes, delivered in full until they end, or failing after `fail_after` bytes.
class MemorySource final : public DownloadSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes, std::optional<size_t> fail_after = {})
      : bytes_(std::move(bytes)), fail_after_(fail_after) {}

  // Delivers what is left up to the end or the failure point, whichever comes first. With 10 bytes
  // and fail_after 4, two reads of 3 give 3 bytes without an error, then 1 byte with one. A read
  // that ends exactly at the limit still succeeds; the next one fails. Without fail_after a short
  // read is a plain end and *error is false.
  uint32_t ReadData(uint8_t* buffer, uint32_t length, bool* error) override {
    size_t end = bytes_.size();
    if (fail_after_) end = std::min(end, *fail_after_);
    const auto count = static_cast<uint32_t>(std::min<size_t>(length, end - position_));
    if (count != 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (error != nullptr) *error = fail_after_.has_value() && count < length;
    ++reads_;
    return count;
  }

  size_t position() const { return position_; }
  size_t reads() const { return reads_; }

 private:
  std::vector<uint8_t> bytes_;
  std::optional<size_t> fail_after_;
  size_t position_ = 0;
  size_t reads_ = 0;
};

class Engine final : public DownloadStreamHost {
 public:
  // The strings come first because the manager is given env_, which points to them.
  Engine() {
    strings_.Init();
    manager_.init(&env_, VFileManager::kMinimumCacheSize, "", nullptr);
  }
  ~Engine() { manager_.fini(); }

  VFileManager& TempFileManager() override { return manager_; }
  void LogIOError() override { ++io_errors; }
  bool Cancelled() override { return cancelled; }

  int io_errors = 0;
  bool cancelled = false;

 private:
  // Declaration order counts: the setting takes its path from the directory, so the directory must
  // be built first, and it is destroyed after everything declared below it.
  admintool::test::TempDir directory_;
  admintool::test::ScopedEnv temp_setting_{"VQTMP16", directory_.path()};
  UTLangString strings_{&Locale};
  VEnvironment env_{._ls = &strings_};
  VFileManager manager_;
};

class DownloadTest : public admintool::test::LibraryTest {
 protected:
  // Messages go to the two recorders from here until TearDown, which frees the error and output
  // objects while the recorders still exist.
  void SetUp() override {
    SyncOutput::AllocOutputObj(errors_.callback(), nullptr, nullptr, messages_.callback(), nullptr,
                               nullptr, nullptr, true);
  }
  void TearDown() override {
    SyncError::FreeSyncError();
    SyncOutput::FreeOutputObj();
  }

  // A file of the directory with these bytes, open for reading and writing.
  int File(const std::string& name, const std::vector<uint8_t>& bytes = {}) {
    const int fd = _posix_open(directory_ / name, O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(_posix_write(fd, bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(_posix_lseek(fd, 0, SEEK_SET), 0);
    // Remembered for the destructor, so tests do not close these descriptors themselves.
    fds_.push_back(fd);
    return fd;
  }
  // Takes the size from the end of the file and then reads from the start, so whatever position
  // the descriptor had is lost and it is left at the end.
  static std::vector<uint8_t> Contents(int fd) {
    std::vector<uint8_t> bytes(static_cast<size_t>(_posix_lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(_posix_lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(_posix_read(fd, bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
    return bytes;
  }
  // Runs before the members are destroyed, so the files are closed while their directory still
  // exists.
  ~DownloadTest() override {
    for (const int fd : fds_) _posix_close(fd);
  }

  Engine engine_;
  MessageRecorder errors_, messages_;
  admintool::test::TempDir directory_;
  std::vector<int> fds_;
};

}  // namespace admintool::sync::test
