#include "sync/client/settings/sync_settings.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/text/wipe.h"
#include "config/connection_strings/keyword_tables.h"
#include "config/options/value_parsers.h"
#include "sync/client/exit_codes.h"
#include "sync/client/settings/option_messages.h"
#include "sync/report/sync_error.h"

namespace admintool::sync {
namespace {

using dbt_key::Slot;

// The extended options of one synchronization, read by their slots.
class Extended {
 public:
  Extended(const a_string_parms& ext, OptionReport& report) : ext_(ext), report_(report) {}

  bool has(Slot slot) const { return ext_.has(slot); }
  const std::string& text(Slot slot) const { return ext_.get(slot); }
  // The parser leaves a truth value as "YES" or "NO".
  bool yes(Slot slot) const { return ProcessYesOrNo(ext_.get(slot).c_str()); }
  bool yes(Slot slot, bool absent) const { return has(slot) ? yes(slot) : absent; }
  static std::string_view Name(Slot slot) { return MapDBTOptionTable[slot].fullName; }

  // A size value; an unreadable one is reported and gives false.
  bool Memory(Slot slot, uint32_t& value) const {
    if (!has(slot)) return true;
    if (ParseMemoryValue(text(slot), value)) return true;
    report_.Error(opt_msg::kBadExtendedValue, Name(slot), text(slot));
    return false;
  }

