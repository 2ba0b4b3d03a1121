// BACKUP DATABASE: the server writes the copies itself.

#include <sqldef.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/files/posix_io.h"
#include "dbserver/backup/backup.h"
#include "dbserver/backup/backup_run.h"
#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/server/connections/connection.h"
#include "dbserver/sql/parser.h"
#include "dbserver/store/log/log_directory.h"

namespace dbserver {
namespace {

constexpr uint32_t kBlockSize = uint32_t{1} << 20;
constexpr char kProgressOption[] = "progress_messages";

// The defaults describe a full backup: copies of the database files and the log, which may replace
// earlier copies, while the log keeps its name.
struct BackupClauses {
  std::string directory;  // empty for no copies
  bool database_files = true;
  bool log = true;
  bool rename = false;
  bool truncate = false;
  bool match = false;  // the log's copy gets the old log's new name
  bool replace = true;
  bool wait_before_start = false;
  bool wait_after_end = false;
};

// The server keeps no history of backups, has one writer, and makes images that need no recovery.
bool SkipIneffectiveClause(Parser& parser) {
  // A clause that is recognized here is read to its end and then dropped. The result false means
  // that no clause follows, which ends the loop in ParseBackup.
  if (parser.Accept("with checkpoint log")) {
    if (!parser.Accept("copy") && !parser.Accept("no copy") && !parser.Accept("recover")) {
      parser.Expect("auto");
    }
  } else if (parser.Accept("with comment")) {
    parser.String();
  } else if (parser.Accept("auto tune writers") || parser.Accept("history")) {
    parser.Switch();
  } else {
    return false;
  }
  return true;
}

// Reads one clause, in whatever order they come. Contradictions are not noticed here: "dbfile
// only" with "transaction log only" clears both flags, and ParseBackup rejects that once all
// clauses are read.
bool ParseClause(Parser& parser, BackupClauses& clauses) {
  if (parser.Accept("dbfile only")) {
    clauses.log = false;
  } else if (parser.Accept("transaction log only")) {
    clauses.database_files = false;
  } else if (parser.Accept("transaction log rename")) {
    clauses.rename = true;
    clauses.match = parser.Accept("match");
  } else if (parser.Accept("transaction log truncate")) {
    clauses.truncate = true;
  } else if (parser.Accept("on existing error")) {
    clauses.replace = false;
  } else if (parser.Accept("wait before start")) {
    clauses.wait_before_start = true;
  } else if (parser.Accept("wait after end")) {
    clauses.wait_after_end = true;
  } else {
    return SkipIneffectiveClause(parser);
  }
  return true;
}

// Repeats work that is held up by open transactions.
template <typename Work>
auto Patiently(Work work) {
  // There is no limit on the number of attempts. Any other outcome, success or failure, goes back
  // to the caller. `work` is called anew each time, so it must not move its own position before it
  // succeeds.
  for (;;) {
    auto result = work();
    if (result.status().code() != Code::kOpenTransactions) return result;
  }
}

// No copy takes the place of an earlier one before all are written, and the old log is deleted
// only when they are on disk.
class ServerBackup {
 public:
  // The run is set to rename the log for truncation as well, because truncating means renaming the
  // old log and then deleting it. `clauses` is kept by reference and must outlive this object.
  ServerBackup(Connection& connection, const BackupClauses& clauses)
      : connection_(connection),
        session_(connection.session().session()),
        store_(connection.database().store()),
        clauses_(clauses),
        directory_(connection.FilePath(clauses.directory) + '/'),
        run_(session_, clauses.rename || clauses.truncate) {}

  Status Run() {
    if (run_.renames_log() && !store_.log()) {
      return Fail(Code::kBackupFailed, "The database has no transaction log.");
    }
    if (clauses_.wait_before_start) TRY(AwaitOpenTransactions());
    if (!clauses_.directory.empty()) TRY(WriteCopies());
    // The name is still empty if no copy of the log was written, because there is no directory or
    // only the database files were wanted.
    if (run_.renames_log() && run_.renamed_log().empty()) TRY(RenameWithoutCopy());
    return clauses_.truncate ? DeleteOldLog() : Status();
  }

