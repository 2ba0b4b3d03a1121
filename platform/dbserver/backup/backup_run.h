// One backup of a running database: the files that belong to it, and their pages in stored form.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dbserver/backup/log_reader.h"
#include "dbserver/store/image.h"

namespace dbserver {

class Session;

// Files have the numbers of db_backup: 0 for the main file, a dbspace's own, BACKUP_FILE_LOG.
//
// The main file is as it was when it was opened. A log opened after it ends at that same commit, so
// that the two can be started together; but a log that is to be renamed is given whole.
class BackupRun {
 public:
  struct File {
    std::string path;
    uint32_t page_count = 0;  // when it was opened
    std::time_t modified = 0;
  };

  struct Block {
    std::string pages;     // none if the file ends before
    bool is_last = false;  // nothing of the file follows
  };

  BackupRun(Session& session, bool renames_log) : session_(session), renames_log_(renames_log) {}

  // Nothing if the database has no such file.
  Result<std::optional<File>> Open(int32_t file);
  void Close(int32_t file);

  // With `may_rename`, reaching the log's end renames it, which can fail as LogReader::Rename does.
  Result<Block> Read(int32_t file, uint32_t first, uint32_t max_pages, bool may_rename);

  bool renames_log() const { return renames_log_; }
  // The path that this run has given the log; empty until then.
  std::string renamed_log() const;

 private:
  Result<std::optional<File>> OpenMainFile();
  Result<std::optional<File>> OpenDbspace(int32_t file);
  Result<std::optional<File>> OpenLog();

  Session& session_;
  const bool renames_log_;
  std::unique_ptr<Image> image_;
  std::map<int32_t, DiskFile> dbspaces_;
  std::optional<LogReader> log_;
  // Those of the image, kept when that is closed.
  std::shared_ptr<const LogFile> image_log_;
  LogPosition image_position_;
};

}  // namespace dbserver
