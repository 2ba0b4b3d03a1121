// The operations of db_backup (docs/database-files.md).

#include <sqlca.h>

#include <algorithm>
#include <list>

#include "dbserver/backup/backup.h"
#include "dbserver/backup/backup_run.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"

namespace dbserver {
namespace {

// The places in `sqlerrd`.
enum Number : size_t {
  // Names that share a place belong to the answers of different operations. Place 2 holds the page
  // size after a start, the page count after a file is opened and the first page after a block
  // read.
  kLivePageCount = 1,
  kPageSize = 2,
  kPageCount = 2,
  kFirstPage = 2,
  kModificationTime = 3,
  kFileNumber = 3,
  kGeneration = 3,
};

// Bounds the memory that a client can make the server take.
constexpr uint32_t kMaxBlockSize = uint32_t{4} << 20;

Status NotStarted(std::string_view what) {
  return Fail(Code::kBackupNotStarted, "The connection has not started ", what, '.');
}

// Copies the position as it lies in memory, so the client receives it in the byte order of the
// server's machine.
Value BytesOf(a_redo_pos position) {
  return Value::Binary({reinterpret_cast<const char*>(&position), sizeof position});
}

// What a connection keeps from one operation to the next.
struct BackupState {
  struct UnreadFile {
    int32_t number;
    // The page at which the next ReadBlock goes on. Reads by page number do not move it.
    uint32_t next_page = 0;
  };

  // Set by Start and dropped by BACKUP_OP_END. The list below may outlast it, but ReadBlock asks
  // for the run first and Start empties the list.
  std::optional<BackupRun> run;
  std::list<UnreadFile> unread;  // in the order of opening
  uint32_t pages_per_block = 1;

  std::optional<LogReader> live;
  a_redo_pos live_delivered = 0;  // the log's end, as the last unfilled page showed it

  // Apart from `live`, so that one connection can follow the log and scan it at the same time.
  std::optional<LogReader> scan;
};

// Serves one request.
class Operation {
 public:
  // An Operation lasts for one request and keeps a reference to it. Whatever the next request
  // needs has to go into state_, which belongs to the session.
  Operation(Session& session, const BackupRequest& request, PageRoom room)
      : session_(session),
        store_(session.transaction().store()),
        state_(session.State<BackupState>()),
        request_(request),
        room_(room) {}

  // A failure discards the partly filled answer. Outcomes that the client should get along with
  // data, such as kNotFound for a page past the end, are therefore set as the answer's code and
  // not returned as a failure.
  Result<BackupAnswer> Serve() {
    TRY(Dispatch());
    return std::move(answer_);
  }

 private:
  Status Dispatch();
  Status Start();
  Status OpenFile();
  Status CloseFile();
  Status ReadPage(bool may_rename);
  Status ReadBlock();
  Status StartLive();
  Status ReadLivePage();
  Status StartScan();
  Status ReadScanPage(bool may_rename);
  Status SetBookmark(Bookmark which);

  Result<BackupRun*> Run();
  Status Begin(std::optional<LogReader>& reader);
  Result<uint32_t> PagesThatFit() const;
  Status SendLogPage(const LogFile& log, const LogPosition& end);
  Status SendPagesAhead(const LogFile& log, const LogPosition& end);
  void Send(std::string pages) {
    answer_.values.push_back(Value::Bytes(std::move(pages), Domain::kLongBinary));
  }

