/*
 * Connects SQLite's C interface for files to the VirtualFile objects of one database. SQLite finds
 * the registered methods by name and calls OpenAs, which asks Vfs::Open for the contents and
 * builds an OpenFile in SQLite's memory; later calls reach the contents through it. Failures pass
 * through Answer, which gives SQLite a number and leaves the full error for TakeFailure on the
 * same thread. The calls for shared memory go to the one SharedIndex of the Vfs, with the locks of
 * each connection kept in its OpenFile.
 */
#include "dbserver/store/vfs/vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string_view>
#include <utility>

namespace dbserver {
namespace {

static_assert(SharedIndex::kLockCount == SQLITE_SHM_NLOCK);

constexpr int kSectorSize = 512;

thread_local std::optional<SqlError> latest_failure;

// Lives in memory that SQLite provides.
struct OpenFile : sqlite3_file {
  Vfs* vfs;
  std::unique_ptr<VirtualFile> contents;
  SharedIndex::Holder locks;
};

OpenFile& Own(sqlite3_file* file) { return *static_cast<OpenFile*>(file); }

// Runs work that gives a Status, and answers as SQLite expects.
template <typename Work>
int Answer(int error_code, Work work) noexcept {
  // SQLite's C code cannot handle a C++ exception. Running out of memory becomes a code, and
  // noexcept ends the process on any other exception.
  try {
    const Status status = work();
    if (status.ok()) return SQLITE_OK;
    latest_failure = status.error();
    return status.code() == Code::kDiskFull ? SQLITE_FULL : error_code;
  } catch (const std::bad_alloc&) {
    return SQLITE_IOERR_NOMEM;
  }
}

int Close(sqlite3_file* file) {
  // The memory is SQLite's to free, so only the destructor runs, which also releases the contents.
  Own(file).~OpenFile();
  return SQLITE_OK;
}

int Read(sqlite3_file* file, void* buffer, int size, sqlite3_int64 offset) {
  const MutableByteView bytes(static_cast<uint8_t*>(buffer), size);
  size_t count = 0;
  const int answer = Answer(SQLITE_IOERR_READ, [&]() -> Status {
    count = TRY(Own(file).contents->Read(offset, bytes));
    return {};
  });
  // SQLite expects the part that was not read to be zeros. If 4096 bytes are asked and 1000 come,
  // the last 3096 are cleared and the answer is a short read; after a failure count is still 0, so
  // the whole buffer is cleared.
  std::ranges::fill(bytes.subspan(count), 0);
  return answer == SQLITE_OK && count < bytes.size() ? SQLITE_IOERR_SHORT_READ : answer;
}

int Write(sqlite3_file* file, const void* buffer, int size, sqlite3_int64 offset) {
  const ByteView bytes(static_cast<const uint8_t*>(buffer), size);
  return Answer(SQLITE_IOERR_WRITE, [&] { return Own(file).contents->Write(offset, bytes); });
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Answer(SQLITE_IOERR_TRUNCATE, [&] { return Own(file).contents->Truncate(size); });
}

int Sync(sqlite3_file* file, int /*flags*/) {
  return Answer(SQLITE_IOERR_FSYNC, [&] { return Own(file).contents->Sync(); });
}

int Size(sqlite3_file* file, sqlite3_int64* size) {
  return Answer(SQLITE_IOERR_FSTAT, [&]() -> Status {
    *size = static_cast<sqlite3_int64>(TRY(Own(file).contents->Size()));
    return {};
  });
}

// With a write-ahead log, the locks of the index are all that keeps connections apart.
int LockWholeFile(sqlite3_file* /*file*/, int /*level*/) { return SQLITE_OK; }

int IsReserved(sqlite3_file* /*file*/, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}

int MapIndex(sqlite3_file* file, int region, int size, int add, void volatile** memory) {
  return Answer(SQLITE_IOERR_SHMMAP, [&] {
    *memory = Own(file).vfs->index().Region(region, size, add != 0);
    return Status();
  });
}

int LockIndex(sqlite3_file* file, int first, int count, int flags) {
  OpenFile& own = Own(file);
  // One bit for each of `count` locks from `first` on: first 3 and count 2 give 0b11000.
  const unsigned locks = ((1U << count) - 1) << first;
  if ((flags & SQLITE_SHM_UNLOCK) != 0) {
    own.vfs->index().Unlock(own.locks, locks);
    return SQLITE_OK;
  }
  const bool exclusive = (flags & SQLITE_SHM_EXCLUSIVE) != 0;
  return own.vfs->index().Lock(own.locks, locks, exclusive) ? SQLITE_OK : SQLITE_BUSY;
}

int UnmapIndex(sqlite3_file* file, int /*remove*/) {
  // Unlock passes over locks that this connection does not hold, so naming all of them is fine.
  // The regions stay for the other connections.
  return LockIndex(file, 0, SQLITE_SHM_NLOCK, SQLITE_SHM_UNLOCK);
}

constexpr sqlite3_io_methods kFileMethods = {
    .iVersion = 2,
    .xClose = Close,
    .xRead = Read,
    .xWrite = Write,
    .xTruncate = Truncate,
    .xSync = Sync,
    .xFileSize = Size,
    .xLock = LockWholeFile,
    .xUnlock = LockWholeFile,
    .xCheckReservedLock = IsReserved,
    .xFileControl = [](sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; },
    .xSectorSize = [](sqlite3_file*) { return kSectorSize; },
    .xDeviceCharacteristics = [](sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; },
    .xShmMap = MapIndex,
    .xShmLock = LockIndex,
    .xShmBarrier = [](sqlite3_file* file) { Own(file).vfs->index().Barrier(); },
    .xShmUnmap = UnmapIndex,
};

Vfs& Own(sqlite3_vfs* vfs) { return *static_cast<Vfs*>(vfs->pAppData); }

int OpenAs(sqlite3_vfs* vfs, const char* /*name*/, sqlite3_file* file, int flags, int* granted) {
  // SQLite calls xClose even after a failed open if pMethods is set. It stays null until the
  // OpenFile is built, so Close never destroys an object that was not made.
  file->pMethods = nullptr;
  if (granted != nullptr) *granted = flags;
  return Answer(SQLITE_CANTOPEN, [&]() -> Status {
    std::unique_ptr<VirtualFile> contents = TRY(Own(vfs).Open(flags));
    new (file) OpenFile{{&kFileMethods}, &Own(vfs), std::move(contents), {}};
    return {};
  });
}

// Only a name that ends in "-wal" can exist, and only while there is a side file on disk. For any
// other name, such as a rollback journal's, the answer is no.
int Exists(sqlite3_vfs* vfs, const char* name, int /*flags*/, int* exists) {
  *exists = std::string_view(name).ends_with("-wal") && Own(vfs).has_side_file();
  return SQLITE_OK;
}

int FullName(sqlite3_vfs* /*vfs*/, const char* name, int room, char* full_name) {
  sqlite3_snprintf(room, full_name, "%s", name);
  return SQLITE_OK;
}

}  // namespace

// The clock, sleep and random numbers remain those of the system's own file system.
Vfs::Vfs(DatabaseFile& main, SideFile& side)
    : main_(main),
      side_(side),
      methods_(std::make_unique<sqlite3_vfs>(*sqlite3_vfs_find(nullptr))) {
  // Every Vfs needs a name of its own, as SQLite looks them up by name: "pages1", then "pages2".
  static std::atomic<uint64_t> count;
  name_ = Concat("pages", ++count);
  methods_->szOsFile = sizeof(OpenFile);
  // SQLite keeps this pointer, so name_ must not change while the Vfs is registered.
  methods_->zName = name_.c_str();
  methods_->pAppData = this;
  methods_->xOpen = OpenAs;
  methods_->xDelete = [](sqlite3_vfs*, const char*, int) { return SQLITE_OK; };
  methods_->xAccess = Exists;
  methods_->xFullPathname = FullName;
  sqlite3_vfs_register(methods_.get(), /*makeDflt=*/0);
}

Vfs::~Vfs() { sqlite3_vfs_unregister(methods_.get()); }

Result<std::unique_ptr<VirtualFile>> Vfs::Open(int flags) {
  // What is neither the main database nor its log becomes a scratch file, enciphered if the
  // database is.
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) return ViewOf(main_);
  if ((flags & SQLITE_OPEN_WAL) != 0) return ViewOf(side_, main_.codec());
  return MakeScratchFile(main_.codec().encrypts());
}

std::optional<SqlError> Vfs::TakeFailure() { return std::exchange(latest_failure, std::nullopt); }

}  // namespace dbserver