 private:
  struct Copy {
    int32_t number;
    BackupRun::File source;
    std::string path;
    PendingFile file;
  };

  Status AwaitOpenTransactions() {
    // Built once, outside the repeated work. Building it anew for each attempt would add
    // transactions that began later, and the wait might never end.
    OpenTransactions open(session_.transaction());
    return Patiently([&] { return open.AwaitEnd(); });
  }

  Status WriteCopies() {
    // A directory that exists already is fine.
    if (admintool::_posix_mkdir(directory_, ACCESSPERMS) != 0 && errno != EEXIST) {
      return FileFailure("create", directory_);
    }
    for (int32_t number = 0; clauses_.database_files && number < admintool::kLogFile; ++number) {
      TRY(PrepareCopy(number));
    }
    // The copies are written in the order of preparation, so the log is read, and renamed if that
    // was asked for, after the database files.
    if (clauses_.log) TRY(PrepareCopy(BACKUP_FILE_LOG));

    // The loops must stay separate. If the third file cannot be written, none has been installed
    // yet and the earlier backup is still whole.
    for (Copy& copy : copies_) TRY(Write(copy));
    for (Copy& copy : copies_) TRY(Install(copy));
    // A new name lasts only once its directory is on disk. The parent is synced too, because this
    // directory may itself be new. Both must be done before Run deletes the old log.
    TRY(SyncDirectoryOf(directory_));
    return SyncDirectoryOf(directory_ + "../");
  }

  Status PrepareCopy(int32_t number) {
    const std::optional<BackupRun::File> source = TRY(run_.Open(number));
    if (!source) return {};
    const bool matches = number == BACKUP_FILE_LOG && clauses_.match;
    // With "match" this is the name that the old log would get now. It is provisional, and Install
    // puts the final one in its place.
    const std::string name =
        matches ? TRY(FindDatedNames(store_.file().log_paths())).log : source->path;
    const std::string path = directory_ + BaseNameOf(name);
    // A copy with a matching name never replaces a file, whatever the clauses say, since that file
    // may be the copy of an older log.
    TRY(CheckTarget(*source, path, clauses_.replace && !matches));
    auto pending = TRY(PendingFile::Create(path));
    copies_.push_back({number, *source, path, std::move(pending)});
    return {};
  }

  Status CheckTarget(const BackupRun::File& source, const std::string& path, bool replace) const {
    const auto refuse = [&](std::string_view reason) {
      return Fail(Code::kBackupFailed, "The backup cannot write '", path, "': ", reason, '.');
    };
    const LogPaths& logs = store_.file().log_paths();
    for (const std::string& live : {store_.path(), logs.log, logs.mirror, source.path}) {
      if (IsSameFile(path, live)) return refuse("that is a file of the running database");
    }
    // Refused even if the copy would have another name than its original.
    if (IsSameFile(directory_, DirectoryOf(source.path))) return refuse("its original is there");
    // Copies keep only the last part of the path, so files called data.db from two directories
    // would end up as one.
    for (const Copy& other : copies_) {
      if (other.path == path) return refuse("two of the database's files have that name");
    }
    return replace || !FileExists(path) ? Status() : refuse("the file exists");
  }

