// One file of the transaction log, with its mirror: a stream of bytes over pages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dbserver/store/header.h"

namespace dbserver {

// One thread at a time writes. Any number may read what has been confirmed, also after the file has
// been renamed or deleted, and they do not hold the writer up.
class LogFile {
 public:
  // `tail` is what the last page holds up to `position`. With `untidy`, the copies may hold more.
  LogFile(const PageCodec& codec, std::vector<DiskFile> copies, Header header, LogPosition position,
          std::string tail, bool untidy);

  // ---- Writing ----

  // Adds bytes behind the confirmed ones. A failure shows at Sync.
  void Put(std::string_view bytes);
  // The head of a record and its body, as two Puts would.
  void Put(std::string_view head, std::string_view body);
  // Where the next byte will be.
  a_redo_pos next_position() const;
  // Puts them on disk, and gives the position that Confirm will make the log's.
  Result<LogPosition> Sync(a_redo_pos last_checkpoint);
  void Confirm(const LogPosition& position);
  // Forgets them instead. Tidy takes them off the disk, and must succeed before the next Put.
  void Retract();
  Status Tidy();

  // Does nothing if the file has that header.
  Status WriteHeader(const Header& header);
  // The log goes on in another file, and this one now has the given name.
  void MarkRenamed(std::string path);

  // ---- Reading ----

  LogPosition position() const;
  bool empty() const;
  // Empty while this is the database's log.
  std::string renamed_to() const;
  Result<std::time_t> ModificationTime() const { return copies_.front().ModificationTime(); }

  // The page on which a position of this file lies.
  uint32_t PageOf(const LogPosition& position) const;
  // Stored pages as they were when the log stood at `as_of`, up to PageOf(as_of) at most.
  Status Read(uint32_t first, MutableByteView pages, const LogPosition& as_of) const;
  // Returns when the log has grown beyond `end` or was renamed, or when the time is up.
  void AwaitChange(a_redo_pos end, std::chrono::milliseconds patience) const;

  // Checks pages of the log and of its mirror on disk. The writer must not be at work.
  Status Verify(uint32_t first, uint32_t count) const;

 private:
  Status WriteStaged(bool with_tail);
  Status ReadHeaderPage(MutableByteView page, const LogPosition& as_of) const;
  Status ReadLastPage(MutableByteView page, const LogPosition& as_of) const;

  const PageCodec& codec_;
  const std::vector<DiskFile> copies_;

  // The writer's own.
  uint32_t staged_page_;  // where `staged_` begins
  std::string staged_;
  PageBuffer block_;
  Status failure_;
  bool untidy_;

  // Only the writer changes these, so it may read them without the mutex.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Header header_;
  LogPosition position_;
  std::string tail_;
  std::string renamed_to_;
};

// The checksum that a LogPosition has of the records on the last page.
uint32_t TailChecksum(std::string_view tail);

}  // namespace dbserver
