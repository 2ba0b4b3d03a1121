// The definition page of a database, as the server reads and changes it (docs/database-files.md).
#pragma once

#include <cstdint>
#include <optional>

#include "dbserver/store/page_codec.h"

namespace dbserver {

using admintool::a_redo_pos;

// How far the transaction log has come.
struct LogPosition {
  a_redo_pos begin = 0;  // of the present log file
  a_redo_pos end = 0;
  a_redo_pos last_checkpoint = 0;  // 0 if the file has none
  // Of the records on the last page. Unknown after a tool has moved the position.
  std::optional<uint32_t> tail_checksum;

  bool operator==(const LogPosition&) const = default;
};

// How far a reader of the log says that it has come.
enum class Bookmark : uint8_t { kTransfer, kReplication, kSynchronization, kTransferSent };

class Header {
 public:
  // `page` is in working form.
  explicit Header(PageBuffer page) : page_(std::move(page)) {}

  // Makes it the header of a new database, which cannot be opened before Finish.
  Status Initialize(const StoreOptions& options);
  void Finish(const TextLabels& labels);

  // The headers of the database's other files.
  Header ForLog(const LogPosition& position) const;
  Header ForDbspace(admintool::a_file_id file) const;
  // That of a backup copy, which has `pages` pages and stands at `position`.
  Header ForCopy(uint32_t pages, const LogPosition& position) const;

  // Two headers of one file differ in their stored forms only within the first kilobyte, checksum
  // included. So a crash cannot tear the page while one replaces the other.
  Result<PageBuffer> Encode(const PageCodec& codec) const;

  const admintool::a_definition_page& fields() const { return admintool::DefinitionPage(page_); }

  // The same in all files of a database and in their copies.
  uint64_t database_id() const;
  bool older_generation() const;
  bool is_backup_copy() const;

  // A run lasts from a server's first change to its clean stop. In between, the database's latest
  // pages may be in the side file, and its log position in the state row.
  bool in_run() const;
  uint32_t run_number() const;
  void BeginRun();
  void EndRun(uint32_t pages);

  LogPosition log_position() const;
  void set_log_position(const LogPosition& position);
  void set_last_checkpoint(a_redo_pos position) { edit().last_checkpoint_pos = position; }

  a_redo_pos bookmark(Bookmark which) const;
  void set_bookmark(Bookmark which, a_redo_pos position);

  bool auditing() const { return (fields().options & admintool::file_option::kAuditing) != 0; }
  void set_auditing(bool on);

  bool operator==(const Header&) const = default;

 private:
  struct OwnFields;

  admintool::a_definition_page& edit() { return admintool::MutableDefinitionPage(page_); }
  const OwnFields& own() const;
  OwnFields& edit_own();
  Header ForFile(admintool::a_file_id file) const;

  PageBuffer page_;
};

}  // namespace dbserver
