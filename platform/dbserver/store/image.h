// The database file as it was at one commit, page by page, while others go on changing it.
#pragma once

#include <map>
#include <memory>

#include "dbserver/store/database_file.h"
#include "dbserver/store/log/log_file.h"
#include "dbserver/store/side_file.h"
#include "dbserver/txn/handle.h"

namespace dbserver {

// It holds a read transaction, and SQLite moves no later page from the side file into the database
// file while that lasts. Earlier pages that another reader has kept in the side file are taken from
// there.
class Image {
 public:
  // No commit may run meanwhile. `log` is null if there is none.
  static Result<std::unique_ptr<Image>> Take(const DatabaseFile& file, const SideFile& side,
                                             std::unique_ptr<Handle> handle,
                                             std::shared_ptr<const LogFile> log);

  uint32_t page_count() const { return page_count_; }
  // In stored form, with their checksums verified.
  Status Read(uint32_t first, MutableByteView pages) const;

  // The log that goes with the image, and how far.
  const std::shared_ptr<const LogFile>& log() const { return log_; }
  const LogPosition& log_position() const { return log_position_; }

 private:
  Image(const DatabaseFile& file, const SideFile& side) : file_(file), side_(side) {}

  const DatabaseFile& file_;
  const SideFile& side_;
  std::unique_ptr<Handle> handle_;
  std::shared_ptr<const LogFile> log_;
  LogPosition log_position_;
  uint32_t page_count_ = 0;
  PageBuffer first_page_;
  std::map<uint32_t, uint32_t> frames_;  // by page
};

// Moves as many pages from the side file into the database file as its readers allow.
struct SideFrames {
  int moved = 0;
  int total = 0;
};
Result<SideFrames> DrainSideFile(Handle& handle);

}  // namespace dbserver
