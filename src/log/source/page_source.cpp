#include "log/source/page_source.h"

#include <algorithm>
#include <utility>

#include "locale/collation/collation.h"
#include "log/source/online_log.h"
#include "messages/storage.h"
#include "storage/file/audit.h"

namespace admintool {
namespace {

// The name under which a scan over a directory appears in the audit file.
constexpr std::string_view kDirectoryScanTool = "DUDIDI";

}  // namespace

PageSource::PageSource(ScanContext& context) : context_(context) {}

PageSource::~PageSource() = default;

LogPages& PageSource::current() {
  if (online()) return *online_;
  return *offline_;
}

short PageSource::RP_Init() {
  const a_read_mode mode = context_.sinfo.read_mode;
  if (mode != ONLINE_MODE && mode != OFFLINE_MODE) return kScanFailed;
  if (const short result = mode == ONLINE_MODE ? InitOnline() : InitOffline(); result != kScanOk) {
    return result;
  }
  spanning_logs_ = header_.spanning_logs;
  ltm_sent_ = spanning_logs_ ? current().vars().LTM_sent : current().vars().LTM_trunc;
  return kScanOk;
}

short PageSource::InitOnline() {
  a_scan_log& sinfo = context_.sinfo;
  online_ = std::make_unique<a_online_info>(context_);
  if (const short result = online_->Online_Init(); result != kScanOk) return result;
  active_ = header_ = online_->MakeHeader();
  latest_backup_pos_ = active_.redo_begin;
  verify_threshold_ = online_->verify_threshold();
  collation_ = online_->LoadCollation();
  if (sinfo.blob_support && sinfo.sync_info == nullptr) {
    sinfo.blob_threshold_len = online_->blob_threshold();
  }

  const auto given_or = [](const std::string& given, const std::string& usual) {
    return given.empty() ? usual : given;
  };
  if (!old_logs_.RP_CreateLogFileListing(given_or(sinfo.directory_name, online_->translog_path()),
                                         active_.redo_begin)) {
    return kScanFailed;
  }
  DeleteOldLogs(given_or(sinfo.mirror_path_name, online_->mirrorlog_path()));
  return kScanOk;
}

short PageSource::InitOffline() {
  const a_scan_log& sinfo = context_.sinfo;
  if (!context_.trans_multi_logs()) return OpenFile(sinfo.logname) ? kScanOk : kScanFailed;

  if (!old_logs_.RP_CreateLogFileListing(sinfo.directory_name, kNoRedoPos)) return kScanFailed;
  const std::vector<logfile_entry>& logs = old_logs_.entries();
  if (logs.empty()) {
    context_.Error(msg::kLogNoneInDirectory, sinfo.directory_name);
    return kScanFailed;
  }
  if (const auto newest = a_offline_info::Offline_Init(context_, logs.back().filename)) {
    last_log_offset_ = newest->Offline_GetEndPos();
  }
  return OpenFile(logs.front().filename) ? kScanOk : kScanFailed;
}

void PageSource::DeleteOldLogs(const std::string& mirror_directory) {
  const DeletionPolicy& policy = online_->deletion_policy();
  const a_dezudid_vars& vars = online_->vars();
  const a_redo_pos min_trunc = std::min({vars.LTM_trunc, vars.Remote_trunc, vars.DBSync_trunc});
  if (policy.delete_old_logs == DeletionPolicy::ONLINE_DELLOG_OFF || min_trunc == kNoRedoPos)
    return;

  const a_scan_log& sinfo = context_.sinfo;
  if (sinfo.min_confirmed_pos < min_trunc) {
    MessageByID(sinfo.quiet ? nullptr : sinfo.warningrtn, msg::kLogUnconfirmedWorkKept,
                RedoPosToString(min_trunc), RedoPosToString(sinfo.min_confirmed_pos));
    return;
  }

  // A log has been passed when the next one starts at or before the truncation point.
  const std::vector<logfile_entry>& logs = old_logs_.entries();
  size_t passed = 0;
  while (passed + 1 < logs.size() && logs[passed + 1].redo_begin <= min_trunc) ++passed;
  if (min_trunc > active_.redo_begin) passed = logs.size();
  old_logs_.DeleteOldest(passed, policy, mirror_directory);
}

bool PageSource::AuditScan() {
  const a_scan_log& sinfo = context_.sinfo;
  if (sinfo.util_name.empty() || !current().vars().HasOption(file_option::kAuditing)) return true;
  if (online()) return online_->AuditUsage(sinfo.util_name);
  if (context_.trans_multi_logs() || AuditUsage(sinfo.util_name, logname())) return true;
  context_.Error(msg::kCannotAuditUse);
  return false;
}

bool PageSource::OpenFile(const std::string& name) {
  if (offline_ && offline_->logname() == name) return true;
  auto file = a_offline_info::Offline_Init(context_, name);
  if (!file) return false;
  if (context_.trans_multi_logs() && file->vars().HasOption(file_option::kAuditing) && !audited_) {
    audited_ = AuditUsage(kDirectoryScanTool, name);
    if (!audited_) {
      context_.Error(msg::kCannotAuditUse);
      return false;
    }
  }
  offline_ = std::move(file);
  header_ = offline_->MakeHeader();
  MessageByID(context_.log_rtn(), msg::kLogStartsAt, name, context_.Position(header_.redo_begin));
  return true;
}

bool PageSource::RP_ReadFromOfflineDirectory(const logfile_entry& entry) {
  if (!OpenFile(entry.filename)) {
    context_.Error(msg::kLogCannotOpenOld, entry.filename);
    return false;
  }
  MessageByID(context_.log_rtn(), msg::kLogReadingOld, entry.filename);
  return true;
}

void PageSource::RP_ReadFromOnlineLog() {
  offline_.reset();
  header_ = online_->MakeHeader();
  header_.redo_begin = active_.redo_begin;
  MessageByID(context_.log_rtn(), msg::kLogReadingActive);
}

std::optional<a_redo_pos> PageSource::RP_SetStartPosition(a_redo_pos start_pos) {
  if (!online_ && !context_.trans_multi_logs()) return start_pos;

  a_redo_pos pos = start_pos;
  if (online_) {
    const bool from_active = context_.settings.zero_is_soal || old_logs_.entries().empty();
    if (pos == 0 && from_active) {
      RP_ReadFromOnlineLog();
      return pos;
    }
    const LogOrigin* log = pos < active_.redo_begin ? old_logs_.Holding(pos) : &active_;
    if (pos != 0 && log != nullptr) pos = log->StartOfOpenWork(pos, pos);
    if (pos > active_.redo_begin && !context_.sinfo.logname.empty()) {
      context_.Error(msg::kLogOverlapsActive, context_.sinfo.logname);
      return std::nullopt;
    }
    if (pos >= active_.redo_begin) {
      RP_ReadFromOnlineLog();
      return pos;
    }
  }

  if (pos != start_pos) {
    MessageByID(context_.message_rtn(), msg::kLogStartMovedBack, RedoPosToString(pos));
  }
  const logfile_entry* entry = old_logs_.Holding(pos);
  if (entry == nullptr) ReportMissingLog(pos);
  if (entry == nullptr || !RP_ReadFromOfflineDirectory(*entry)) return std::nullopt;
  return pos;
}

// Where a file ends in damage, the best witness of its end is the log that starts within it.
a_redo_pos PageSource::StartOfNextLog() const {
  const a_redo_pos end = offline_->Offline_GetEndPos();
  if (!offline_->ends_in_damage()) return end;
  if (const logfile_entry* next = old_logs_.After(header_.redo_begin)) {
    return std::min(end, next->redo_begin);
  }
  return online_ ? std::min(end, active_.redo_begin) : end;
}

short PageSource::MoveToNextLog() {
  const a_redo_pos pos = StartOfNextLog();
  const logfile_entry* next = old_logs_.After(header_.redo_begin);
  if (next == nullptr && !online_) return kScanEndOfLog;

  const a_redo_pos next_begin = next != nullptr ? next->redo_begin : active_.redo_begin;
  if (next_begin > pos) {
    ReportMissingLog(pos);
  } else if (next_begin < pos && next != nullptr) {
    context_.Error(msg::kLogOverlapsNext, logname(), next->filename);
  } else if (next_begin < pos) {
    context_.Error(msg::kLogOverlapsActive, logname());
  } else if (next == nullptr) {
    RP_ReadFromOnlineLog();
    return kScanNextLog;
  } else if (RP_ReadFromOfflineDirectory(*next)) {
    return kScanNextLog;
  }
  return kScanFailed;
}

void PageSource::ReportMissingLog(a_redo_pos pos) const {
  const logfile_entry* previous = old_logs_.Holding(pos);
  const logfile_entry* next = old_logs_.After(pos);
  const std::string at = RedoPosToString(pos);
  const std::string next_begin = RedoPosToString((next != nullptr ? *next : active_).redo_begin);
  if (previous != nullptr && next != nullptr) {
    context_.Error(msg::kLogMissingBetween, previous->filename, at, next->filename, next_begin);
  } else if (previous != nullptr) {
    context_.Error(msg::kLogMissingBeforeActive, previous->filename, at, next_begin);
  } else if (next != nullptr) {
    context_.Error(msg::kLogMissingBeforeOldest, next->filename, next_begin);
  } else {
    context_.Error(msg::kLogNoOldLogs, next_begin);
  }
  MessageByID(context_.log_rtn(), msg::kLogWantedAt, at);
}

a_redo_pos PageSource::EndOfData() {
  if (online()) online_end_ = online_->Online_GetLastRedoPos();
  return KnownEndOfData();
}

a_redo_pos PageSource::RP_GetLogEndPos() {
  if (online_) return online_->Online_GetLastRedoPos();
  return last_log_offset_ != 0 ? last_log_offset_ : offline_->Offline_GetEndPos();
}

// Where transactions span logs, only whole logs are given up: the point moves back to the start of
// the log that holds it, or of the oldest transaction that was open there.
bool PageSource::RP_SetTruncationPos(TruncationKind type, a_redo_pos pos) {
  if (!online_) return true;
  if (spanning_logs_) {
    const LogOrigin active = OriginOf(online_->vars());
    const LogOrigin* log = pos > active.redo_begin ? &active : old_logs_.Holding(pos);
    if (log == nullptr) return true;
    pos = log->StartOfOpenWork(pos, log->redo_begin);
  }
  return online_->Online_SetTruncationPos(static_cast<int>(type), pos);
}

bool PageSource::RP_SetLogSentPos(a_redo_pos pos) {
  if (!online_ || !spanning_logs_) return true;
  return online_->Online_SetTruncationPos(BACKUP_OP_SET_LTM_SENT, pos);
}

a_redo_pos PageSource::latest_backup_limit() const {
  return context_.sinfo.latest_backup ? latest_backup_pos_ : kNoRedoPos;
}

bool PageSource::RL_BackupPosChanged() {
  if (!context_.sinfo.latest_backup || !online_) return false;
  online_->Online_Fini();
  auto renewed = std::make_unique<a_online_info>(context_);
  if (const short result = renewed->Online_Init(); result != kScanOk) suicide(result);
  online_ = std::move(renewed);
  const a_redo_pos before = std::exchange(latest_backup_pos_, online_->vars().Redo_begin);
  return latest_backup_pos_ > before;
}

}  // namespace admintool
