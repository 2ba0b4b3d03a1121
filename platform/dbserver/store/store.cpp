/*
 * Ties a SQLite database, its side file and its transaction log together so that they change and
 * recover as one. The first change goes through PrepareToWrite, which marks the header as in a
 * run; Close drains the side file and ends that run. A header still in a run at the next Open
 * therefore means that the store was not closed cleanly, and the log position is recovered from
 * the state row or the header. Commit puts the position in the row with the transaction, while
 * records without one go through SavePosition into the header. One mutex orders these changes.
 */
#include "dbserver/store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

#include "dbserver/store/image.h"
#include "dbserver/store/log/log_directory.h"
#include "dbserver/store/log/log_writer.h"
#include "dbserver/store/log/pending_records.h"
#include "dbserver/store/vfs/files.h"
#include "dbserver/store/vfs/vfs.h"

namespace dbserver {
namespace {

// Our own handles keep each other waiting only for a moment, while one of them opens or closes.
constexpr int kBusyTimeoutMs = 60'000;
// A scan reads from the last checkpoint before its start, so this bounds what it reads in vain.
constexpr a_redo_pos kCheckpointInterval = a_redo_pos{16} << 20;
// What a large transaction has made of the side file is cut back to this.
constexpr uint64_t kSideFileSizeKept = uint64_t{64} << 20;
constexpr uint32_t kPagesPerVerification = 256;

// Each logged commit leaves the log's position in this one row. The run's number tells whether it
// is still of use: between runs the header holds, since the tools may change that.
constexpr char kCreateStateRow[] =
    "CREATE TABLE log_state(run, log_begin, log_end, last_checkpoint, tail_checksum);"
    "INSERT INTO log_state VALUES (0, 0, 0, 0, 0)";

constexpr char kUpdateStateRow[] =
    "UPDATE log_state SET run=?1, log_begin=?2, log_end=?3, last_checkpoint=?4, tail_checksum=?5";

// The row changes in the transaction that it commits.
Status CommitWithStateRow(Handle& handle, uint32_t run, const LogPosition& position) {
  sqlite3_stmt* update = TRY(handle.Kept(kUpdateStateRow));
  const auto stored = [](a_redo_pos number) { return static_cast<int64_t>(number); };
  int parameter = 0;
  for (const int64_t value :
       {int64_t{run}, stored(position.begin), stored(position.end),
        stored(position.last_checkpoint), int64_t{position.tail_checksum.value_or(0)}}) {
    if (sqlite3_bind_int64(update, ++parameter, value) != SQLITE_OK) {
      return Status(handle.LastError());
    }
  }
  TRY(handle.Run(update));
  return handle.Run(TRY(handle.Kept("COMMIT")));
}

// Records that a builder has made in one string.
class HeldRecords final : public RecordSource {
 public:
  explicit HeldRecords(std::string_view records) : records_(records) {}

  Result<std::optional<Record>> Next() override {
    if (records_.empty()) return std::optional<Record>();
    return std::optional(TakeRecord(records_));
  }
  std::string_view TakeHeld() override { return std::exchange(records_, {}); }

