// The files of one database (docs/database-files.md).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/function_ref.h"
#include "dbserver/store/options.h"
#include "dbserver/txn/handle.h"
#include "dbserver/types/status.h"

namespace dbserver {

class DatabaseFile;
class Header;
class Image;
class LogFile;
class LogWriter;
class PendingRecords;
class SideFile;
class Vfs;
class VirtualFile;
struct LogPosition;

// While a store is open, no other process can open it. Every handle must be closed before it is.
// Nothing is written to its files before the first change. Any thread may call it.
class Store {
 public:
  // Makes the file of an empty database; fails if that or a log of it exists.
  static Result<std::unique_ptr<Store>> Create(const StoreOptions& options);
  // Recovers from a crash, even with `read_only`, and creates a log that is missing.
  static Result<std::unique_ptr<Store>> Open(const std::string& path, const std::string& key,
                                             bool read_only = false);
  // A database without files. It cannot be read while it is being changed.
  static Result<std::unique_ptr<Store>> InMemory();
  // If the files cannot be closed cleanly, the next Open recovers them.
  ~Store();

  // Finishes a store from Create and starts its log. Without this, closing removes its files.
  Status Keep(const TextLabels& labels);

  const std::string& path() const { return path_; }  // empty for a database without files
  uint32_t page_size() const;

  Result<std::unique_ptr<Handle>> OpenHandle();
  // A file without a name for what the server sets aside for a while, enciphered if the database
  // is. Any thread may use it, one at a time.
  Result<std::unique_ptr<VirtualFile>> MakeScratchFile() const;

  // Commits the open transaction of the write handle together with its records for the log (see
  // log/records.h), durably. After a crash, either both are there or neither is.
  Status Commit(Handle& handle, uint32_t connection_id, const PendingRecords& log_records);
  // Logs records at once, whatever transactions are open.
  Status Append(uint32_t connection_id, std::string_view log_records);
  void EndConnection(uint32_t connection_id);

  // Null if the database keeps no log.
  std::shared_ptr<const LogFile> log() const;
  // Brings the database file up to date, and gives scans of the log a place to begin.
  Status Checkpoint();

  // ---- Only for a database with files ----

  // Its header is for the store alone.
  const DatabaseFile& file() const { return *file_; }
  Header header() const;
  Status ChangeHeader(admintool::FunctionRef<void(Header&)> change);

  // Gives the log a dated name and starts its successor. Fails if `log` is no longer the log.
  Status RenameLog(const LogFile& log);
  // Deletes a log or mirror that this database has renamed, and no other file.
  Status DeleteRenamedLog(const std::string& path);

  Result<std::unique_ptr<Image>> TakeImage();
  // Verifies the checksum of every page of the database file, the log and the mirror.
  Status VerifyPages(admintool::FunctionRef<Status()> check_interrupt);
  Status AddPages(uint32_t count);

 private:
  using Lock = std::unique_lock<std::mutex>;

  Store();
  explicit Store(std::unique_ptr<DatabaseFile> file);

  Status Format();
  Status Start();
  Result<LogPosition> RecoverLogPosition();
  Status StartLog(const LogPosition& position);
  Status Close();

  Status PrepareToWrite();
  Status BeginRun();
  Status Tidy();
  Status TidyAfter(Status status);
  Status SavePosition(const LogPosition& position);
  Status FlushLog();
  Status LogCheckpoint();

  std::string path_;
  std::string memory_name_;
  std::unique_ptr<DatabaseFile> file_;
  std::unique_ptr<SideFile> side_;
  std::unique_ptr<Vfs> vfs_;
  bool read_only_ = false;
  bool unfinished_ = false;
  uint64_t initial_size_ = 0;

  // Held for every commit and every other change of the files.
  mutable std::mutex mutex_;
  std::unique_ptr<Handle> own_handle_;
  std::unique_ptr<LogWriter> log_;
  bool started_ = false;
};

}  // namespace dbserver
