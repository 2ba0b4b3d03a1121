// The files that a backup writes into its output directory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/unique_fd.h"
#include "tools/backup/page_source.h"
#include "tools/backup/run.h"

namespace admintool {

// One copy for each slot. Every failure is reported here.
class Copies {
 public:
  explicit Copies(a_backup_info& run) : run_(run) {}

  // Learns which files the database consists of, so that no copy can take the place of one.
  bool ProtectDatabase();
  // Refuses, before anything is erased, a set of slots whose copies could not all be made.
  bool CheckNames(const std::vector<int>& slots) const;

  // Creates the copy of `source`. One that exists is replaced, with `ask` only if the user agrees.
  bool open_backup_file(int slot, std::string_view source, bool ask);
  bool is_open(int slot) const { return static_cast<bool>(copies_[slot].file); }

  bool write_backup_file(int slot, uint64_t offset, std::string_view data);

  // Forces the copy and its directory entry to disk and closes it.
  bool Close(int slot, std::optional<uint32_t> mod_time = std::nullopt);

  // Renames the closed copy of the log within its directory. Nothing is ever replaced.
  bool rename_file(std::string_view new_name);
  // The first of today's names YYMMDDAA.log to YYMMDDZZ.log that is free in the directory.
  std::optional<std::string> FindNewLogName() const;

  // A copy with a gap must not pass for a backup. A failed write marks the copies by itself.
  void MarkForRemoval() { spoiled_ = true; }
  void RemoveIfMarked();

 private:
  struct Copy {
    std::string path;  // empty until it has been created
    UniqueFd file;
  };

  std::string PathOfCopy(std::string_view source) const;
  bool IsDatabaseFile(const std::string& path) const;
  bool FailWrite();
  bool SyncDirectory() const;

  a_backup_info& run_;
  std::array<std::string, kSlotCount> originals_;
  std::array<Copy, kSlotCount> copies_;
  bool spoiled_ = false;
};

}  // namespace admintool
