#include "dbserver/store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace dbserver {
namespace {

// Our own handles keep each other waiting only for a moment, while one of them opens or closes.
constexpr int kBusyTimeoutMs = 60'000;
constexpr mode_t kFileMode = 0666;

Result<int> OpenLocked(const std::string& path, int flags) {
  const int file = open(path.c_str(), flags | O_RDWR | O_CLOEXEC, kFileMode);
  if (file < 0) {
    const Code code = errno == ENOENT && !(flags & O_CREAT) ? Code::kDatabaseNotFound
                                                            : Code::kCannotStartDatabase;
    return Fail(code, "Cannot ", flags & O_CREAT ? "create" : "open", " the database file '", path,
                "': ", std::generic_category().message(errno), '.');
  }
  if (flock(file, LOCK_EX | LOCK_NB) == 0) return file;
  close(file);
  return Fail(Code::kFileInUse, "The database file '", path, "' is in use by another process.");
}

}  // namespace

Store::Store(std::string path, int lock)
    : path_(std::move(path)), sqlite_name_(path_), lock_(lock) {}

Store::~Store() {
  if (unfinished_) unlink(path_.c_str());
  if (lock_ >= 0) close(lock_);
}

Result<std::unique_ptr<Store>> Store::Create(const StoreOptions& options) {
  if (options.encrypted) return Fail(Code::kNotImplemented, "Encryption is not supported.");
  const int lock = TRY(OpenLocked(options.path, O_CREAT | O_EXCL));
  std::unique_ptr<Store> store(new Store(options.path, lock));
  store->page_size_ = options.page_size;
  store->unfinished_ = true;
  const std::unique_ptr<Handle> handle = TRY(store->OpenHandle());
  TRY(handle->Execute(Concat("PRAGMA page_size=", options.page_size, "; PRAGMA journal_mode=WAL")));
  return store;
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& path, const std::string& /*key*/) {
  const int lock = TRY(OpenLocked(path, 0));
  std::unique_ptr<Store> store(new Store(path, lock));
  const std::unique_ptr<Handle> handle = TRY(store->OpenHandle());
  const SqliteStatement query = TRY(handle->Prepare("PRAGMA page_size"));
  if (sqlite3_step(query.get()) != SQLITE_ROW) return Status(handle->LastError());
  store->page_size_ = sqlite3_column_int(query.get(), 0);
  return store;
}

Result<std::unique_ptr<Store>> Store::InMemory() {
  static std::atomic<unsigned> count;
  std::unique_ptr<Store> store(new Store("", -1));
  store->sqlite_name_ = Concat("file:/memory", ++count, "?vfs=memdb");
  return store;
}

Result<std::unique_ptr<Handle>> Store::OpenHandle() {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE |
                    (path_.empty() ? SQLITE_OPEN_URI | SQLITE_OPEN_CREATE : 0);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(sqlite_name_.c_str(), &db, flags, nullptr);
  auto handle = std::make_unique<Handle>(db);
  if (opened != SQLITE_OK) return Status(handle->LastError());
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  TRY(handle->Execute("PRAGMA synchronous=FULL; PRAGMA secure_delete=FAST"));
  return handle;
}

Status Store::Commit(Handle& handle, uint32_t /*connection_id*/, std::string_view /*log_records*/) {
  return handle.Execute("COMMIT");
}

}  // namespace dbserver
