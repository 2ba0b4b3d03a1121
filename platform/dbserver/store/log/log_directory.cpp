/*
 * Opens, creates and renames the log and its mirror. Opening checks each copy's header and last
 * page against the position that the database gives, settles what lies beyond it, and hands the
 * locked files to a LogFile. A new log is written in full under hidden names before it gets its
 * real ones, and renaming does that before it moves the old log away. Functions that change names
 * keep to an order in which a crash or failure between two steps leaves a state that OpenLog takes
 * up or refuses.
 */
#include "dbserver/store/log/log_directory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "locale/datetime/clock.h"

namespace dbserver {
namespace {

using admintool::kLogFile;
using admintool::kPageHeadSize;

constexpr std::string_view kLogExtension = ".log";
constexpr std::string_view kMirrorExtension = ".mlg";
constexpr size_t kDateLength = 6;
// Six digits of the date and the two letters that FindDatedNames adds.
constexpr size_t kDatedStemLength = kDateLength + 2;

// The log, then its mirror if there is one.
std::vector<std::string> Listed(const LogPaths& paths) {
  if (paths.mirror.empty()) return {paths.log};
  return {paths.log, paths.mirror};
}

// Page 0 is the header, so the first record goes behind the page head of page 1. That makes PageOf
// give 1 and leaves the last page without records, for which ReadTail needs no page on disk.
LogPosition EmptyLog(const PageCodec& codec, a_redo_pos begin) {
  return {begin, begin + codec.page_size() + kPageHeadSize, 0, TailChecksum({})};
}

Status Mismatch(const DiskFile& log, std::string_view reason) {
  return Fail(Code::kIoError, "The log '", log.path(), "' ", reason, '.');
}

// The database's id ties a log to it, whatever the file is called. A log with another id is
// refused here, before its positions are compared with the database's.
Result<Header> ReadLogHeader(const DatabaseFile& database, const DiskFile& log) {
  PageBuffer page(database.codec().page_size());
  TRY(database.codec().ReadStored(log, {0, kLogFile}, page));
  Header header(std::move(page));
  if (header.database_id() == database.header().database_id()) return header;
  return Mismatch(log, "belongs to another database");
}

// One copy of the log, found to hold all that the database has committed.
struct MatchingCopy {
  DiskFile disk;
  Header header;
  LogPosition position;
  std::string tail;
  // Set if there are further pages, further bytes on the last page, or a last page that does not
  // decode.
  bool has_excess = false;
};

// A crash may have torn the last page while more was added to it. Both versions of each of its
// sectors have the same committed bytes, so the checksum of those settles it.
Status ReadTail(const PageCodec& codec, MatchingCopy& copy) {
  // Positions count every byte of the file, page heads included, from `begin` at byte 0. With
  // pages of 4096 bytes, a length of 10000 is byte 1808 of page 2.
  const uint64_t length = copy.position.end - copy.position.begin;
  const uint32_t page_no = length / codec.page_size();
  const size_t offset = length % codec.page_size();
  // Page 0 holds no records, and a position lies within the body of a page. One just behind a full
  // body is refused too, which LogFile::Sync never gives.
  if (page_no == 0 || offset < kPageHeadSize || offset >= kPageHeadSize + codec.body_size()) {
    return Mismatch(copy.disk, "cannot end where the database says");
  }
  const uint64_t size = TRY(copy.disk.Size());
  // The last page counts only if it has records. An empty log of 4096-byte pages thus needs 4096
  // bytes, its header alone, and one with a single record needs 8192.
  const uint64_t needed = (uint64_t{page_no} + (offset > kPageHeadSize)) * codec.page_size();
  if (size < needed) return Mismatch(copy.disk, "ends before the database's position");
  copy.has_excess = size > needed;
  if (offset == kPageHeadSize) return {};

  PageBuffer page(codec.page_size());
  TRY(copy.disk.Read(needed - page.size(), page));
  // A failure is only noted for now, as the committed bytes may be whole even if the page is not.
  Status intact = codec.Decode(page, {page_no, kLogFile}, copy.disk.path());
  const size_t filled = admintool::PageHead(page)._avail2;
  if (intact.ok() && filled < offset) {
    return Mismatch(copy.disk, "ends before the database's position");
  }
  // A damaged page counts as excess even if its committed bytes prove good, so that it is written
  // anew.
  copy.has_excess |= !intact.ok() || filled > offset;
  copy.tail = admintool::AsText(ByteView(page).subspan(kPageHeadSize, offset - kPageHeadSize));

  // The checksum from the database is kept aside, and that of the bytes found takes its place.
  // OpenLog can then compare the positions of the two copies and so their last pages too.
  const std::optional<uint32_t> expected = copy.position.tail_checksum;
  copy.position.tail_checksum = TailChecksum(copy.tail);
  if (expected == copy.position.tail_checksum) return {};
  // With no checksum to go by, the page's own state decides. With one that differs, a damaged page
  // is reported as damage, and a sound page as a log with other contents.
  if (!expected || !intact.ok()) return intact;
  return Mismatch(copy.disk, "holds other transactions than the database");
}

// A log in another directory may well be that of the database from which this one was copied.
// The name may lead there through ".." or a link; the database's own path has neither.
bool IsOwnedBy(const DatabaseFile& database, const std::string& path) {
  // A path that cannot be resolved counts as not owned. Directories below the database's own count
  // as owned.
  std::error_code error;
  const std::string resolved = std::filesystem::canonical(path, error);
  return !error && resolved.starts_with(DirectoryOf(database.disk().path()));
}

Result<DiskFile> OpenLocked(const std::string& path, Excess excess) {
  DiskFile disk = TRY(DiskFile::Open(
      path, excess == Excess::kIgnore ? DiskFile::Mode::kRead : DiskFile::Mode::kWrite));
  // The lock is taken before anything is read, so what the checks find is found under it.
  TRY(disk.Lock());
  return disk;
}

// `position` is a copy that may be changed here, so the caller must go on with the position in the
// result. The header decides which log this is, then ReadTail whether it reaches the position, and
// last `excess` whether it may go beyond.
Result<MatchingCopy> OpenCopy(const DatabaseFile& database, const std::string& path,
                              LogPosition position, Excess excess) {
  DiskFile disk = TRY(OpenLocked(path, excess));
  Header header = TRY(ReadLogHeader(database, disk));
  const a_redo_pos begin = header.fields().redo_begin;
  // RenameLog begins the new log where the old one ends. If the database still has the old
  // position, say 1000 to 9000, and this file begins at 9000, it is taken as an empty log from
  // there.
  if (begin == position.end) {
    position = EmptyLog(database.codec(), begin);  // the successor of the log that we knew
  } else if (begin != position.begin) {
    return Mismatch(
        disk, begin < position.begin ? "is older than the database" : "is newer than the database");
  }
  MatchingCopy copy{std::move(disk), std::move(header), position};
  TRY(ReadTail(database.codec(), copy));

  // Setting aside is for the database's own logs. Elsewhere it is refused like kRefuse, while kCut
  // and kIgnore accept the excess in any directory.
  const bool ours = IsOwnedBy(database, path);
  if (copy.has_excess && (excess == Excess::kRefuse || (excess == Excess::kSetAside && !ours))) {
    return Mismatch(copy.disk, "is damaged or goes on beyond the database's position");
  }
  return copy;
}

std::string NameToSetAside(const std::string& path) {
  // Counts up until a name is free, so an earlier copy is never overwritten.
  for (unsigned number = 1;; ++number) {
    std::string name = HiddenName(path, Concat('.', number));
    if (!FileExists(name)) return name;
  }
}

// A backup replaces the database and its log but never the mirror, which is then left over from
// whatever ran there before. It may be the only record of later transactions.
Result<bool> HasLeftoverMirror(const DatabaseFile& database, const LogPosition& position,
                               Excess excess) {
  const LogPaths& paths = database.log_paths();
  // Without all of these the mirror gets no special treatment, and a difference from the log is an
  // error in OpenLog.
  if (!database.header().is_backup_copy() || !FileExists(paths.log) || !FileExists(paths.mirror) ||
      !IsOwnedBy(database, paths.mirror)) {
    return false;
  }
  // The log has to fit the database first, as the mirror is judged by it. If it does not, that
  // error is returned and the mirror stays where it is.
  const MatchingCopy log = TRY(OpenCopy(database, paths.log, position, excess));
  // A mirror of a different database is an error, not a leftover. This handle is a temporary and
  // gone before the next statement opens and locks the file again.
  TRY(ReadLogHeader(database, TRY(OpenLocked(paths.mirror, excess))));
  // A failure here is an answer and not an error: a mirror that does not fit is a leftover.
  const Result<MatchingCopy> mirror = OpenCopy(database, paths.mirror, position, excess);
  return !mirror.ok() || mirror->position != log.position || mirror->has_excess;
}

Status RestoreMissingCopy(const DatabaseFile& database, const LogPosition& position,
                          Excess excess) {
  const auto& [log, mirror] = database.log_paths();
  const bool has_log = FileExists(log);
  // Nothing is done if there is no mirror, if both files exist or if neither does.
  if (mirror.empty() || has_log == FileExists(mirror)) return {};
  // The file that is there must pass all checks before it is copied, so a wrong one is not
  // doubled.
  const MatchingCopy present = TRY(OpenCopy(database, has_log ? log : mirror, position, excess));
  return CopyFile(present.disk, has_log ? mirror : log);
}

// The files of a new log, still under their hidden names.
struct NewLog {
  LogPosition position;
  Header header;
  // Both lists have the order of Listed, so `files[i]` and `copies[i]` are the same file. Install
  // relies on it.
  std::vector<PendingFile> files;
  std::vector<DiskFile> copies;
};

// Touches no file under its real name, so a failure here leaves the current log as it was.
Result<NewLog> PrepareLog(const DatabaseFile& database, a_redo_pos begin) {
  const LogPosition position = EmptyLog(database.codec(), begin);
  NewLog log{position, database.header().ForLog(position)};
  const PageBuffer page = TRY(log.header.Encode(database.codec()));
  for (const std::string& path : Listed(database.log_paths())) {
    const DiskFile& file = log.files.emplace_back(TRY(PendingFile::Create(path))).file();
    TRY(file.Write(0, page));
    // The second handle bears the final path and is the one that the LogFile keeps. It is locked
    // while the file is still hidden, before others can find it under its name.
    TRY(log.copies.emplace_back(TRY(file.OpenAgainAs(path))).Lock());
  }
  return log;
}

// On failure, none of the files has its name.
Result<std::shared_ptr<LogFile>> Install(const DatabaseFile& database, NewLog& log) {
  for (size_t i = 0; i < log.files.size(); ++i) {
    Status status = log.files[i].Install();
    // A file that has its name but whose directory could not be synced must go too. If that
    // happens to the second, `installed` is 2 and both are removed; if its Install fails, it is 1
    // and only the first is.
    const size_t installed = i + status.ok();
    if (status.ok()) status = SyncDirectoryOf(log.copies[i].path());
    if (status.ok()) continue;
    for (size_t undone = installed; undone-- > 0;) (void)RemoveFile(log.copies[undone].path());
    return status;
  }
  return std::make_shared<LogFile>(database.codec(), std::move(log.copies), log.header,
                                   log.position, "", /*untidy=*/false);
}

std::string TodayAsName() {
  constexpr int kYearsPerCentury = 100;
  const admintool::datetime now = admintool::timenow();
  // Has room for three numbers of three digits. Months count from 0, so year 2025, month 2, day 7
  // gives "250307".
  std::array<char, sizeof "255255255"> text{};
  (void)std::snprintf(text.data(), text.size(), "%02d%02d%02d", now.year % kYearsPerCentury,
                      now.month + 1, now.day);
  return text.data();
}

// The two characters between date and extension may be anything. Directories are compared as
// files, so another spelling of the path does no harm, and the sibling itself is never a renamed
// log even if its name looks like one.
bool HasDatedName(const std::string& path, const std::string& sibling, std::string_view extension) {
  const std::string name = BaseNameOf(path);
  const auto is_digit = [](unsigned char c) { return std::isdigit(c) != 0; };
  return !sibling.empty() && name.size() == kDatedStemLength + extension.size() &&
         name.ends_with(extension) && std::ranges::all_of(name.substr(0, kDateLength), is_digit) &&
         IsSameFile(DirectoryOf(path), DirectoryOf(sibling)) && !IsSameFile(path, sibling);
}

}  // namespace

Result<std::shared_ptr<LogFile>> OpenLog(const DatabaseFile& database, const LogPosition& position,
                                         Excess excess) {
  const bool writable = excess != Excess::kIgnore;
  std::vector<std::string> paths = Listed(database.log_paths());
  // This comes before all else, since a leftover mirror would fail the checks below and keep the
  // database from opening.
  if (TRY(HasLeftoverMirror(database, position, excess))) {
    if (writable) {
      // The mirror is now missing, and RestoreMissingCopy makes a new one from the log.
      TRY(RenameFile(paths.back(), NameToSetAside(paths.back())));
    } else {
      // No file may be changed, so the mirror is just left out.
      paths.pop_back();
    }
  }
  if (writable) {
    for (const std::string& path : paths) {
      if (excess == Excess::kCut) PendingFile::Discard(path);
    }
    TRY(RestoreMissingCopy(database, position, excess));
  }
  std::vector<MatchingCopy> found;
  for (const std::string& path : paths) {
    // With kIgnore one of the two may still be missing, and the other then serves alone.
    if (FileExists(path)) found.push_back(TRY(OpenCopy(database, path, position, excess)));
  }
  if (found.empty()) return nullptr;
  MatchingCopy& first = found.front();
  // With a single copy, front and back are the same and this never fails. With two, they can
  // differ if one is the old log and the other its successor.
  if (found.back().position != first.position) {
    return Mismatch(found.back().disk, "is no mirror of the database's log");
  }
  // The copy has to be made before Tidy below cuts the excess off.
  if (first.has_excess && excess == Excess::kSetAside) {
    TRY(CopyFile(first.disk, NameToSetAside(first.disk.path())));
  }

  // Stays false for kIgnore, so that Tidy changes nothing.
  const bool untidy = writable && (first.has_excess || found.back().has_excess);
  // A crash may have come between the headers of the two, and then both are written anew.
  const Header header = found.back().header == first.header ? first.header : database.header();
  std::vector<DiskFile> copies;
  for (MatchingCopy& copy : found) copies.push_back(std::move(copy.disk));
  auto log = std::make_shared<LogFile>(database.codec(), std::move(copies),
                                       writable ? header : first.header, first.position,
                                       std::move(first.tail), untidy);
  if (writable) TRY(log->WriteHeader(database.header().ForLog(first.position)));
  TRY(log->Tidy());
  return log;
}

Result<std::shared_ptr<LogFile>> CreateLog(const DatabaseFile& database, a_redo_pos begin) {
  NewLog log = TRY(PrepareLog(database, begin));
  return Install(database, log);
}

// The mirror goes first and comes last, so that one is never there without its log.
Result<std::shared_ptr<LogFile>> RenameLog(const DatabaseFile& database, LogFile& log) {
  const LogPaths& paths = database.log_paths();
  const LogPaths dated = TRY(FindDatedNames(paths));
  // Writing the new files is what may fail for want of space, so it is done while the old log
  // still has its name. The new log begins where the old one ends, which keeps positions
  // continuous from file to file.
  NewLog prepared = TRY(PrepareLog(database, log.position().end));

  if (!paths.mirror.empty()) TRY(RenameFile(paths.mirror, dated.mirror));
  const Status renamed = RenameFile(paths.log, dated.log);
  auto successor = renamed.ok() ? Install(database, prepared) : renamed;
  if (successor.ok()) {
    // Wakes those who wait in AwaitChange on the old file, which gets no more records.
    log.MarkRenamed(dated.log);
    return successor;
  }
  // A failed Install has removed its own files, so the old names are free again. The log goes back
  // before the mirror, and the first error is the one returned.
  if (renamed.ok()) (void)RenameFile(dated.log, paths.log);
  if (!paths.mirror.empty()) (void)RenameFile(dated.mirror, paths.mirror);
  return successor;
}

Result<LogPaths> FindDatedNames(const LogPaths& paths) {
  const std::string date = TodayAsName();
  // Tries AA, AB up to AZ, then BA and so on, 676 names a day.
  for (char first = 'A'; first <= 'Z'; ++first) {
    for (char second = 'A'; second <= 'Z'; ++second) {
      const std::string log = Concat(DirectoryOf(paths.log), date, first, second, kLogExtension);
      const LogPaths names{log, MirrorOfRenamed(paths, log)};
      // The mirror takes the same stem, so a name counts as free only if it is so in both
      // directories.
      if (!FileExists(names.log) && !FileExists(names.mirror)) return names;
    }
  }
  return Fail(Code::kIoError, "Today has no free name left for the log '", paths.log, "'.");
}

// "250307AB.log" gives "250307AB.mlg" in the mirror's directory. The name must begin with a dated
// stem, as its first eight characters are taken unchecked.
std::string MirrorOfRenamed(const LogPaths& paths, const std::string& renamed_log) {
  if (paths.mirror.empty()) return {};
  return Concat(DirectoryOf(paths.mirror), BaseNameOf(renamed_log).substr(0, kDatedStemLength),
                kMirrorExtension);
}

bool IsRenamedLog(const DatabaseFile& database, a_redo_pos begin, const std::string& path) {
  const LogPaths& paths = database.log_paths();
  // The name is checked first, so files with other names are not even opened.
  if (!HasDatedName(path, paths.log, kLogExtension) &&
      !HasDatedName(path, paths.mirror, kMirrorExtension)) {
    return false;
  }
  const Result<DiskFile> file = DiskFile::Open(path, DiskFile::Mode::kRead);
  if (!file.ok()) return false;
  const Result<Header> header = ReadLogHeader(database, *file);
  // The current log begins at `begin` itself and is not counted, nor is a later one. A file that
  // cannot be read gives false as well.
  return header.ok() && header->fields().redo_begin < begin;
}

}  // namespace dbserver