 private:
  std::string_view records_;
};

Result<std::optional<LogPosition>> ReadStateRow(Handle& handle, uint32_t run) {
  const SqliteStatement query = TRY(handle.Prepare(Concat(
      "SELECT log_begin, log_end, last_checkpoint, tail_checksum FROM log_state WHERE run=", run)));
  const int stepped = sqlite3_step(query.get());
  if (stepped == SQLITE_DONE) return std::nullopt;
  if (stepped != SQLITE_ROW) return Status(handle.LastError());
  int column = 0;
  const auto next = [&]() -> uint64_t { return sqlite3_column_int64(query.get(), column++); };
  // Braces evaluate their elements from left to right, so the calls to next() follow the order of
  // the selected columns.
  return LogPosition{next(), next(), next(), next()};
}

}  // namespace

Store::Store() = default;

Store::Store(std::unique_ptr<DatabaseFile> file)
    : path_(file->disk().path()),
      file_(std::move(file)),
      side_(std::make_unique<SideFile>(path_, file_->codec())),
      vfs_(std::make_unique<Vfs>(*file_, *side_)) {}

Store::~Store() {
  if (started_) (void)Close();
  if (!unfinished_) return;
  if (log_) {
    (void)RemoveFile(file_->log_paths().log);
    (void)RemoveFile(file_->log_paths().mirror);
  }
  (void)RemoveFile(side_->path());
  (void)RemoveFile(path_);
}

Result<std::unique_ptr<Store>> Store::Create(const StoreOptions& options) {
  auto file = TRY(DatabaseFile::Create(options));
  std::unique_ptr<Store> store(new Store(std::move(file)));
  // Set before Format, so that a failure there makes the destructor remove the new file.
  store->unfinished_ = true;
  store->initial_size_ = options.initial_size;
  TRY(store->Format());
  return store;
}

Status Store::Format() {
  own_handle_ = TRY(OpenHandle());
  // Page size and reserved bytes must be settled before the first table is written, as SQLite
  // fixes both then. The table is made with the journal off, so it goes straight into the database
  // file, and only then does WAL begin.
  TRY(own_handle_->Execute(Concat("PRAGMA page_size=", page_size())));
  int reserved = kReservedBytes;
  sqlite3_file_control(own_handle_->db(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved);
  return own_handle_->Execute(
      Concat("PRAGMA journal_mode=OFF;", kCreateStateRow, ";PRAGMA journal_mode=WAL"));
}

Status Store::Keep(const TextLabels& labels) {
  // Rounds up: 10,000 bytes at a page size of 4,096 give (10,000 + 4,095) / 4,096 = 3 pages.
  const uint64_t pages = (initial_size_ + page_size() - 1) / page_size();
  if (pages > UINT32_MAX) return Fail(Code::kOutOfRange, "A database cannot be that large.");
  TRY(DrainSideFile(*own_handle_));
  TRY(file_->Extend(pages));

  // Begins the run that Close ends below. unfinished_ is cleared last, so after a failure at any
  // step the destructor still removes the files.
  TRY(PrepareToWrite());
  Header header = file_->header();
  header.Finish(labels);
  TRY(file_->WriteHeader(header));
  TRY(StartLog({}));
  TRY(Close());
  TRY(SyncDirectoryOf(path_));
  unfinished_ = false;
  return {};
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& path, const std::string& key,
                                           bool read_only) {
  std::unique_ptr<DatabaseFile> file = TRY(DatabaseFile::Open(path, key, read_only));
  // A read-only store cannot mend a crash itself. So a writable one is opened for a moment: its
  // Start recovers, and its destructor, at the end of that statement, closes it and ends the run.
  // The destructor drops the error from Close, so the header is read again to see whether that
  // worked.
  if (read_only && file->header().in_run()) {
    file.reset();
    TRY(Open(path, key, /*read_only=*/false));
    file = TRY(DatabaseFile::Open(path, key, read_only));
    if (file->header().in_run()) {
      return Fail(Code::kIoError, "The recovery of '", path, "' cannot be written to disk.");
    }
  }
  std::unique_ptr<Store> store(new Store(std::move(file)));
  store->read_only_ = read_only;
  TRY(store->Start());
  return store;
}

// Outside a run, a side file is a leftover, perhaps even of a database that this one has replaced.
Status Store::Start() {
  const bool crashed = file_->header().in_run();
  // Adopt must precede OpenHandle, so that SQLite finds the frames of the crashed run. started_
  // comes last, so the destructor calls Close only on a store that has started in full.
  if (crashed) TRY(side_->Adopt());
  if (!crashed && !read_only_) TRY(RemoveFile(side_->path()));
  own_handle_ = TRY(OpenHandle());
  TRY(StartLog(crashed ? TRY(RecoverLogPosition()) : file_->header().log_position()));
  started_ = true;
  return {};
}

// Records that belong to no transaction are committed by the header, so either may be ahead.
Result<LogPosition> Store::RecoverLogPosition() {
  const Header& header = file_->header();
  const LogPosition in_header = header.log_position();
  // This first read makes SQLite recover the side file, and only after that does the index know
  // how many frames are valid for CutAfter.
  const auto in_row = TRY(ReadStateRow(*own_handle_, header.run_number()));
  TRY(side_->CutAfter(vfs_->index().ValidFrames()));
  (void)DrainSideFile(*own_handle_);  // mends torn pages early, but a full disk must not stop us
  // With the row at 5,000 and the header at 5,200 the header wins; a row at 5,400 would win
  // instead. On a tie, or without a row for this run, it is the header.
  return in_row && in_row->end > in_header.end ? *in_row : in_header;
}

Status Store::StartLog(const LogPosition& position) {
  if (file_->log_paths().log.empty()) return {};
  const Header& header = file_->header();
  // Later lines override earlier ones: read-only beats a crash, and a crash beats a backup copy.
  // After a crash the log may hold records past the recovered position whose commit never took
  // place, and these are cut.
  Excess excess = header.is_backup_copy() ? Excess::kSetAside : Excess::kRefuse;
  if (header.in_run()) excess = Excess::kCut;
  if (read_only_) excess = Excess::kIgnore;

  std::shared_ptr<LogFile> log = TRY(OpenLog(*file_, position, excess));
  if (!log && read_only_) return {};
  if (!log) log = TRY(CreateLog(*file_, position.end));
  log_ = std::make_unique<LogWriter>(std::move(log));
  return read_only_ ? Status() : FlushLog();
}

// The order matters: the header may leave the run only when all frames have reached the database
// file, and the side file may go only when the header no longer needs it. On an early return the
// header stays in the run, and the next Open recovers.
Status Store::Close() {
  if (file_->header().in_run()) {
    TRY(Tidy());
    // A full disk may leave no room for the last record, which no reader depends on.
    if (log_) (void)log_->Shutdown([this](const LogPosition& end) { return SavePosition(end); });
    TRY(Tidy());
    const SideFrames frames = TRY(DrainSideFile(*own_handle_));
    if (frames.moved < frames.total) return Fail(Code::kInternal, "The database is still in use.");

    Header header = file_->header();
    header.EndRun(file_->page_count());
    if (log_) header.set_log_position(log_->file()->position());
    TRY(file_->WriteHeader(header));
  }
  TRY(file_->SettleHeader());
  return read_only_ ? Status() : RemoveFile(side_->path());
}

Result<std::unique_ptr<Store>> Store::InMemory() {
  static std::atomic<unsigned> count;
  std::unique_ptr<Store> store(new Store);
  // memdb shares a database among the handles that use the same name with a leading slash, so the
  // counter keeps stores apart: the first is /memory1, the second /memory2.
  store->memory_name_ = Concat("file:/memory", ++count, "?vfs=memdb");
  return store;
}

uint32_t Store::page_size() const { return file_ ? file_->codec().page_size() : kDefaultPageSize; }

Result<std::unique_ptr<Handle>> Store::OpenHandle() {
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                         SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_URI;
  sqlite3* db = nullptr;
  const int opened = vfs_ ? sqlite3_open_v2("database", &db, kFlags, vfs_->name().c_str())
                          : sqlite3_open_v2(memory_name_.c_str(), &db, kFlags, nullptr);
  // Wrapped before the check, since SQLite usually gives a handle even when opening fails, and
  // that must be closed too.
  auto handle = std::make_unique<Handle>(db);
  if (opened != SQLITE_OK) return Status(handle->LastError());
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  TRY(handle->Execute(Concat("PRAGMA synchronous=FULL; PRAGMA secure_delete=FAST;",
                             "PRAGMA journal_size_limit=", kSideFileSizeKept)));
  return handle;
}

Result<std::unique_ptr<VirtualFile>> Store::MakeScratchFile() const {
  return dbserver::MakeScratchFile(file_ && file_->codec().encrypts());
}

Status Store::Commit(Handle& handle, uint32_t connection_id, const PendingRecords& log_records) {
  if (!file_) return handle.Execute("COMMIT");
  const Lock lock(mutex_);
  TRY(PrepareToWrite());
  if (!log_ || log_records.empty()) return handle.Execute("COMMIT");

  PendingRecords::Reader records = log_records.Records();
  // The callback commits SQLite's transaction together with the log position that Append passes
  // it, so one COMMIT decides for both data and records.
  TRY(TidyAfter(log_->Append(connection_id, records, [&](const LogPosition& position) {
    return CommitWithStateRow(handle, file_->header().run_number(), position);
  })));
  const LogPosition position = log_->file()->position();
  // The distance runs from the last checkpoint, or from the log's beginning if that is later. With
  // a checkpoint at 1 MiB, an end at 18 MiB is 17 MiB away, above the limit of 16 MiB.
  if (position.end - std::max(position.begin, position.last_checkpoint) > kCheckpointInterval) {
    (void)LogCheckpoint();  // the transaction is committed, and the next one tries again
  }
  return {};
}

Status Store::Append(uint32_t connection_id, std::string_view log_records) {
  const Lock lock(mutex_);
  if (!log_) return {};
  TRY(PrepareToWrite());
  HeldRecords records(log_records);
  return TidyAfter(log_->Append(connection_id, records,
                                [this](const LogPosition& end) { return SavePosition(end); }));
}

void Store::EndConnection(uint32_t connection_id) {
  const Lock lock(mutex_);
  if (log_) log_->Release(connection_id);
}

std::shared_ptr<const LogFile> Store::log() const {
  const Lock lock(mutex_);
  return log_ ? log_->file() : nullptr;
}

Status Store::Checkpoint() {
  if (!file_ || read_only_) return {};
  const Lock lock(mutex_);
  TRY(PrepareToWrite());
  TRY(DrainSideFile(*own_handle_));
  return log_ ? LogCheckpoint() : Status();
}

Status Store::LogCheckpoint() {
  TRY(TidyAfter(log_->Checkpoint([this](const LogPosition& end) { return SavePosition(end); })));
  return log_->file()->WriteHeader(file_->header().ForLog(log_->file()->position()));
}

Status Store::FlushLog() {
  if (!log_->has_waiting_records()) return {};
  TRY(PrepareToWrite());
  return TidyAfter(log_->Flush([this](const LogPosition& end) { return SavePosition(end); }));
}

// Callers hold mutex_, except while the store starts or Keep finishes it. Leftovers of a failed
// write are cleared first, and a run begins just once, with its first write.
Status Store::PrepareToWrite() {
  if (read_only_) return Fail(Code::kReadOnly, "The database is read-only.");
  TRY(Tidy());
  return file_->header().in_run() ? Status() : BeginRun();
}

// A header that is in a run vouches for the side file, so that must be there first.
Status Store::BeginRun() {
  TRY(file_->CheckNotEdited());
  TRY(side_->Create());
  Header header = file_->header();
  header.BeginRun();
  return file_->WriteHeader(header);
}

// Undoes what a failed write has left on disk. The header comes first: as long as it may count
// those records, the log must keep them.
Status Store::Tidy() {
  TRY(file_->SettleHeader());
  return log_ ? log_->file()->Tidy() : Status();
}

Status Store::TidyAfter(Status status) {
  if (!status.ok()) (void)Tidy();  // else before the next write, or at the next start
  return status;
}

Status Store::SavePosition(const LogPosition& position) {
  Header header = file_->header();
  header.set_log_position(position);
  return file_->WriteHeader(header);
}

Header Store::header() const {
  const Lock lock(mutex_);
  return file_->header();
}

Status Store::ChangeHeader(admintool::FunctionRef<void(Header&)> change) {
  const Lock lock(mutex_);
  // The first call works on a copy and shows whether anything changes, so a change without effect
  // writes nothing, even in a read-only store. PrepareToWrite may rewrite the header to begin a
  // run, so the change is applied again to a fresh copy; `change` must bear being called twice.
  Header header = file_->header();
  change(header);
  if (header == file_->header()) return {};

  TRY(PrepareToWrite());
  header = file_->header();
  change(header);
  TRY(TidyAfter(file_->WriteHeader(header)));
  return log_ ? log_->file()->WriteHeader(header.ForLog(log_->file()->position())) : Status();
}

Status Store::RenameLog(const LogFile& log) {
  const Lock lock(mutex_);
  // The caller names the log it saw. If two connections rename at once, the second finds another
  // log here and fails instead of renaming the successor.
  if (!log_ || log_->file().get() != &log) {
    return Fail(Code::kLogRestarted, "The log was renamed by another connection.");
  }
  TRY(PrepareToWrite());
  TRY(FlushLog());
  log_->ContinueIn(TRY(dbserver::RenameLog(*file_, *log_->file())));
  return FlushLog();
}

Status Store::DeleteRenamedLog(const std::string& path) {
  const Lock lock(mutex_);
  if (!log_ || !IsRenamedLog(*file_, log_->file()->position().begin, path)) {
    return Fail(Code::kCannotDeleteFile, "The file '", path,
                "' is not a renamed log of this database.");
  }
  return RemoveFile(path);
}

Result<std::unique_ptr<Image>> Store::TakeImage() {
  std::unique_ptr<Handle> handle = TRY(OpenHandle());
  const Lock lock(mutex_);
  if (log_ && !read_only_) TRY(FlushLog());  // or a rename would add to the log behind the image
  return Image::Take(*file_, *side_, std::move(handle), log_ ? log_->file() : nullptr);
}

// Pages are rewritten in place, so commits are kept away from one block at a time.
Status Store::VerifyPages(admintool::FunctionRef<Status()> check_interrupt) {
  // log() takes the mutex itself and so is called before the loop locks it. The shared pointer
  // keeps this log alive for the whole pass even if a rename installs another.
  const std::shared_ptr<const LogFile> log = this->log();
  const uint32_t log_pages = log ? log->PageOf(log->position()) + !log->empty() : 0;
  const uint32_t pages = file_->page_count();
  PageBuffer block;
  for (uint32_t first = 0; first < std::max(pages, log_pages); first += kPagesPerVerification) {
    TRY(check_interrupt());
    // The pages left for this block, and 0 past the end: with 300 pages in all, the blocks at 0,
    // 256 and 512 give 256, 44 and 0.
    const auto count = [&](uint32_t total) {
      return std::min(kPagesPerVerification, total - std::min(total, first));
    };
    block.resize(size_t{count(pages)} * page_size());
    const Lock lock(mutex_);
    TRY(file_->codec().ReadStored(file_->disk(), {first, admintool::kMainFile}, block));
    if (log) TRY(log->Verify(first, count(log_pages)));
  }
  return {};
}

Status Store::AddPages(uint32_t count) {
  const Lock lock(mutex_);
  TRY(PrepareToWrite());
  TRY(DrainSideFile(*own_handle_));
  // Compares with what is left of the range, since the sum itself could wrap.
  if (count > UINT32_MAX - file_->page_count()) {
    return Fail(Code::kOutOfRange, "A database cannot be that large.");
  }
  TRY(file_->Extend(file_->page_count() + count));
  return file_->disk().Sync();
}

}  // namespace dbserver
