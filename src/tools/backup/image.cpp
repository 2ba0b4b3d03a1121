/*
 * Chooses how the client reads the database, has the files copied, and then deals with the log
 * that the server has renamed. do_image_backup picks the reading by the server's version and hands
 * it to CopyImage, which builds the Image that all later steps share. The order is fixed: names
 * are checked before a copy is opened, and the server's old log is deleted last, after the copies
 * are complete and any local renaming has worked.
 */
#include "tools/backup/image.h"

#include "base/text/ascii.h"
#include "messages/backup.h"
#include "messages/common.h"
#include "tools/backup/forms.h"

namespace admintool {
namespace {

constexpr int kFirstParallelVersion = 10;
constexpr int kFirstParallelColumnStoreVersion = 15;
constexpr size_t kDatedNameLength = sizeof "YYMMDDAA" - 1;

std::optional<Reading> ChooseReading(a_backup_info& run) {
  std::string answer;
  if (!run.Check(run.db().Select({answer}, "select property( 'IsVQ' ) "))) return std::nullopt;
  const bool is_vq = EqualsIgnoreCase(answer, "Yes");
  // After a Yes the version is taken from characters 11 and 12 of @@version, otherwise from the
  // first two. A one-digit version leaves a piece such as "9." there, which goes through float
  // before it becomes an int.
  const char* query = is_vq ? "SELECT cast( cast( substr(@@version,11,2) as float) as int)\n "
                            : "SELECT cast( cast( substr(@@version,1,2) as float) as int)\n ";
  int version = 0;
  if (!run.Check(run.db().Select({version}, query))) return std::nullopt;
  const int needed = is_vq ? kFirstParallelColumnStoreVersion : kFirstParallelVersion;
  return version >= needed ? Reading::kParallel : Reading::kPageByPage;
}

std::vector<int> SlotsToCopy(const a_backup_db& parms) {
  std::vector<int> slots;
  // Slots 0 to 12 come first and the log, 13, last; the parallel reader relies on the log being
  // last. The mirror, 14, is not copied.
  for (int slot = 0; parms.backup_database && slot < kLogSlot; ++slot) slots.push_back(slot);
  if (parms.backup_logfile) slots.push_back(kLogSlot);
  return slots;
}

bool RenameLogCopy(Image& image) {
  if (image.run.parms().rename_log) return image.copies.rename_file(image.renamed_log);
  // Reached when the log is truncated but not renamed: the server's file is about to go, so the
  // copy takes a free name of its own.
  const std::optional<std::string> name = image.copies.FindNewLogName();
  return name && image.copies.rename_file(*name);
}

bool DeleteOldLogs(a_backup_info& run, const std::string& old_log) {
  const std::optional<std::string> log = run.GetLogName(/*mirror=*/false);
  const bool log_deleted = log && DeleteBeside(run, *log, old_log);
  run.Note(log_deleted ? msg::kOldLogDeleted : msg::kOldLogNotDeleted);

  const std::optional<std::string> mirror = run.GetLogName(/*mirror=*/true);
  // An empty name means that there is no mirror, and the log alone decides; a failed query makes
  // the result false.
  if (!mirror || mirror->empty()) return mirror && log_deleted;
  // The mirror's old file shares the log's first eight characters, so YYMMDDAA.log leads to
  // YYMMDDAA.mlg.
  const bool mirror_deleted =
      DeleteBeside(run, *mirror, old_log.substr(0, kDatedNameLength) + ".mlg");
  run.Note(mirror_deleted ? msg::kOldMirrorDeleted : msg::kOldMirrorNotDeleted);
  return log_deleted && mirror_deleted;
}

// Only when the copies are safe may the server's old log go.
bool FinishWithLog(Image& image) {
  if (image.renamed_log.empty()) return true;
  const a_backup_db& parms = image.run.parms();
  if (parms.rename_log) image.run.Note(msg::kLogRenamedTo, image.renamed_log);
  if (parms.rename_local_log && !RenameLogCopy(image)) return false;
  return !parms.truncate_log || DeleteOldLogs(image.run, image.renamed_log);
}

}  // namespace

bool do_image_backup(a_backup_info& run) {
  const std::optional<Reading> reading = ChooseReading(run);
  return reading && CopyImage(run, *reading);
}

bool CopyImage(a_backup_info& run, Reading reading) {
  Image image{run, SlotsToCopy(run.parms())};
  if (!image.copies.ProtectDatabase() || !image.copies.CheckNames(image.slots)) return false;
  const bool copied = reading == Reading::kParallel ? CopyInParallel(image) : CopyPageByPage(image);
  const bool okay = copied && FinishWithLog(image);
  image.copies.RemoveIfMarked();
  return okay;
}

}  // namespace admintool
