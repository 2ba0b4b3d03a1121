// DBChangeLogName: shows or changes the log names and log positions in a database file. Whatever
// can be refused is refused before the first write.
#include <admintool/files.h>

#include <charconv>
#include <optional>
#include <string>

#include "base/files/file_utils.h"
#include "base/paths/path.h"
#include "base/text/ascii.h"
#include "locale/collation/collation.h"
#include "messages/file_tools.h"
#include "messages/storage.h"
#include "report/exported.h"
#include "storage/file/audit.h"
#include "storage/file/file_names.h"
#include "storage/file/file_ops.h"
#include "storage/file/page_io.h"
#include "tools/files/log_display.h"

namespace admintool {
namespace {

constexpr std::string_view kAuditedToolName = "DBLOG";

// Not a generation: it asks for a log that starts just below the limit of 32-bit positions.
constexpr uint16_t kHighStartRequest = 0xFFFF;
constexpr a_redo_pos kHighStart = 0xFFFF0000;

// A message that takes the database and a name, and the one to use when the name is empty.
struct NameMessage {
  uint32_t with_name;
  uint32_t without;
};

struct NameMessages {
  NameMessage uses, used, now_uses;
  uint32_t unchanged, too_long;
};

constexpr NameMessages kLogMessages = {{msg::kUsesLog, msg::kUsesNoLog},
                                       {msg::kUsedLog, msg::kUsedNoLog},
                                       {msg::kNowUsesLog, msg::kNowUsesNoLog},
                                       msg::kLogNameUnchanged,
                                       msg::kLogNameTooLong};
constexpr NameMessages kMirrorMessages = {{msg::kUsesMirror, msg::kUsesNoMirror},
                                          {msg::kUsedMirror, msg::kUsedNoMirror},
                                          {msg::kNowUsesMirror, msg::kNowUsesNoMirror},
                                          msg::kMirrorNameUnchanged,
                                          msg::kMirrorNameTooLong};

// The name of the log or of the mirror.
struct Name {
  const NameMessages& messages;
  std::string wanted;
  bool change;
  std::string current;

  const std::string& resulting() const { return change ? wanted : current; }
};

// Gives the owner the right to write a file. Its mode comes back unless LeaveReadOnly is called.
class WritePermission {
 public:
  explicit WritePermission(const char* name) : name_(name), mode_(GetFilePerms(name)) {
    _posix_chmod(name_, kOwnerReadWrite);  // if this fails, opening the file decides
  }
  WritePermission(const WritePermission&) = delete;
  WritePermission& operator=(const WritePermission&) = delete;
  ~WritePermission() {
    if (mode_ != 0) _posix_chmod(name_, mode_ & ALLPERMS);
  }

  void LeaveReadOnly() { RestoreFileReadPerms(name_, std::exchange(mode_, 0)); }

 private:
  const char* name_;
  mode_t mode_;
};

class LogChange {
 public:
  explicit LogChange(const a_change_log& linfo)
      : linfo_(linfo),
        dbname_(TextOrEmpty(linfo.dbname)),
        chatter_(linfo.quiet ? nullptr : linfo.msgrtn),
        log_{kLogMessages, TextOrEmpty(linfo.logname), linfo.change_logname != 0},
        mirror_{kMirrorMessages, TextOrEmpty(linfo.mirrorname), linfo.change_mirrorname != 0} {}

  ToolResult Run();

 private:
  // Learning what there is.
  bool Open(int access);
  ToolResult HandleLogFile();
  bool Audit();
  bool FindDefinitionPage();
  bool ReadNames(StoredLogNames& names);
  bool ReadCurrentNames();
  void ShowNames();

  // Deciding what to do.
  bool Differ(std::string_view mirror, std::string_view log);
  bool WantedNamesAreDistinct();
  ToolResult CheckRemoval();
  bool CheckMirror();
  bool CheckOffset(const char* text, a_redo_pos limit);
  ToolResult CheckChange();
  void Announce(Name& name);

  // Doing it.
  ToolResult Change();
  ToolResult ChangeLogNames();
  bool SetName(const Name& name, MutableByteView names_page);
  bool EditHeaderFields();
  ToolResult UpdateDefinitionPage();

  PageBuffer& defpage() { return using_map_file() ? mappeddefpage_ : hdi_.first_page; }
  bool using_map_file() const { return !mappeddefpage_.empty(); }
  bool has_full_page_ids() const { return hdi_.DB.capabilities.Has(capability::kStore11); }