  Status Write(Copy& copy) {
    if (copy.number == BACKUP_FILE_LOG && clauses_.wait_after_end) TRY(AwaitOpenTransactions());
    // For pages of 4096 bytes this is 256.
    const uint32_t block_pages = kBlockSize / store_.page_size();
    uint64_t size = 0;
    for (bool done = false; !done;) {
      TRY(session_.transaction().CheckInterrupt());
      const BackupRun::Block block = TRY(Patiently([&] {
        // `size` counts the bytes written and also tells the next page: after one block of 256
        // pages of 4096 bytes it is 1048576, which gives page 256. It grows only after the write,
        // so a repeated read asks for the same pages.
        return run_.Read(copy.number, size / store_.page_size(), block_pages, /*may_rename=*/true);
      }));
      TRY(copy.file.file().Write(size, admintool::AsBytes(block.pages)));
      size += block.pages.size();
      done = block.is_last;
    }
    if (copy.number != BACKUP_FILE_LOG) run_.Close(copy.number);
    Report(Concat("Copied ", size / store_.page_size(), " pages of '", copy.source.path, "'."));
    // The contents must be on disk before Install gives the copy its name.
    return copy.file.file().Sync();
  }

  // While the copy was written, the name that the old log was going to get may have changed.
  Status Install(Copy& copy) {
    if (copy.number != BACKUP_FILE_LOG || !clauses_.match) return copy.file.Install();
    const std::string path = directory_ + BaseNameOf(run_.renamed_log());
    // Tested before anything is moved, so that a copy already there is not overwritten by the
    // rename below.
    if (FileExists(path)) return Fail(Code::kBackupFailed, "The file '", path, "' exists.");
    TRY(copy.file.Install());
    return RenameFile(copy.path, path);
  }

  Status RenameWithoutCopy() {
    // Run has already refused a database without a log, so the result needs no look.
    TRY(run_.Open(BACKUP_FILE_LOG));
    // The largest page number stands for the end of the log, where the rename takes place. The
    // pages that come back are dropped and only the status counts.
    return Patiently(
        [&] { return run_.Read(BACKUP_FILE_LOG, UINT32_MAX, 1, /*may_rename=*/true).status(); });
  }

  Status DeleteOldLog() {
    const std::string log = run_.renamed_log();
    // The mirror's name is worked out from the log's new name. It is empty if there is no mirror
    // to delete.
    const std::string mirror = MirrorOfRenamed(store_.file().log_paths(), log);
    TRY(store_.DeleteRenamedLog(log));
    return mirror.empty() ? Status() : store_.DeleteRenamedLog(mirror);
  }

  void Report(const std::string& line) {
    if (!SameName(session_.options().Get(kProgressOption).value_or("off"), "off")) {
      session_.Message(connection_.FileNameAsText(line));
    }
  }

  Connection& connection_;
  Session& session_;
  Store& store_;
  const BackupClauses& clauses_;
  const std::string directory_;
  BackupRun run_;
  std::vector<Copy> copies_;
};

StatementPtr ParseBackup(Parser& parser) {
  BackupClauses clauses;
  parser.Expect("directory");
  clauses.directory = parser.String();
  while (ParseClause(parser, clauses)) {
  }
  // An empty directory is allowed if something happens to the log: with "transaction log truncate"
  // the log is renamed and deleted without a copy.
  const bool does_nothing = clauses.directory.empty() && !clauses.rename && !clauses.truncate;
  if ((clauses.rename && clauses.truncate) || (!clauses.log && !clauses.database_files) ||
      does_nothing || clauses.directory.find('\0') != std::string::npos) {
    parser.Reject(Fail(Code::kSyntax, "The clauses of BACKUP DATABASE do not make a backup."));
  }
  // The clauses are captured by value because the statement runs after this function has returned.
  // Authority is checked at each run, not at parsing.
  return MakeStatement([clauses](Frame& frame) -> Status {
    TRY(AuthorizeBackup(frame.session, frame.user));
    // Ends the session's own transaction. The waiting for open transactions covers only those of
    // other connections.
    TRY(frame.session.Commit());
    return ServerBackup(*TRY(Connection::Of(frame.session)), clauses).Run();
  });
}

}  // namespace

void RegisterBackup(Registry& registry) {
  registry.AddOption({kProgressOption, "Off"});
  registry.AddStatement("backup database", ParseBackup);
}

}  // namespace dbserver
