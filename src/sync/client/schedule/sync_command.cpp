// Parsing a synchronization command or profile for a schedule, and laying one option record over
// another.
#include <new>

#include "messages/sync.h"
#include "sync/client/options/profile.h"
#include "sync/client/options/upload_defs.h"
#include "sync/client/schedule/schedule.h"
#include "sync/client/schedule/schedule_services.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {

// The record is initialised here because both the destructor and Reset hand it to
// DbtvsyncFreeCmdMem, even when nothing was parsed in between.
ParseData::ParseData() : _optlist(std::make_unique<OptionList>()) { DbtvsyncInitCmdObj(&_sync_db); }

ParseData::~ParseData() { DbtvsyncFreeCmdMem(&_sync_db); }

// Frees before initialising, since initialising first would lose the pointers to the old memory. A
// DbsyncSyncCmd filled from the earlier parse must not be read after this call.
void ParseData::Reset() {
  DbtvsyncFreeCmdMem(&_sync_db);
  DbtvsyncInitCmdObj(&_sync_db);
  _optlist = std::make_unique<OptionList>();
  _cmdline.clear();
}

namespace {

template <typename T>
void Take(T& target, const T& overlay) {
  // A zero, false or null overlay field counts as not set. An overlay can therefore replace a
  // value but not clear one: a target width of 5 stays 5 under an overlay of 0.
  if (overlay) target = overlay;
}

}  // namespace

// Text fields such as user_name are taken over as pointers, so whatever owns the overlay's text
// must live as long as the target is used.
void OverlaySyncCmd(DbsyncSyncCmd& t, const DbsyncSyncCmd& o) {
  Take(t.apply_dnld_file, o.apply_dnld_file);
  // background_retry is never taken over.
  Take(t.background_sync, o.background_sync);
  Take(t.changing_pwd, o.changing_pwd);
  Take(t.continue_download, o.continue_download);
  Take(t.create_dnld_file, o.create_dnld_file);
  Take(t.dl_insert_width, o.dl_insert_width);
  Take(t.dnld_fail_len, o.dnld_fail_len);
  Take(t.dnld_file_extra, o.dnld_file_extra);
  Take(t.dnld_gen_num, o.dnld_gen_num);
  Take(t.dnld_read_size, o.dnld_read_size);
  Take(t.download_only, o.download_only);
  Take(t.est_upld_row_cnt, o.est_upld_row_cnt);
  Take(t.extended_options, o.extended_options);
  Take(t.ignore_hook_errors, o.ignore_hook_errors);
  Take(t.ignore_scheduling, o.ignore_scheduling);
  Take(t.kill_other_connections, o.kill_other_connections);
  Take(t.log_size, o.log_size);
  Take(t.tvpassword, o.tvpassword);
  Take(t.new_tvpassword, o.new_tvpassword);
  Take(t.no_stream_compress, o.no_stream_compress);
  Take(t.output_to_file, o.output_to_file);
  Take(t.ping, o.ping);
  Take(t.raw_file, o.raw_file);
  Take(t.rename_log, o.rename_log);
  Take(t.retry_remote_ahead, o.retry_remote_ahead);
  Take(t.retry_remote_behind, o.retry_remote_behind);
  Take(t.strictly_ignore_trigger_ops, o.strictly_ignore_trigger_ops);
  Take(t.sync_params, o.sync_params);
  Take(t.trans_upload, o.trans_upload);
  Take(t.upload_defs, o.upload_defs);
  Take(t.upload_only, o.upload_only);
  Take(t.user_name, o.user_name);
  Take(t.no_schema_cache, o.no_schema_cache);
  const bool verbosity = o.verbose || o.verbose_download_data || o.verbose_minimum ||
                         o.verbose_option_info || o.verbose_row_data || o.verbose_server ||
                         o.verbose_upload_data || o.verbose_msgid;
  // The group is copied with its false flags too. An overlay that sets just verbose_server
  // therefore switches off a verbose_row_data that the target had on.
  if (verbosity) {
    t.verbose = o.verbose;
    t.verbose_download = o.verbose_download;
    t.verbose_download_data = o.verbose_download_data;
    t.verbose_hook = o.verbose_hook;
    t.verbose_minimum = o.verbose_minimum;
    t.verbose_msgid = o.verbose_msgid;
    t.verbose_option_info = o.verbose_option_info;
    t.verbose_protocol = o.verbose_protocol;
    t.verbose_row_data = o.verbose_row_data;
    t.verbose_row_cnts = o.verbose_row_cnts;
    t.verbose_server = o.verbose_server;
    t.verbose_upload = o.verbose_upload;
    t.verbose_upload_data = o.verbose_upload_data;
  }
}

// On failure syncCmd is left unassigned, but data has been reset by then, so a record filled from
// the same data earlier is no longer usable either.
uint16_t SyncBaseSchedule::parseSyncCmd(const std::string& cmdline, ParseData& data,
                                        DbsyncSyncCmd& syncCmd, bool isOverride) {
  SyncError* errors = SyncError::GetSyncError();
  // Clears data._cmdline as well, so a caller must not pass that very string as cmdline: it would
  // be empty before it is copied below.
  data.Reset();
  data._cmdline = cmdline;
  std::string badparm;
  DbsyncParseCmdlineInfo info{};
  if (ParseSyncProfile(data._sync_db, *data._optlist, data._cmdline, badparm, info) !=
      SYNC_PARSE_OK) {
    // A startup option is a known option in the wrong place and gets its own message naming it;
    // other parse failures report the text left in badparm.
    if (info.startup_opt) {
      errors->GeneralErrorMsg(
          isOverride ? msg::kSyncOverrideStartupOption : msg::kSyncProfileStartupOption,
          isOverride ? 1358 : 1357, info.startup_opt);
    } else {
      errors->GeneralErrorMsg(msg::kSyncProfileBadParameter, 1347, badparm);
    }
    return 1;
  }
  const size_t uploads = CountUploadDefs(data._sync_db);
  // No upload passes in both modes, one passes just for a profile, and two or more fail in both.
  if (isOverride && uploads > 0) {
    errors->GeneralErrorMsg(msg::kSyncOverrideUpload, 1365);
    return 1;
  }
  if (!isOverride && uploads > 1) {
    errors->GeneralErrorMsg(msg::kSyncProfileManyUploads, 1364);
    return 1;
  }
  // The last step, reached when the text and the upload count were both accepted.
  syncCmd = SyncCmdFrom(data._sync_db);
  return 0;
}

std::optional<std::string> SyncBaseSchedule::getSyncProfile(const char* profName) {
  bool missing = false;
  std::optional<std::string> text = _engine->ReadSyncProfile(profName, missing);
  // An empty result has two causes. A missing profile is reported here; when it could not be read,
  // missing stays false and the caller gets nothing without a message from this method.
  if (!text && missing) {
    SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncProfileMissing, 1366, profName);
  }
  return text;
}

}  // namespace admintool::sync
