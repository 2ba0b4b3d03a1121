#include "sync/client/settings/option_checks.h"

#include <string>

#include "sync/client/exit_codes.h"
#include "sync/client/options/option_table.h"
#include "sync/client/settings/option_messages.h"

namespace admintool::sync {
namespace {

std::string Name(OptId id) { return FormatOptionForMsg(id); }

struct CacheOption {
  OptId id;
  uint32_t size;
  char suffix;
};

constexpr uint32_t kWholePercent = 100;

// Initial below minimum, maximum below minimum, maximum below initial, where the units agree.
bool CheckCacheSizes(const DbsyncStartupCmd& run, OptionReport& report) {
  const CacheOption min{OPTID_CACHEMIN, run.min_cache, run.min_cache_suffix};
  const CacheOption max{OPTID_CACHEMAX, run.max_cache, run.max_cache_suffix};
  const CacheOption init{OPTID_CACHEINIT, run.init_cache, run.init_cache_suffix};
  bool ok = true;
  for (const CacheOption& option : {min, max, init}) {
    if (option.suffix == 'P' && option.size > kWholePercent) {
      report.Error(opt_msg::kCachePercentTooHigh, Name(option.id));
      ok = false;
    }
  }
  struct Pair {
    const CacheOption& smaller;
    const CacheOption& larger;
  };
  for (const Pair& pair : {Pair{init, min}, Pair{max, min}, Pair{max, init}}) {
    if (pair.smaller.suffix == pair.larger.suffix && pair.smaller.size < pair.larger.size) {
      report.Error(opt_msg::kCacheSizeBelow, Name(pair.smaller.id), Name(pair.larger.id));
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int ValidateStartupCmdLine(const DbsyncStartupCmd& run, OptionReport& report) {
  bool ok = true;
  if (run.server_mode) {
    const auto conflict = [&](const std::string& other) {
      report.Error(opt_msg::kConflict, Name(OPTID_SM), other);
      ok = false;
    };
    if (run.sync_opt) conflict(run.sync_opt);
    if (run.ignore_hovering) conflict(Name(OPTID_P));
    if (run.hovering_frequency != 0) conflict(Name(OPTID_PP));
  } else if (run.server_port != 0) {
    report.Error(opt_msg::kRequiresServerMode, Name(OPTID_PO));
    ok = false;
  }
  if (!CheckCacheSizes(run, report)) ok = false;
  return ok ? kSyncOk : kSyncFailed;
}

int ValidateCmdLine(const DbsyncSyncCmd& sync, const DbsyncStartupCmd& run, OptionReport& report) {
  bool ok = true;
  const auto fail = [&](SyncMessage message, OptId first, OptId second) {
    report.Error(message, Name(first), Name(second));
    ok = false;
  };
  const bool creating = sync.create_dnld_file != nullptr;
  const bool applying = sync.apply_dnld_file != nullptr;
  const bool has_uploads = sync.upload_defs != nullptr;

  if (sync.dnld_file_extra && !creating)
    fail(opt_msg::kMismatch, OPTID_DNLDFILEEXTRA, OPTID_CREATEDNLDFILE);
  if (sync.dnld_gen_num && !creating)
    fail(opt_msg::kMismatch, OPTID_UPDATEGENNUM, OPTID_CREATEDNLDFILE);
  if (applying && creating) fail(opt_msg::kMismatch, OPTID_APPLYDNLDFILE, OPTID_CREATEDNLDFILE);
  if (applying && has_uploads) fail(opt_msg::kConflict, OPTID_PUBLICATION, OPTID_APPLYDNLDFILE);
  if (sync.continue_download) {
    if (creating) fail(opt_msg::kConflict, OPTID_CONTINUEDOWNLOAD, OPTID_CREATEDNLDFILE);
    if (applying) fail(opt_msg::kConflict, OPTID_CONTINUEDOWNLOAD, OPTID_APPLYDNLDFILE);
    if (sync.ping) fail(opt_msg::kConflict, OPTID_CONTINUEDOWNLOAD, OPTID_PING);
    if (sync.upload_only) fail(opt_msg::kConflict, OPTID_UPLOADONLY, OPTID_CONTINUEDOWNLOAD);
  }
  if (sync.rename_log && run.no_offline_logscan)
    fail(opt_msg::kConflict, OPTID_DO, OPTID_LOGRENAMESIZE);
  if (run.include_scan_range && sync.upload_defs && sync.upload_defs->next) {
    fail(opt_msg::kScanRangeOneUpload, OPTID_HIR, OPTID_PUBLICATION);
  }
  if (run.server_mode && sync.background_retry != 0) {
    report.Warning(opt_msg::kRetryIgnoredInServerMode, Name(OPTID_BACKGROUNDRETRY));
  }
  if (sync.background_retry != 0 && !sync.background_sync) {
    fail(opt_msg::kMismatch, OPTID_BACKGROUNDRETRY, OPTID_BACKGROUND);
    return kSyncFailed;
  }
  if (ok && sync.changing_pwd && !sync.new_tvpassword) {
    report.Error(opt_msg::kNewPasswordMissing);
    ok = false;
  }
  return ok ? kSyncOk : kSyncFailed;
}

int ValidateOptions(bool scripted_upload, bool transactional, uint32_t increment,
                    OptionReport& report) {
  if (!scripted_upload) return kSyncOk;
  bool ok = true;
  if (transactional) {
    report.Error(opt_msg::kScriptedTransactional);
    ok = false;
  }
  if (increment != 0) {
    report.Error(opt_msg::kScriptedIncrement);
    ok = false;
  }
  return ok ? kSyncOk : kSyncFailed;
}

}  // namespace admintool::sync
