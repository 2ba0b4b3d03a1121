// The main file of a database: the definition page, the page with the log's names, and one page
// for each of SQLite's (docs/database-files.md).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dbserver/store/header.h"

namespace dbserver {

// The page that holds SQLite's first.
inline constexpr uint32_t kFirstDataPage = 2;

// Absolute, or empty if there is no such file.
struct LogPaths {
  std::string log, mirror;
};

// It is locked while it is open. Any thread may read pages; all else is for one at a time.
class DatabaseFile {
 public:
  static Result<std::unique_ptr<DatabaseFile>> Create(const StoreOptions& options);
  static Result<std::unique_ptr<DatabaseFile>> Open(const std::string& path, const std::string& key,
                                                    bool read_only);

  const DiskFile& disk() const { return disk_; }
  const PageCodec& codec() const { return *codec_; }
  const LogPaths& log_paths() const { return log_paths_; }
  uint32_t page_count() const { return page_count_; }

  const Header& header() const { return header_; }
  // Durably. After a failure either header may be on disk, until SettleHeader succeeds.
  Status WriteHeader(const Header& header);
  Status SettleHeader();
  // Fails if a tool has changed the header or the log's names since they were read.
  Status CheckNotEdited() const;

  // `page` has the page size. Its front receives the page's body, and the rest becomes zero.
  Status ReadBody(uint32_t page_no, MutableByteView page) const;
  Status WriteBody(uint32_t page_no, ByteView body);
  // Adds blank pages until there are at least `pages`.
  Status Extend(uint32_t pages);

 private:
  DatabaseFile(DiskFile disk, std::unique_ptr<PageCodec> codec, PageBuffer first_page);

  Status Format(const StoreOptions& options);
  Status Load();
  Status PutHeader(const Header& header);
  Result<PageBuffer> ReadLeadingPages() const;

  DiskFile disk_;
  std::unique_ptr<PageCodec> codec_;
  Header header_;
  bool header_in_doubt_ = false;
  PageBuffer leading_pages_;  // as they are on disk
  LogPaths log_paths_;
  std::atomic<uint32_t> page_count_ = 0;
  PageBuffer scratch_;
};

// Moves the body of a page in working form to the front, and clears the rest.
void Unwrap(MutableByteView page);

// Where the file is that a database knows by `name`: a relative name begins at its directory.
std::string PathBeside(const std::string& database_path, std::string_view name);

// Adds blank pages to a database file that has `from` pages, until it has `to`.
Status WriteBlankPages(const DiskFile& disk, const PageCodec& codec, admintool::a_file_id file,
                       uint32_t from, uint32_t to);

}  // namespace dbserver
