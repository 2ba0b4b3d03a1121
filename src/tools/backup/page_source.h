// The server's side of a backup that the client makes: its files, page by page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/backup/run.h"

namespace admintool {

// Slots 0 to 12 are the database's file and its dbspaces.
inline constexpr int kLogSlot = 13;
inline constexpr int kMirrorSlot = 14;
inline constexpr int kSlotCount = 15;

// The server counts the log and its mirror from the end.
constexpr int FileNumberOf(int slot) { return slot < kLogSlot ? slot : slot - kSlotCount; }
constexpr int SlotOf(int file_number) {
  return file_number >= 0 ? file_number : file_number + kSlotCount;
}
static_assert(FileNumberOf(kLogSlot) == BACKUP_FILE_LOG &&
              SlotOf(BACKUP_FILE_MIRROR) == kMirrorSlot);

// The entries of `sqlerrd` in the answers of db_backup.
namespace backup_answer {
inline constexpr int kLivePages = 1;
inline constexpr int kPageSize = 2;
inline constexpr int kFilePages = 2;
inline constexpr int kFileTime = 3;
inline constexpr int kBlockPage = 2;
inline constexpr int kBlockFile = 3;
}  // namespace backup_answer

inline constexpr uint32_t kPagesPerReport = 16;

struct ServerFile {
  int slot = 0;
  bool exists = false;
  std::string name;
  uint32_t pages = 0;
  uint32_t mod_time = 0;
};

// One backup on the server, which ends with this object. Every failure is reported here.
class BackupSource {
 public:
  explicit BackupSource(a_backup_info& run) : run_(run) {}
  BackupSource(const BackupSource&) = delete;
  BackupSource& operator=(const BackupSource&) = delete;
  ~BackupSource();

  // The pages in a block, as the caller has asked.
  uint32_t wanted_block_factor() const;

  // `operation` is one of the three that start a backup.
  bool start_backup(int operation, uint32_t block_factor);
  uint32_t page_size() const { return page_size_; }

  std::optional<ServerFile> open_file(int slot);
  bool close_file(int slot);

  // Reads a page, unless the backup is a parallel one. An error is left to the caller.
  sql::Status ReadPage(int operation, int slot, uint32_t page);
  // Reads a page of a log that the server is to rename at its end, waiting as long as that needs.
  // Nothing if the caller interrupts.
  std::optional<sql::Status> ReadLogForRename(uint32_t page);
  std::string_view page() const { return buffer_[0].bytes(); }
  bool is_last_page() const { return buffer_[0].is_cut(); }

  // The file name that the server has given its old log, if its latest answer says so; else empty.
  std::string RenamedLog() const;

 private:
  a_backup_info& run_;
  std::optional<int> operation_;  // that has started the backup
  uint32_t page_size_ = 0;
  sql::Descriptor buffer_;
  bool waiting_for_other_trans_ = false;
};

// Has the server delete the file `name` beside `neighbour`. Nothing is reported.
bool DeleteBeside(a_backup_info& run, std::string_view neighbour, std::string_view name);

}  // namespace admintool