  Session& session_;
  Store& store_;
  BackupState& state_;
  const BackupRequest& request_;
  PageRoom room_;
  BackupAnswer answer_;
};

Status Operation::Dispatch() {
  switch (request_.operation) {
    case BACKUP_OP_START:
    case BACKUP_OP_PARALLEL_START:
      return Start();
    case BACKUP_OP_OPEN_FILE:
      return OpenFile();
    case BACKUP_OP_READ_PAGE:
    case BACKUP_OP_READ_RENAME_LOG:
      return ReadPage(request_.operation == BACKUP_OP_READ_RENAME_LOG);
    case BACKUP_OP_PARALLEL_READ:
      return ReadBlock();
    case BACKUP_OP_CLOSE_FILE:
      return CloseFile();
    case BACKUP_OP_CHECKPOINT_LOG:
      return Run().status();  // an image needs no recovery, so there is no checkpoint log to treat
    // The three end operations succeed even if nothing was started, since resetting an empty
    // optional does nothing.
    case BACKUP_OP_END:
      state_.run.reset();
      return {};
    case BACKUP_OP_LIVE_START:
      return StartLive();
    case BACKUP_OP_LIVE_READ:
      return ReadLivePage();
    case BACKUP_OP_LIVE_END:
      state_.live.reset();
      return {};
    case BACKUP_OP_SCAN_START:
      return StartScan();
    case BACKUP_OP_SCAN_READ:
    case BACKUP_OP_SCAN_READ_RENAME:
      return ReadScanPage(request_.operation == BACKUP_OP_SCAN_READ_RENAME);
    case BACKUP_OP_SCAN_END:
      state_.scan.reset();
      return {};
    case BACKUP_OP_SET_LTM_TRUNC:
      return SetBookmark(Bookmark::kTransfer);
    case BACKUP_OP_SET_REMOTE_TRUNC:
      return SetBookmark(Bookmark::kReplication);
    case BACKUP_OP_SET_SYNC_TRUNC:
      return SetBookmark(Bookmark::kSynchronization);
    case BACKUP_OP_SET_LTM_SENT:
      return SetBookmark(Bookmark::kTransferSent);
    default:
      return Fail(Code::kNotImplemented, "There is no backup operation ", request_.operation, '.');
  }
}

// The pointer leads into the session's state and holds until the next Start or BACKUP_OP_END,
// which destroy the run.
Result<BackupRun*> Operation::Run() {
  if (state_.run) return &*state_.run;
  return NotStarted("a backup");
}

Result<uint32_t> Operation::PagesThatFit() const {
  if (request_.room >= store_.page_size()) {
    // With pages of 4096 bytes, room for 10000 bytes gives 2 pages, and room for 8 MiB is cut to 4
    // MiB and gives 1024.
    return std::min(request_.room, kMaxBlockSize) / store_.page_size();
  }
  return Fail(Code::kBadHostVariable, "The descriptor has no room for a page.");
}

// A start uses the request's fields in its own way: a `file` other than 0 asks for the log to be
// renamed, and `page` is the number of pages in a block. The read-only test comes before anything
// is replaced, so a refused start leaves an earlier run as it was.
Status Operation::Start() {
  const bool renames_log = request_.file != 0;
  if (renames_log && session_.transaction().data().read_only()) {
    return Fail(Code::kReadOnly, "The log of a read-only database cannot be renamed.");
  }
  state_.run.emplace(session_, renames_log);
  state_.unread.clear();
  state_.pages_per_block = std::max<uint32_t>(request_.page, 1);
  answer_.numbers[kPageSize] = static_cast<int32_t>(store_.page_size());
  return {};
}

Status Operation::OpenFile() {
  // Closing first makes a file that is opened again start over at page 0 and keeps it from being
  // listed twice. CloseFile also fails if no backup has started, which is why `state_.run` is used
  // below without a test.
  TRY(CloseFile());
  const std::optional<BackupRun::File> file = TRY(state_.run->Open(request_.file));
  if (!file) {
    // A number without a file is an answer, not a failure, and it does not enter the list that
    // ReadBlock works through.
    answer_.code = Code::kNotFound;
    return {};
  }
  state_.unread.push_back({request_.file});
  answer_.file_name = file->path;
  if (file->path.size() > SQL_MAX_MESSAGE_LENGTH) answer_.code = Code::kTruncated;
  answer_.numbers[kPageCount] = static_cast<int32_t>(file->page_count);
  answer_.numbers[kModificationTime] = static_cast<int32_t>(file->modified);
  return {};
}

Status Operation::CloseFile() {
  TRY(Run())->Close(request_.file);
  // Without this ReadBlock would go on to read a file that the client has closed.
  state_.unread.remove_if([&](const auto& file) { return file.number == request_.file; });
  return {};
}

Status Operation::ReadPage(bool may_rename) {
  BackupRun& run = *TRY(Run());
  // Only the test for room matters here. The count is dropped because this operation reads a
  // single page.
  TRY(PagesThatFit());
  BackupRun::Block block = TRY(run.Read(request_.file, request_.page, 1, may_rename));
  if (block.is_last && request_.file == BACKUP_FILE_LOG) {
    answer_.marked = true;
    answer_.file_name = BaseNameOf(run.renamed_log());
  }
  // An empty value is still sent with the code, so the answer has one value either way.
  if (block.pages.empty()) answer_.code = Code::kNotFound;
  Send(std::move(block.pages));
  return {};
}

// Takes neither file nor page from the request: each call goes on where the last one stopped,
// through the files in the order of opening. When none is left, it sends an empty block that is
// marked as the last.
Status Operation::ReadBlock() {
  BackupRun& run = *TRY(Run());
  const uint32_t pages = std::min(TRY(PagesThatFit()), state_.pages_per_block);
  BackupRun::Block block;
  if (!state_.unread.empty()) {
    BackupState::UnreadFile& file = state_.unread.front();
    // If this fails, for instance because transactions are still open, next_page has not moved and
    // the client's next call asks for the same pages.
    block = TRY(run.Read(file.number, file.next_page, pages, /*may_rename=*/true));
    // Must be stored before next_page moves on. With blocks of 32 pages, the second call reports
    // page 32 and leaves 64 for the third.
    answer_.numbers[kFirstPage] = static_cast<int32_t>(file.next_page);
    answer_.numbers[kFileNumber] = file.number;
    file.next_page += pages;
    // This destroys what `file` refers to, so `file` must not be used after it.
    if (block.is_last) state_.unread.pop_front();
  }
  answer_.marked = state_.unread.empty();
  if (answer_.marked) answer_.file_name = BaseNameOf(run.renamed_log());
  Send(std::move(block.pages));
  return {};
}

// Without a log it fails before it touches `reader`, so an earlier reading stays usable. The
// reader shares ownership of the file and so keeps it after the store has moved on to another log.
Status Operation::Begin(std::optional<LogReader>& reader) {
  std::shared_ptr<const LogFile> log = store_.log();
  if (!log) return Fail(Code::kBackupFailed, "The database has no transaction log.");
  reader.emplace(session_.transaction(), std::move(log));
  answer_.numbers[kPageSize] = static_cast<int32_t>(store_.page_size());
  return {};
}

// The caller passes one `end` for both the test and the read, because the log may grow between two
// questions about its position.
Status Operation::SendLogPage(const LogFile& log, const LogPosition& end) {
  TRY(PagesThatFit());
  if (request_.page > log.PageOf(end)) {
    answer_.code = Code::kNotFound;
    Send({});
    return {};
  }
  std::string page(store_.page_size(), '\0');
  TRY(log.Read(request_.page, MutableByteView(reinterpret_cast<uint8_t*>(page.data()), page.size()),
               end));
  Send(std::move(page));
  return {};
}

Status Operation::StartLive() {
  TRY(Begin(state_.live));
  // A position left from an earlier live backup could otherwise pass for something this one has
  // delivered.
  state_.live_delivered = 0;
  answer_.numbers[kLivePageCount] = static_cast<int32_t>(state_.live->page_count());
  return {};
}

// A log that has been renamed is delivered to its end before the client hears of that.
Status Operation::ReadLivePage() {
  if (!state_.live) return NotStarted("a live backup");
  const LogFile& log = state_.live->file();
  // Only a read of the last page or beyond waits for news. Of 10 pages, page 8 is sent at once and
  // page 9 waits. The sum is made in 64 bits so that the largest page number does not wrap to 0.
  if (uint64_t{request_.page} + 1 >= state_.live->page_count()) {
    log.AwaitChange(state_.live_delivered, kRetryPause);
  }
  // The check has to come before the position is taken. The other way round, entries written just
  // before a rename could be missing from `end`, and the client would hear of the rename without
  // having received them.
  Status current = state_.live->CheckCurrent();
  const LogPosition end = log.position();
  if (request_.page == log.PageOf(end)) {
    // Stores the new end and compares the old one with it. If 5000 was delivered and the renamed
    // log ends at 5200, this call still sends the page. The next call finds 5200 again and returns
    // the failure.
    if (std::exchange(state_.live_delivered, end.end) == end.end && !current.ok()) return current;
    answer_.code = Code::kPageStillGrowing;
  }
  return SendLogPage(log, end);
}

Status Operation::StartScan() {
  TRY(Begin(state_.scan));
  // One header serves the generation and all the bookmarks below, which go out in a fixed order
  // after the log's position. The client can tell them apart only by that order.
  const Header header = store_.header();
  answer_.numbers[kGeneration] = header.fields().generation;
  answer_.values.push_back(BytesOf(state_.scan->end().begin));
  for (const Bookmark which : {Bookmark::kTransfer, Bookmark::kReplication,
                               Bookmark::kSynchronization, Bookmark::kTransferSent}) {
    answer_.values.push_back(BytesOf(header.bookmark(which)));
  }
  return {};
}

Status Operation::ReadScanPage(bool may_rename) {
  if (!state_.scan) return NotStarted("a scan of the log");
  LogReader& reader = *state_.scan;
  // Unlike a live backup, a scan stops as soon as another connection has renamed the log, even if
  // pages are left.
  TRY(reader.CheckCurrent());
  // Only a request for the last page or beyond sets off the rename. While transactions are open
  // this fails before a page is sent, and the client has to ask for the same page again.
  if (may_rename && uint64_t{request_.page} + 1 >= reader.page_count()) TRY(reader.Rename());
  // Taken after the rename, and used for the mark, the page and the pages ahead, so that these
  // agree with each other.
  const LogPosition end = reader.end();
  if (reader.has_renamed() && request_.page >= reader.file().PageOf(end)) {
    answer_.marked = true;
    answer_.file_name = BaseNameOf(reader.file().renamed_to());
  }
  TRY(SendLogPage(reader.file(), end));
  return SendPagesAhead(reader.file(), end);
}

// Only whole pages, which a later read of this connection would get in the same form: a read of
// one of them renames nothing, since that happens on the last page, and is not marked. Pages that
// cannot be read are left to the read of each, which fails as it would have. They are read
// straight into the caller's memory, which is why this is worth its while.
Status Operation::SendPagesAhead(const LogFile& log, const LogPosition& end) {
  if (request_.ahead == 0 || answer_.code != Code::kOk || answer_.marked) return {};
  const uint32_t first = request_.page + 1;
  const uint32_t whole_end = log.PageOf(end);  // the last page is still being written
  if (first >= whole_end) return {};
  const size_t size = store_.page_size();
  // For pages of 4096 bytes this is 1024 - 1 = 1023.
  const uint32_t fit = kMaxBlockSize / size - 1;  // beside the page that was asked for
  // If page 4 was asked for and page 9 is the last, `first` is 5 and at most the 4 pages from 5 to
  // 8 are sent.
  const uint32_t count = std::min({request_.ahead, fit, whole_end - first});
  const admintool::MutableByteView pages = room_(size_t{count} * size);
  if (!log.Read(first, pages, end).ok()) return {};
  answer_.ahead = pages;
  answer_.page_size = static_cast<uint32_t>(size);
  return {};
}

Status Operation::SetBookmark(Bookmark which) {
  constexpr int kHalfBits = 32;
  // The two halves of the position arrive in `file` and `page`: 1 and 5 give 4294967301. The cast
  // to unsigned comes first so that a negative `file` does not spread its sign over the upper
  // bits.
  const a_redo_pos position =
      a_redo_pos{static_cast<uint32_t>(request_.file)} << kHalfBits | request_.page;
  return store_.ChangeHeader([&](Header& header) { header.set_bookmark(which, position); });
}

}  // namespace

Status AuthorizeBackup(Session& session, UserId user) {
  TRY(session.catalog().RequireDba(user, "read the database's files"));
  if (!session.transaction().store().path().empty()) return {};
  return Fail(Code::kBackupFailed, "The utility database has no files.");
}

// The user's authority is checked for every request, not just for the start of a backup.
Result<BackupAnswer> ServeBackup(Connection& connection, const BackupRequest& request,
                                 PageRoom room) {
  Session& session = connection.session().session();
  TRY(session.Refresh());
  TRY(AuthorizeBackup(session, session.user().id));
  return Operation(session, request, room).Serve();
}

Status DeleteOldLog(Connection& connection, const std::string& path) {
  Session& session = connection.session().session();
  TRY(session.Refresh());
  TRY(AuthorizeBackup(session, session.user().id));
  return connection.database().store().DeleteRenamedLog(path);
}

}  // namespace dbserver
