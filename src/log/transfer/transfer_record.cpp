#include "log/transfer/transfer_record.h"

#include <cstddef>

#include "report/exported.h"
#include "sql/option_values.h"

static_assert(sizeof(a_ltl_info) == 16);
static_assert(offsetof(a_dbtltm_info, shutdown) == 56);
static_assert(offsetof(a_dbtltm_info, version) == 104);
static_assert(offsetof(a_dbtltm_info, date_format) == 152);
static_assert(offsetof(a_dbtltm_info, include_scan_range) == 232);
static_assert(sizeof(a_dbtltm_info) == 288);

namespace admintool::ltl {
namespace {

// The versions of the record, by what each brought.
enum RecordVersion : uint32_t {
  kOfflineLogs = 1,
  kReplicatedFunctions = 2,
  kScanRanges = 3,
  kDateFormats = 4,
  kUserData = 5,
  kProgress = 6,
  kEncryption = 7,
  kOwners = 8,
  kWarnings = 9,
  kCommitPositions = 10,
};

// The versions of the language.
constexpr uint32_t kFirstLtlVersion = 100;
constexpr uint32_t kLtlVersionWithFunctions = 103;

constexpr uint32_t kDefaultBlobThreshold = 0x200000;

void ReadCommonFields(const a_dbtltm_info& record, a_scan_log& sinfo) {
  sinfo.app_type = APP_DBTLTM;
  sinfo.errorrtn = record.error_rtn;
  sinfo.msgrtn = sinfo.logrtn = record.msg_rtn;
  sinfo.conn_parms = TextOrEmpty(record.conn_parms);
  sinfo.directory_name = TextOrEmpty(record.transaction_logs);
  sinfo.userlist = NamesIn(record.user_list);
  sinfo.userlisttype = kExcludeUsers;
  sinfo.debug = record.debug_mode != 0;
  sinfo.remove_rollback = sinfo.include_trigger_trans = true;
  sinfo.zero_is_soal = sinfo.check_datatype = true;
  sinfo.blob_support = record.blob_support;
  sinfo.blob_threshold_len = kDefaultBlobThreshold;
  if (record.blob_support) sinfo.blob_threshold_len = record.blob_threshold_len;
  sinfo.ltl_version = kFirstLtlVersion;
  if (record.has_ltl_version) sinfo.ltl_version = record.ltl_version;
  sinfo.has_apc_fields = record.has_apc_fields;
  if (!record.has_apc_fields) return;
  sinfo.apc_userid = TextOrEmpty(record.apc_userid);
  sinfo.apc_password = TextOrEmpty(record.apc_password);
}

void ReadDateFormats(const a_dbtltm_info& record, uint32_t version, a_scan_log& sinfo) {
  const auto given = [&](const char* a_dbtltm_info::*field) {
    return version >= kDateFormats ? record.*field : nullptr;
  };
  sinfo.time_format =
      SetDateTimeFormat(given(&a_dbtltm_info::time_format), "hh:nn:ss.Sss", nullptr);
  sinfo.date_format = SetDateTimeFormat(given(&a_dbtltm_info::date_format), "yyyy-mm-dd", nullptr);
  sinfo.datetime_format = SetDateTimeFormat(given(&a_dbtltm_info::datetime_format),
                                            sinfo.date_format.c_str(), sinfo.time_format.c_str());
  sinfo.datetimeoffset_format = "yyyy-mm-dd hh:nn:ss.Ssssss+hh:nn";
}

// Without a callback a command cannot be delivered, which must not pass for success.
LogLTL::CommandCallback ReadCommandCallback(const a_dbtltm_info& record, uint32_t version) {
  if (version >= kCommitPositions) {
    return [call = record.new_ltl_callback2, user = record.ltl_parm](a_ltl_info& command,
                                                                     a_redo_pos commit_pos) {
      return call != nullptr && call(user, &command, commit_pos) != 0;
    };
  }
  if (version >= kUserData) {
    return [call = record.new_ltl_callback, user = record.ltl_parm](a_ltl_info& command,
                                                                    a_redo_pos /*commit_pos*/) {
      return call != nullptr && call(user, &command) != 0;
    };
  }
  return [call = record.ltl_callback](a_ltl_info& command, a_redo_pos /*commit_pos*/) {
    return call != nullptr && call(&command) != 0;
  };
}

std::function<bool()> ReadYieldCallback(const a_dbtltm_info& record, uint32_t version) {
  if (version >= kUserData) {
    return [call = record.new_yield_callback, parm = record.yield_parm] {
      return call != nullptr && call(parm) != 0;
    };
  }
  return [call = record.yield_callback, shutdown = record.shutdown] {
    if (call != nullptr) call();
    return shutdown != nullptr && *shutdown != 0;
  };
}

void ReadLaterFields(const a_dbtltm_info& record, uint32_t version, TransferSettings& settings) {
  a_scan_log& sinfo = settings.sinfo;
  if (version >= kOfflineLogs && *TextOrEmpty(record.offline_log_file) != '\0') {
    sinfo.read_mode = OFFLINE_MODE;
    sinfo.logname = record.offline_log_file;
    sinfo.directory_name.clear();
  }
  if (version >= kReplicatedFunctions && sinfo.ltl_version >= kLtlVersionWithFunctions) {
    sinfo.rep_func = record.rep_func != 0;
  }
  if (version >= kScanRanges) {
    sinfo.latest_backup = record.backup_only != 0;
    settings.whole_tran = record.whole_tran != 0;
    settings.scan_range = record.include_scan_range;
    sinfo.scan_range = settings.scan_range != nullptr;
  }
  if (version >= kUserData) {
    sinfo.logrtn = record.log_rtn;
    sinfo.use_hex_offsets = record.use_hex_offsets != 0;
    sinfo.use_relative_offsets = record.use_relative_offsets != 0;
    sinfo.debug_page_offsets = record.debug_page_offsets != 0;
    sinfo.debug_dump_size = record.debug_dump_size;
  }
  if (version >= kProgress) settings.progress = {record.update_gui, record.update_parm};
  if (version >= kEncryption) sinfo.encryption_key = TextOrEmpty(record.encryption_key);
  if (version >= kOwners) sinfo.qualify_owners = record.qualify_owners != 0;
  sinfo.warningrtn = sinfo.logrtn;
  if (version >= kWarnings) sinfo.warningrtn = record.warning_rtn;
}

}  // namespace

TransferSettings ReadTransferRecord(const a_dbtltm_info& record) {
  uint32_t version = 0;
  if (record.has_version) version = record.version;

  TransferSettings settings;
  ReadCommonFields(record, settings.sinfo);
  ReadDateFormats(record, version, settings.sinfo);
  ReadLaterFields(record, version, settings);
  settings.deliver = ReadCommandCallback(record, version);
  settings.sinfo.yield_callback = ReadYieldCallback(record, version);
  settings.sinfo.update_gui = settings.progress;
  settings.sends_long_values = record.blob_support && settings.sinfo.ltl_version > kFirstLtlVersion;
  return settings;
}

}  // namespace admintool::ltl
