// The settings of one synchronization, made from its options and its extended options.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <admintool/names.h>

#include "base/files/unique_fd.h"
#include "base/text/key_value.h"
#include "sql/option_values.h"
#include "sync/local/options/run_options.h"
#include "sync/local/verbosity.h"
#include "sync/report/option_report.h"
#include "sync/upload/log_scan/log_rescan_state.h"

namespace admintool::sync {

// The verbosity at the start of the worker.
VerbosityInfo StartVerbosity(const DbsyncSyncCmd& sync);
// Raises `min` to `download` by the options of one synchronization; the last three follow them.
void RaiseVerbosity(VerbosityInfo& verbosity, const DbsyncSyncCmd& sync);

inline constexpr uint32_t kDefaultErrorLogSendLimit = 32768;
inline constexpr uint32_t kMaxDownloadReadSize = 32767;

struct NameListFree {
  void operator()(a_name* head) const { FreeNameList(head); }
};

struct SyncSettings {
  bool transactional_upload = false;
  std::string offline_dir;  // empty: none
  std::optional<std::string> script_version;
  bool script_ver_set_by_user = false;
  a_table_lock_mode req_table_lock = TL_UNKNOWN;
  int32_t max_conflict_retries = -1;
  bool scan_debug = false;
  bool send_triggers = false;
  bool fire_triggers = true;
  uint32_t tran_volume_limit = 0;
  bool send_download_ack = false;
  uint32_t error_log_send_limit = kDefaultErrorLogSendLimit;
  bool buffer_download = true;
  std::string connect_type;
  std::string connect_addr;
  uint32_t rescan_threshold = kDefaultRescanThreshold;
  bool upload_only = false;
  bool download_only = false;
  bool continue_download = false;
  uint32_t download_read_size = kMaxDownloadReadSize;
  std::string mirror_log_dir;
  std::string table_order;
  bool table_order_checking = true;
  std::optional<std::string> tv_pwd;
  std::optional<std::string> new_tv_pwd;

  // Set by ProcessCmdLine.
  std::string read_dnld_file;
  std::string create_dnld_file;
  bool strictly_ignore_trigger_ops = false;
  bool rename_log = false;
  uint32_t log_size = 0;
  std::unique_ptr<a_name, NameListFree> auth_parms;
  bool write_to_file = false;
  UniqueFd output_handle;

  SyncSettings() = default;
  SyncSettings(const SyncSettings&) = delete;
  SyncSettings& operator=(const SyncSettings&) = delete;
  ~SyncSettings();  // wipes the passwords
};

// Applies the extended options `ext` (of MapDBTOptionTable) and the options of the
// synchronization. A failure that ends at once leaves the later settings as they were. Gives
// kSyncOk or kSyncFailed.
int SetDbsyncOptions(const a_string_parms& ext, const DbsyncSyncCmd& sync,
                     const DbsyncStartupCmd& run, SyncSettings& settings, VerbosityInfo& verbosity,
                     OptionReport& report);

// The passwords: the options first, then the extended options.
void ReadTVPasswordOptions(const a_string_parms& ext, const DbsyncSyncCmd& sync,
                           SyncSettings& settings);

// Reads the authentication parameters and opens the upload copy file. Gives kSyncOk,
// kSyncFileError or kSyncNoMemory.
int ProcessCmdLine(const DbsyncSyncCmd& sync, SyncSettings& settings, OptionReport& report);

}  // namespace admintool::sync
