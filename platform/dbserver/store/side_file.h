// SQLite's write-ahead log, which lies beside the database file while a server has changed that.
// The layout is SQLite's, but each frame holds its page in our stored form.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "dbserver/store/page_codec.h"

namespace dbserver {

// Any thread may use it. The file comes into being with the first write.
class SideFile {
 public:
  static constexpr uint32_t kHeaderSize = 32;
  static constexpr uint32_t kFrameHeaderSize = 24;

  SideFile(const std::string& database_path, const PageCodec& codec)
      : path_(database_path + "-wal"), codec_(codec) {}

  const std::string& path() const { return path_; }
  // Null while there is no file.
  const DiskFile* disk() const { return is_open_ ? &*disk_ : nullptr; }
  // Takes up the file that a crash has left.
  Status Adopt();
  // Cuts off what follows the frames that SQLite has recovered. Fails if that is more than the one
  // commit that a crash can have torn: then the file is damaged, and acknowledged work is behind.
  Status CutAfter(uint32_t frames);
  Result<const DiskFile*> Create();

  // Whether a frame is the last of a transaction.
  static bool Commits(ByteView frame_header);
  // Frames count from 1.
  uint64_t FrameOffset(uint32_t frame) const { return kHeaderSize + (frame - 1) * frame_size(); }
  uint32_t FrameAt(uint64_t offset) const { return (offset - kHeaderSize) / frame_size() + 1; }
  // The number that SQLite has for the page in a frame.
  Result<uint32_t> PageIn(uint32_t frame) const;
  // As DatabaseFile::ReadBody.
  Status ReadBody(uint32_t frame, MutableByteView page) const;
  // `scratch` has the page size.
  Status WriteBody(uint32_t frame, ByteView body, MutableByteView scratch);

 private:
  uint64_t frame_size() const { return kFrameHeaderSize + codec_.page_size(); }
  Status ReadAt(uint64_t offset, MutableByteView bytes) const;

  const std::string path_;
  const PageCodec& codec_;
  std::mutex opening_;
  std::optional<DiskFile> disk_;
  std::atomic<bool> is_open_ = false;
};

}  // namespace dbserver
