/*
 * Keeps a list of the log files in a directory, ordered by the position at which each begins, and
 * answers which log holds a position and which comes next. Building the list opens each candidate
 * file to learn its beginning. The lookups are binary searches that rely on this order, which Add
 * maintains and DeleteOldest preserves. What may be deleted is decided by a policy parsed from two
 * option texts, partly from the date in a file's name.
 */
#include "log/source/old_logs.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "base/text/char_stepper.h"
#include "base/text/trim.h"
#include "locale/datetime/clock.h"
#include "locale/datetime/parse.h"
#include "locale/messages/cant_open.h"

namespace admintool {
namespace {

constexpr std::string_view kMirrorExtension = "mlg";

// The day number of the "YYMMDD" with which a name begins.
std::optional<uint32_t> DayInName(std::string_view name) {
  constexpr size_t kDateLength = 6;
  // The size is tested first, since a shorter name has no six characters to look at.
  if (name.size() < kDateLength || !std::all_of(&name[0], &name[0] + kDateLength, IsAsciiDigit)) {
    return std::nullopt;
  }
  const auto two_digits = [&](size_t at) { return (name[at] - '0') * 10U + (name[at + 1] - '0'); };
  datetime date;
  date.year =
      static_cast<uint16_t>(two_digits(0) + (two_digits(0) < kDefaultCenturyCutoff ? 2000 : 1900));
  // Months count from 0 here, so "03" becomes 2, and "00" wraps round to 255.
  date.month = static_cast<uint8_t>(two_digits(2) - 1);
  date.day = static_cast<uint8_t>(two_digits(4));
  if (!validDatetime(date)) return std::nullopt;
  return jdate_date_component(timetojdate(date));
}

// The first entry that begins behind `pos`, or the end. With logs beginning at 100, 200 and 300,
// both 200 and 250 give the one at 300.
auto FirstAfter(const std::vector<logfile_entry>& entries, a_redo_pos pos) {
  return std::partition_point(entries.begin(), entries.end(),
                              [&](const logfile_entry& entry) { return entry.redo_begin <= pos; });
}

}  // namespace

// The texts are matched by their beginnings and without regard to case. A text that fits none of
// the forms leaves the policy's default mode in place.
DeletionPolicy DeletionPolicy::Parse(std::string_view delete_old_logs,
                                     std::string_view keep_mirrors) {
  DeletionPolicy policy;
  policy.keep_old_mirrors = StartsWithIgnoreCase(keep_mirrors, "on");
  if (StartsWithIgnoreCase(delete_old_logs, "on")) policy.delete_old_logs = ONLINE_DELLOG_ON;
  if (StartsWithIgnoreCase(delete_old_logs, "delay")) {
    policy.delete_old_logs = ONLINE_DELLOG_DELAY_ADAY;
  }

  uint32_t days = 0;
  const char* const end = delete_old_logs.data() + delete_old_logs.size();
  // For "7 days" this reads 7 and stops at the blank, and the trimmed rest begins with "d".
  // Without leading digits, or with a number too large for 32 bits, `days` stays 0 and the delay
  // in days is not set.
  const char* const unit = std::from_chars(delete_old_logs.data(), end, days).ptr;
  if (days != 0 && StartsWithIgnoreCase(TrimLeft({unit, static_cast<size_t>(end - unit)}), "d")) {
    policy.delete_old_logs = ONLINE_DELLOG_DELAY_DAYS;
    policy.dellog_delay_days = days;
  }
  return policy;
}

bool DeletionPolicy::AllowsDeleting(std::string_view file_name, const datetime& today) const {
  if (delete_old_logs == ONLINE_DELLOG_ON) return true;
  // From here on the date in the name decides, so a file without a valid one is kept.
  const std::optional<uint32_t> renamed = DayInName(file_name);
  if (delete_old_logs == ONLINE_DELLOG_OFF || !renamed) return false;
  // Signed, so that a name dated in the future gives a negative age and not a huge one.
  const int64_t age = int64_t{jdate_date_component(timetojdate(today))} - *renamed;
  // A delay of a day asks only for a different date. A delay of 7 days keeps a file that is 7 days
  // old and releases it at 8.
  return delete_old_logs == ONLINE_DELLOG_DELAY_ADAY ? age != 0 : age > dellog_delay_days;
}

bool OldLogs::RP_CreateLogFileListing(const std::string& directory, a_redo_pos limit) {
  entries_.clear();
  // An empty list counts as success, so callers must be ready for lookups that find nothing.
  if (context_.sinfo.no_offline_logscan || directory.empty()) return true;
  MessageByID(context_.log_rtn(), msg::kLogListingDirectory, directory);

  std::error_code error;
  std::filesystem::directory_iterator file(directory, error);
  // For this application a directory that cannot be opened is the same as an empty one; elsewhere
  // it is reported below.
  if (error && context_.sinfo.app_type == APP_DUDIDI) return true;
  for (; !error && file != std::filesystem::directory_iterator(); file.increment(error)) {
    // Opening a pipe or a device could wait for ever.
    std::error_code ignored;
    if (file->path().filename().native().starts_with('.') || !file->is_regular_file(ignored)) {
      continue;
    }
    // Add returns false only for a duplicate start, which it has already reported; the list is
    // then incomplete.
    if (!Add(file->path().native(), limit)) return false;
  }
  if (error) context_.Error(msg::kLogCannotReadDirectory, directory);
  return !error;
}

bool OldLogs::Add(const std::string& path, a_redo_pos limit) {
  // The directory of an active log is full of other files, which are no cause for complaint.
  const bool quiet = context_.sinfo.read_mode == ONLINE_MODE;
  const MSG_CALLBACK errorrtn = context_.sinfo.errorrtn;
  a_headpage_info file;
  const UTErrorCode error = OpenDB(
      path, file, {.encrypt_info = ENCRYPT_INIT_NONE, .errorrtn = quiet ? nullptr : errorrtn});
  // With the null callback OpenDB reports nothing itself, so these two errors are reported here
  // even in quiet mode.
  if (quiet &&
      (error == UTErrorCode(FILE_NO_DLL_LOAD) || error == UTErrorCode(FILE_NO_DLL_ENTRY))) {
    CantOpenUTError(path, FileRole::kDatabase, error, errorrtn);
  }
  // Files that are unreadable, not logs or begin at or behind `limit` are passed over without
  // failing the listing; with a limit of 500, a log that begins at 500 is left out.
  if (error.is_error() || !DBIsDBLog(file) || file.DB.Redo_begin >= limit) return true;

  const auto place = FirstAfter(entries_, file.DB.Redo_begin);
  // FirstAfter goes past an equal start, so a duplicate can only be the entry just before. Two
  // logs with the same start would leave it open which of them holds a position.
  if (place != entries_.begin() && std::prev(place)->redo_begin == file.DB.Redo_begin) {
    context_.Error(msg::kLogDuplicateStart, path);
    return false;
  }
  entries_.insert(place, {OriginOf(file.DB), path});
  return true;
}

// Position 0 stands for the beginning and gives the oldest log. Otherwise it is the last log that
// begins at or before `pos`, null if there is none. No end is checked, so a position far behind
// the last log still gives that log. The pointer holds only until the list changes.
const logfile_entry* OldLogs::Holding(a_redo_pos pos) const {
  if (pos == 0 && !entries_.empty()) return &entries_.front();
  const auto next = FirstAfter(entries_, pos);
  return next == entries_.begin() ? nullptr : &*std::prev(next);
}

const logfile_entry* OldLogs::After(a_redo_pos pos) const {
  const auto next = FirstAfter(entries_, pos);
  return next == entries_.end() ? nullptr : &*next;
}

void OldLogs::DeleteOldest(size_t count, const DeletionPolicy& policy,
                           const std::string& mirror_directory) {
  const CharStepper& chars = OsCharStepper();
  // Taken once, so that all files are judged by the same day even if midnight passes meanwhile.
  const datetime today = timetoday();
  std::vector<logfile_entry> remaining;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view name = FindFilename(chars, entries_[i].filename);
    const bool offered = i < count && policy.AllowsDeleting(name, today);
    // A log that could not be deleted stays in the list. The entry is copied, not moved, because
    // `name` may still refer to its string and is needed for the mirror.
    if (!offered || !RP_DeleteLogFile(entries_[i].filename)) remaining.push_back(entries_[i]);
    // The mirror is tried for each log offered, whatever became of the log itself: 240315AA.log
    // has 240315AA.mlg in the mirror directory.
    if (offered && !policy.keep_old_mirrors && !mirror_directory.empty()) {
      RP_DeleteLogFile(
          JoinPath(chars, mirror_directory, ReplaceExtension(chars, name, kMirrorExtension)));
    }
  }
  entries_ = std::move(remaining);
}

// A failure is only logged and returned, so one file that cannot be removed does not stop the
// others.
bool OldLogs::RP_DeleteLogFile(const std::string& path) const {
  const bool deleted = unlink(path.c_str()) == 0;
  MessageByID(context_.log_rtn(), deleted ? msg::kLogDeleted : msg::kLogNotDeleted, path);
  return deleted;
}

}  // namespace admintool