 private:
  const a_string_parms& ext_;
  OptionReport& report_;
};

void ComputeVerbosity(const Extended& ext, const DbsyncSyncCmd& sync, VerbosityInfo& v) {
  const bool all = ext.yes(dbt_key::kVerbose);
  v.rowCnt = sync.verbose || sync.verbose_row_cnts || ext.yes(dbt_key::kVerboseRowCounts) || all;
  v.rowVal = sync.verbose || sync.verbose_row_data || ext.yes(dbt_key::kVerboseRowValues) || all;
  v.hook = sync.verbose || sync.verbose_hook || ext.yes(dbt_key::kVerboseHooks) || all;
  v.options = sync.verbose || sync.verbose_option_info || ext.yes(dbt_key::kVerboseOptions) || all;
  v.upload = sync.verbose || sync.verbose_upload || ext.yes(dbt_key::kVerboseUpload) || all;
  v.download = sync.verbose || sync.verbose_download || ext.yes(dbt_key::kVerboseDownload) || all;
  v.min = sync.verbose || sync.verbose_minimum || all || ext.yes(dbt_key::kVerboseMin) ||
          v.rowCnt || v.rowVal || v.hook || v.options || v.upload;
  v.protocol = sync.verbose_protocol;
  v.server = sync.verbose_server;
  v.msgid = sync.verbose_msgid;
}

// Steps that end the processing at once on failure.
bool ReadLimits(const Extended& ext, SyncSettings& s, OptionReport& report) {
  if (ext.has(dbt_key::kLockTables)) {
    s.req_table_lock = ParseLockTableMode(ext.text(dbt_key::kLockTables).c_str());
    if (s.req_table_lock == TL_UNKNOWN) {
      report.Error(opt_msg::kBadLockTables, ext.text(dbt_key::kLockTables));
      return false;
    }
  } else {
    s.req_table_lock = TL_UNKNOWN;
  }
  uint32_t retries = 0;
  if (!ext.Memory(dbt_key::kConflictRetries, retries)) return false;
  if (retries > uint32_t{std::numeric_limits<int32_t>::max()}) {
    report.Error(opt_msg::kBadExtendedValue, Extended::Name(dbt_key::kConflictRetries),
                 ext.text(dbt_key::kConflictRetries));
    return false;
  }
  s.max_conflict_retries = ext.has(dbt_key::kConflictRetries) ? static_cast<int32_t>(retries) : -1;
  return true;
}

}  // namespace

SyncSettings::~SyncSettings() {
  if (tv_pwd) Wipe(*tv_pwd);
  if (new_tv_pwd) Wipe(*new_tv_pwd);
}

VerbosityInfo StartVerbosity(const DbsyncSyncCmd& sync) {
  VerbosityInfo v;
  RaiseVerbosity(v, sync);
  return v;
}

void RaiseVerbosity(VerbosityInfo& v, const DbsyncSyncCmd& sync) {
  v.min = v.min || sync.verbose || sync.verbose_minimum;
  v.rowCnt = v.rowCnt || sync.verbose || sync.verbose_row_cnts;
  v.rowVal = v.rowVal || sync.verbose || sync.verbose_row_data;
  v.hook = v.hook || sync.verbose || sync.verbose_hook;
  v.options = v.options || sync.verbose || sync.verbose_option_info;
  v.upload = v.upload || sync.verbose || sync.verbose_upload;
  v.download = v.download || sync.verbose || sync.verbose_download;
  v.protocol = sync.verbose_protocol;
  v.server = sync.verbose_server;
  v.msgid = sync.verbose_msgid;
}

int SetDbsyncOptions(const a_string_parms& ext_parms, const DbsyncSyncCmd& sync,
                     const DbsyncStartupCmd& run, SyncSettings& s, VerbosityInfo& verbosity,
                     OptionReport& report) {
  const Extended ext(ext_parms, report);
  int result = kSyncOk;
  ComputeVerbosity(ext, sync, verbosity);

  s.transactional_upload = sync.trans_upload;
  s.offline_dir = run.offline_dir ? run.offline_dir : ext.text(dbt_key::kOfflineDirectory);
  // A request that names no script version must not inherit the previous one.
  s.script_ver_set_by_user = ext.has(dbt_key::kScriptVersion);
  if (s.script_ver_set_by_user) s.script_version = ext.text(dbt_key::kScriptVersion);

  if (!ReadLimits(ext, s, report)) return kSyncFailed;
  s.scan_debug = run.debug || ext.yes(dbt_key::kDebug);
  s.send_triggers = ext.yes(dbt_key::kSendTriggers);
  s.fire_triggers = ext.yes(dbt_key::kFireTriggers, true);
  if (ext.has(dbt_key::kMemory)) {
    report.Error(opt_msg::kOptionRetired, Extended::Name(dbt_key::kMemory));
    return kSyncFailed;
  }

  s.tran_volume_limit = 0;
  if (!ext.Memory(dbt_key::kIncrement, s.tran_volume_limit)) return kSyncFailed;
  s.send_download_ack = ext.yes(dbt_key::kSendDownloadACK);
  s.error_log_send_limit = kDefaultErrorLogSendLimit;
  if (!ext.Memory(dbt_key::kErrorLogSendLimit, s.error_log_send_limit)) return kSyncFailed;
  if (ext.has(dbt_key::kDownloadBufferSize)) {
    report.Error(opt_msg::kDownloadBufferRetired, Extended::Name(dbt_key::kDownloadBufferSize));
    result = kSyncFailed;
  }
  s.buffer_download = ext.yes(dbt_key::kBufferDownload, true);
  s.connect_type = ext.text(dbt_key::kCommunicationType);
  s.connect_addr = ext.text(dbt_key::kCommunicationAddress);
  s.rescan_threshold = kDefaultRescanThreshold;
  if (!ext.Memory(dbt_key::kHoverRescanThreshold, s.rescan_threshold)) return kSyncFailed;
  s.upload_only = sync.upload_only || ext.yes(dbt_key::kUploadOnly);
  s.download_only = sync.download_only || ext.yes(dbt_key::kDownloadOnly);
  if (ext.has(dbt_key::kSiteScriptName)) {
    report.Error(opt_msg::kSiteScriptRetired);
    result = kSyncFailed;
  }

  s.continue_download = sync.continue_download || ext.yes(dbt_key::kContinueDownload);
  if (s.continue_download && s.upload_only) {
    report.Error(opt_msg::kContinueUploadOnly);
    result = kSyncFailed;
  }
  if (s.continue_download && s.send_download_ack) {
    report.Error(opt_msg::kContinueAcknowledged);
    result = kSyncFailed;
  }

  // 0, from either source, means the default: a read of 0 bytes would never end.
  uint32_t read_size = sync.dnld_read_size;
  if (read_size == 0 && !ext.Memory(dbt_key::kDownloadReadSize, read_size)) return kSyncFailed;
  if (read_size == 0) read_size = kMaxDownloadReadSize;
  if (read_size > kMaxDownloadReadSize) {
    read_size = kMaxDownloadReadSize;
    report.Warning(opt_msg::kDownloadReadSizeCut, read_size);
  }
  s.download_read_size = read_size;

  s.mirror_log_dir = ext.text(dbt_key::kMirrorLogDirectory);
  s.table_order = ext.text(dbt_key::kTableOrder);
  s.table_order_checking = ext.yes(dbt_key::kTableOrderChecking, true);
  ReadTVPasswordOptions(ext_parms, sync, s);
  return result;
}

void ReadTVPasswordOptions(const a_string_parms& ext, const DbsyncSyncCmd& sync, SyncSettings& s) {
  const auto pick = [&](const char* option, Slot slot) -> std::optional<std::string> {
    if (option) return std::string(option);
    if (ext.has(slot)) return ext.get(slot);
    return std::nullopt;
  };
  if (s.tv_pwd) Wipe(*s.tv_pwd);
  if (s.new_tv_pwd) Wipe(*s.new_tv_pwd);
  s.tv_pwd = pick(sync.tvpassword, dbt_key::kTarvosPwd);
  s.new_tv_pwd = pick(sync.new_tvpassword, dbt_key::kNewTarvosPwd);
}

int ProcessCmdLine(const DbsyncSyncCmd& sync, SyncSettings& s, OptionReport& report) {
  s.read_dnld_file = sync.apply_dnld_file ? sync.apply_dnld_file : "";
  s.create_dnld_file = sync.create_dnld_file ? sync.create_dnld_file : "";
  s.strictly_ignore_trigger_ops = sync.strictly_ignore_trigger_ops;
  s.rename_log = sync.rename_log;
  s.log_size = sync.log_size;

  s.auth_parms.reset();
  if (sync.sync_params) {
    s.auth_parms.reset(ParseNameList(sync.sync_params, &SyncError::AuthParmErr));
    if (!s.auth_parms) {
      report.Error(opt_msg::kBadAuthParms);
      return kSyncNoMemory;
    }
  }

  s.output_handle.reset();
  s.write_to_file = false;
  if (sync.output_to_file && sync.raw_file) {
    s.output_handle = UniqueFd(_posix_open(sync.raw_file, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!s.output_handle) {
      report.Error(opt_msg::kCannotCreateUploadCopy, sync.raw_file, std::strerror(errno));
      return kSyncFileError;
    }
    s.write_to_file = true;
  }
  return kSyncOk;
}

}  // namespace admintool::sync