  void Show(NameMessage message, const std::string& name) const {
    MessageByID(chatter_, name.empty() ? message.without : message.with_name, dbname_, name);
  }

  template <typename... Args>
  bool Refuse(uint32_t id, const Args&... args) const {
    MessageByID(linfo_.errorrtn, id, args...);
    return false;
  }

  const a_change_log& linfo_;
  const char* dbname_;
  MSG_CALLBACK chatter_;  // for the messages that `quiet` silences
  Name log_;
  Name mirror_;
  a_headpage_info hdi_;
  PageBuffer mappeddefpage_;  // the real definition page, when the first page only points to it
  a_physical_page head_page_no_ = 0;
  bool separate_log_page_ = false;
  bool write_defn_page_ = false;
};

ToolResult LogChange::Run() {
  if (DBIsActive(dbname_, linfo_.errorrtn)) return ToolResult::kFailed;
  if (!WantedNamesAreDistinct() || !Open(O_RDONLY)) return ToolResult::kFileError;
  if (DBIsDBLog(hdi_)) return HandleLogFile();
  if (!Audit() || !FindDefinitionPage() || !ReadCurrentNames()) return ToolResult::kFileError;

  if (linfo_.query_only) {
    ShowNames();
    return ToolResult::kOk;
  }
  if (const ToolResult result = CheckChange(); result != ToolResult::kOk) return result;
  Announce(log_);
  Announce(mirror_);
  return Change();
}

// ---- Learning what there is ----

bool LogChange::Open(int access) {
  const OpenOptions options{
      .encryption_key = linfo_.encryption_key, .access = access, .errorrtn = linfo_.errorrtn};
  return OpenDB(dbname_, hdi_, options).is_okay();
}

ToolResult LogChange::HandleLogFile() {
  if (!linfo_.query_only) {
    Refuse(msg::kCannotChangeLogFile, dbname_);
    return ToolResult::kFailed;
  }
  DisplayLogFile(hdi_, dbname_, linfo_.msgrtn, linfo_.errorrtn);
  return ToolResult::kOk;
}

bool LogChange::Audit() {
  return !hdi_.DB.HasOption(file_option::kAuditing) || AuditUsage(kAuditedToolName, dbname_) ||
         Refuse(msg::kCannotAuditUse);
}

bool LogChange::FindDefinitionPage() {
  if (hdi_.ts->GetPageNo(hdi_.first_page) == kMapFilePageNo) {
    head_page_no_ = Unpack(hdi_.ts->GetMappedDefPageNo())._page_no;
    mappeddefpage_.resize(hdi_.page_size);
    if (!ReadDBPage(hdi_, mappeddefpage_, head_page_no_, linfo_.errorrtn)) return false;
  }
  separate_log_page_ = hdi_.ts->Options(defpage(), file_option::kLogNamePage) != 0;
  return true;
}

bool LogChange::ReadNames(StoredLogNames& names) {
  const a_db_file_result result = using_map_file()
                                      ? hdi_.ts->GetLogNamesFromMapFile(hdi_.DB, names)
                                      : hdi_.ts->GetLogNames(defpage(), hdi_.DB, names);
  return result == FILE_OKAY || !names.log.empty();
}

bool LogChange::ReadCurrentNames() {
  StoredLogNames names;
  if (!ReadNames(names)) return Refuse(msg::kCannotReadLogNames, dbname_);
  log_.current = std::move(names.log);
  mirror_.current = std::move(names.mirror);
  return Differ(mirror_.wanted, log_.current) &&
         (!log_.change || Differ(mirror_.resulting(), log_.wanted));
}

void LogChange::ShowNames() {
  Show(kLogMessages.uses, log_.current);
  if (separate_log_page_) {
    Show(kMirrorMessages.uses, mirror_.current);
  } else {
    MessageByID(linfo_.msgrtn, msg::kMirrorNotPossible, dbname_);
  }
  if (!log_.current.empty()) DisplayOffsetInfo(hdi_, defpage(), chatter_);
}

// ---- Deciding what to do ----

// Names are compared where the server would look for them, not in our own working directory.
bool LogChange::Differ(std::string_view mirror, std::string_view log) {
  return mirror.empty() || log.empty() ||
         !SameFilename(MakeDBFullPath(mirror, dbname_), MakeDBFullPath(log, dbname_),
                       msg::kMirrorNamedAsLog, linfo_.errorrtn);
}

bool LogChange::WantedNamesAreDistinct() {
  const auto is_the_database = [this](const Name& name) {
    return !name.wanted.empty() && SameFilename(dbname_, MakeDBFullPath(name.wanted, dbname_),
                                                msg::kLogNamedAsDatabase, linfo_.errorrtn);
  };
  return !is_the_database(log_) && !is_the_database(mirror_) && Differ(mirror_.wanted, log_.wanted);
}

ToolResult LogChange::CheckRemoval() {
  const a_dezudid_vars& header = hdi_.DB;
  const struct {
    a_redo_pos position;
    bool cleared;
    const char* reader;
    const char* option;
  } truncation_points[] = {
      {header.LTM_trunc, linfo_.ignore_ltm_trunc != 0, "LTM", "-il"},
      {header.Remote_trunc, linfo_.ignore_remote_trunc != 0, "Courion", "-ir"},
      {header.DBSync_trunc, linfo_.ignore_dbsync_trunc != 0, "DBTVSync", "-is"},
  };
  for (const auto& point : truncation_points) {
    if (point.position == kNoRedoPos || point.cleared) continue;
    Refuse(msg::kLogStillNeeded, point.reader);
    Refuse(msg::kClearTruncationHint, point.option);
    return ToolResult::kLogInUse;
  }

  const bool removable =
      (!header.HasOption(file_option::kAnalyticStore) || Refuse(msg::kAnalyticStoreNeedsLog)) &&
      (!header.HasOption(file_option::kAuditing) || Refuse(msg::kAuditingNeedsLog)) &&
      !DBHasRollback(hdi_, defpage(), linfo_.errorrtn);
  return removable ? ToolResult::kOk : ToolResult::kFailed;
}

bool LogChange::CheckMirror() {
  if (!mirror_.change) return true;
  if (!separate_log_page_) {
    mirror_.change = false;
    return mirror_.wanted.empty() || Refuse(msg::kMirrorNotPossible, dbname_);
  }
  return log_.change || !log_.current.empty() || Refuse(msg::kMirrorNeedsLog, dbname_);
}

// StringToRedoPos would make 0 of "soon" and of "0x1000", and the header holds only so much.
bool LogChange::CheckOffset(const char* text, a_redo_pos limit) {
  if (text == nullptr) return true;
  const std::string_view digits = text;
  a_redo_pos position = 0;
  const auto [end, error] = std::from_chars(digits.begin(), digits.end(), position);
  const bool valid = error == std::errc() && end == digits.end();
  return (valid && position < limit) || Refuse(msg::kBadLogOffset, text);
}

ToolResult LogChange::CheckChange() {
  if (log_.change && log_.wanted.empty()) {
    if (const ToolResult result = CheckRemoval(); result != ToolResult::kOk) return result;
    mirror_.change = true;
    mirror_.wanted.clear();
  }
  const int offset_bits = (has_full_page_ids() ? 32 : kPackedPageBits) + hdi_.page_bits;
  const bool possible = CheckMirror() &&
                        CheckOffset(linfo_.zap_current_offset, a_redo_pos{1} << offset_bits) &&
                        CheckOffset(linfo_.zap_starting_offset, kNoRedoPos);
  return possible ? ToolResult::kOk : ToolResult::kFailed;
}

// Also drops a change that is none.
void LogChange::Announce(Name& name) {
  Show(name.change ? name.messages.used : name.messages.uses, name.current);
  if (name.change && EqualsIgnoreCase(name.wanted, name.current)) {
    MessageByID(chatter_, name.messages.unchanged);
    name.change = false;
  }
}

// ---- Doing it ----

ToolResult LogChange::Change() {
  WritePermission permission(dbname_);
  hdi_.page_size_known = true;
  if (!Open(O_RDWR)) return ToolResult::kFileError;

  if (const ToolResult result = ChangeLogNames(); result != ToolResult::kOk) return result;
  if (const ToolResult result = UpdateDefinitionPage(); result != ToolResult::kOk) return result;
  if (!CommitDBFile(hdi_, linfo_.errorrtn)) return ToolResult::kFileError;
  permission.LeaveReadOnly();

  for (const Name* name : {&log_, &mirror_}) {
    if (name->change) Show(name->messages.now_uses, name->wanted);
  }
  DisplayOffsetInfo(hdi_, defpage(), chatter_);
  return ToolResult::kOk;
}

ToolResult LogChange::ChangeLogNames() {
  if (!log_.change && !mirror_.change) return ToolResult::kOk;
  StoredLogNames names;
  if (separate_log_page_ && (!ReadNames(names) || names.page.empty())) {
    NotADatabase(dbname_, linfo_.errorrtn);
    return ToolResult::kFileError;
  }
  if (!SetName(log_, names.page) || !SetName(mirror_, names.page)) return ToolResult::kFailed;

  write_defn_page_ = !separate_log_page_;
  const bool stored =
      !separate_log_page_ || WriteDBPage(hdi_, names.page, names.page_no, linfo_.errorrtn);
  return stored ? ToolResult::kOk : ToolResult::kFileError;
}

bool LogChange::SetName(const Name& name, MutableByteView names_page) {
  if (!name.change) return true;
  const std::string directory = RemoveFilename(OSCollation, MakeDBFullPath(name.wanted, dbname_));
  if (!directory.empty() && !IsDirectory(directory)) {
    MessageByID(linfo_.msgrtn, msg::kLogDirectoryMissing, directory);
  }

  const char* text = name.wanted.c_str();
  const bool is_log = &name == &log_;
  const a_db_file_result result = hdi_.ts->SetLogNames(defpage(), hdi_.DB, is_log ? text : nullptr,
                                                       is_log ? nullptr : text, names_page);
  if (result == FILE_LOG_NAME_TOO_LONG) return Refuse(name.messages.too_long, text);
  return result == FILE_OKAY || Refuse(msg::kCannotReadLogNames, dbname_);
}

// Returns whether any edit was asked for.
bool LogChange::EditHeaderFields() {
  a_dezudid_vars& header = hdi_.DB;
  if (linfo_.ignore_ltm_trunc) header.LTM_trunc = header.LTM_sent = kNoRedoPos;
  if (linfo_.ignore_remote_trunc) header.Remote_trunc = kNoRedoPos;
  if (linfo_.ignore_dbsync_trunc) header.DBSync_trunc = kNoRedoPos;
  if (linfo_.set_generation_number) {
    if (linfo_.generation_number == kHighStartRequest) {
      header.Redo_begin = kHighStart;
    } else {
      header.Generation = linfo_.generation_number;
    }
  }
  if (linfo_.zap_starting_offset) header.Redo_begin = StringToRedoPos(linfo_.zap_starting_offset);

  return linfo_.ignore_ltm_trunc || linfo_.ignore_remote_trunc || linfo_.ignore_dbsync_trunc ||
         linfo_.set_generation_number || linfo_.zap_starting_offset || linfo_.zap_current_offset;
}

ToolResult LogChange::UpdateDefinitionPage() {
  IQDToolSupport& format = *hdi_.ts;
  if (using_map_file() && format.GetDBAttributes(hdi_.DB, defpage(), kMapFilePageNo,
                                                 linfo_.encryption_key) != FILE_OKAY) {
    NotADatabase(dbname_, linfo_.errorrtn);
    return ToolResult::kFailed;
  }
  if (!EditHeaderFields() && !write_defn_page_) return ToolResult::kOk;

  a_page_id page_id = GetRedoLogPageId(hdi_, defpage());
  a_page_offset page_offset = format.redo_offset(defpage());
  if (linfo_.zap_current_offset != nullptr) {
    const a_redo_pos position = StringToRedoPos(linfo_.zap_current_offset);
    page_id = {static_cast<a_physical_page>(position >> hdi_.page_bits), kLogFile};
    page_offset = position % hdi_.page_size;
  }
  if (has_full_page_ids()) {
    format.SetLogPositionWithPageId(hdi_.DB, defpage(), page_id, page_offset);
  } else {
    format.SetLogPosition(hdi_.DB, defpage(), Pack(page_id), page_offset);
  }
  const bool stored = WriteDBPage(hdi_, defpage(), head_page_no_, linfo_.errorrtn);
  return stored ? ToolResult::kOk : ToolResult::kFileError;
}

}  // namespace
}  // namespace admintool

short DBChangeLogName(const a_change_log* linfo) {
  return admintool::RunExported(
      linfo, [](const a_change_log& record) { return admintool::LogChange(record).Run(); });
}
