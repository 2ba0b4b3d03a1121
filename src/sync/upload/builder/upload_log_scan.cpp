// Driving the synchronization log scan: its description, where it starts, opening, polling and
// closing it, and one log-scan stage of a synchronization with its hooks.
#include <strings.h>

#include <algorithm>

#include "messages/sync.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"
#include "sync/upload/builder/upload_builder.h"

namespace admintool::sync {
namespace {

constexpr short kScanNotCreated = 4;
// The poll's result when a replayed transaction could not be taken into the uploads.
constexpr short kReplayFailed = -1;
// A log that is backed up again at every opening is given up after this many tries.
constexpr int kMaxOpenTries = 16;

bool SameUser(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

}  // namespace

void UploadBuilder::dropSentFromOtherUploads() {
  const UploadData* current = _owner.CurrentUpload();
  UploadStores* sent = current == nullptr ? nullptr : StoresOf(*current);
  if (sent == nullptr) return;
  for (const auto& upload : _owner.Uploads()) {
    if (upload.get() == current || !SameUser(upload->GetTVUser(), current->GetTVUser())) continue;
    if (UploadStores* stores = StoresOf(*upload)) {
      stores->merge_obj().UpdateAfterUpload(sent->merge_obj(), *stores);
    }
  }
}

void UploadBuilder::initScanLogInfo(a_scan_log& scan) {
  const DbsyncStartupCmd& startup = _owner.Startup();
  scan = a_scan_log{};
  scan.app_type = APP_DBSYNC;
  scan.conn_parms = startup.connectparms != nullptr ? startup.connectparms : "";
  scan.errorrtn = SyncOutput::LogScanErr;
  scan.msgrtn = SyncOutput::LogScanMsg;
  scan.logrtn = SyncOutput::LogScanLog;
  scan.warningrtn = SyncOutput::LogScanWarn;
  scan.debug = startup.debug;
  scan.remove_rollback = true;
  scan.use_hex_offsets = startup.use_hex_offsets;
  scan.use_relative_offsets = startup.use_relative_offsets;
  scan.debug_page_offsets = startup.debug_page_offsets;
  scan.output_func = [this](a_output_data& piece) { return OrderTables(piece); };
  scan.sync_info = _owner.ArticleSource();
  scan.verify = VERIFY_NONE;
  scan.log_interface = &_owner.LogBackEnd();
  scan.rename_log = false;
  scan.qualify_owners = true;
  scan.debug_dump_size = startup.debug_dump_size;
  scan.debug_dump_hex = startup.debug_dump_hex;
  scan.debug_dump_char = startup.debug_dump_char;
  scan.zero_is_soal = false;
  scan.use_binary_values = true;
  scan.read_mode = ONLINE_MODE;
  scan.check_datatype = false;
  scan.blob_support = true;
  scan.blob_threshold_len = 131'072;
  scan.datetime_format = "YYYY-MM-DD HH:NN:SS.Ssssss";
  scan.time_format = "HH:NN:SS.Ssssss";
  scan.date_format = "YYYY-MM-DD";
  scan.yield_callback = [this] { return _replayFailed; };
  scan.update_gui = [this](a_gui_status status, uint64_t begin_or_where, uint64_t end) {
    _owner.ScanProgress(status, begin_or_where, end);
  };
  scan.quiet_indicator_below = _owner.QuietProgressBelow();
  scan.log_size = 0;
  scan.encryption_key = startup.encryption_key != nullptr ? startup.encryption_key : "";
  scan.no_offline_logscan = startup.no_offline_logscan;
  scan.conn_name = "DBTVsync_scan";
  scan.scan_range = startup.include_scan_range != nullptr;
  // Until a synchronization asks for them (SendTriggers), the stores leave trigger actions out;
  // each synchronization sets these and the directories, the debug flag and the renaming anew.
  scan.include_trigger_trans = false;
  scan.comment_trigger_trans = false;
  _sinfo = &scan;
}

void UploadBuilder::getLogScanOffsets(const char* range, a_redo_pos& start, a_redo_pos& end) {
  if (range != nullptr) {
    DBSetScanRange(SyncOutput::LogScanMsg, range, start, end);
    return;
  }
  end = kNoRedoPos;
  const UploadData* current = _owner.CurrentUpload();
  a_redo_pos minimum = kNoRedoPos;
  BitVector uploaded;
  bool have_union = false;
  std::vector<SyssyncRow*> others;
  for (uint32_t n = 0; n < _owner.SubscriptionCount(); ++n) {
    SyssyncRow* sub = _owner.SubscriptionByIndex(n);
    if (sub == nullptr || sub->_syncType != ST_LOGSCAN || current == nullptr ||
        !SameUser(sub->_siteName, current->GetTVUser())) {
      continue;
    }
    if (IsPubBeingUploaded(sub->_pid)) {
      if (sub->_articleBits != nullptr) {
        if (!have_union) {
          uploaded = *sub->_articleBits;
          have_union = true;
        } else {
          uploaded.BitwiseOR(*sub->_articleBits);
        }
      }
      minimum = std::min(minimum, sub->_progress);
    } else if (sub->_progress < minimum) {
      others.push_back(sub);
    }
  }
  // A subscription that is further behind and shares a table with the upload holds the scan
  // back: its transactions must be rebuilt from its progress on.
  std::stable_sort(others.begin(), others.end(), [](const SyssyncRow* a, const SyssyncRow* b) {
    return a->_progress < b->_progress;
  });
  start = minimum;
  for (const SyssyncRow* other : others) {
    if (other->_progress >= minimum) break;
    if (have_union && other->_articleBits != nullptr && other->_articleBits->IsOverlap(uploaded)) {
      start = other->_progress;
      break;
    }
  }
}

void UploadBuilder::SetRequestedRanges(bool hovering) {
  const DbsyncStartupCmd& startup = _owner.Startup();
  for (const auto& upload : _owner.Uploads()) {
    if (!hovering && upload.get() != _owner.CurrentUpload()) continue;
    upload->max_log_offset = 0;
    upload->last_op_offset = 0;
    for (uint32_t n = 0; n < upload->GetPubInfoCnt(); ++n) {
      UploadPub& pub = *upload->GetUploadPub(n);
      if (startup.include_scan_range != nullptr) {
        DBSetScanRange(SyncOutput::LogScanMsg, startup.include_scan_range,
                       pub.requested_start_offset, pub.requested_end_offset);
      } else if (pub.subscription != nullptr) {
        pub.requested_start_offset = pub.subscription->_progress;
        pub.requested_end_offset = kNoRedoPos;
        pub.log_sent = pub.subscription->_logSent;
      }
    }
  }
}

bool UploadBuilder::EndUploadBeforeRedefinition(a_table_id table) {
  const Article* article = _owner.GetArticle(table);
  if (article == nullptr) return false;
  UploadData* current = _owner.CurrentUpload();
  const auto holds = [&](const UploadData& upload) {
    UploadStores* stores = StoresOf(upload);
    return upload.GetArticleVect().IsBitSet(article->_articleIndex) && stores != nullptr &&
           stores->FindStore(table) != nullptr;
  };
  const auto cut = [](UploadData& upload) {
    upload.upldType = UPT_PARTIAL;
    upload.partial_at_definition = true;
  };
  // Between synchronizations the scan stops for every upload that holds rows of the table: the
  // next one to go is not known yet, nor how it goes. Each goes up to here as a partial upload; one
  // that the scan fills past the definition first is rebuilt by a scan from the start.
  if (!_activeLogScan) {
    bool stops = false;
    for (const auto& upload : _owner.Uploads()) {
      if (!holds(*upload)) continue;
      cut(*upload);
      stops = true;
    }
    if (stops) SyncOutput::OutputMsgByID(DMT_MSG, 1461, msg::kSyncScanStopsAtDefinition);
    return stops;
  }
  // The other uploads built from this scan take the rows after the definition too: one that holds
  // rows of the table is no longer normal, so that the log is scanned again after this
  // synchronization before it can go.
  for (const auto& upload : _owner.Uploads()) {
    if (upload.get() != current && holds(*upload)) cut(*upload);
  }
  const UploadBuildSettings& settings = _owner.BuildSettings();
  // Only an upload that sends its rows now is cut; the others send none.
  if (current == nullptr || settings.download_only || settings.create_download_file ||
      settings.read_download_file || settings.continue_download) {
    return false;
  }
  // Besides rows, an earlier segment of the upload described the table to the server as it was.
  if (!current->GetArticleVect().IsBitSet(article->_articleIndex)) return false;
  if (!holds(*current) && settings.first_upload_segment) return false;
  cut(*current);
  SyncOutput::OutputMsgByID(DMT_MSG, 1461, msg::kSyncScanStopsAtDefinition);
  return true;
}

int UploadBuilder::syncScanLogInit(a_redo_pos start) {
  short code = kScanNotCreated;
  _replayFailed = false;
  _rinfo = DBScanLogInit(*_sinfo, code);
  if (!_rinfo) return code;
  // Every store of the back-end lives in the worker's page files.
  DBScanLogUseAdmin(*_rinfo, _owner.WorkerVAdmin());
  code = DBScanLogSetStart(*_rinfo, start);
  if (code == 0) {
    _scan_stage = SCAN_IN_PROGRESS;
  } else if (code != kScanBadPosition) {
    _dump_data = false;
    DBScanLogFini(std::move(_rinfo), code, true);
  }
  return code;
}

short UploadBuilder::syncScanLogFini(bool dump, short code) {
  _dump_data = dump;
  _scan_stage = NO_SCAN_IN_PROGRESS;
  if (!_rinfo) return code;
  return DBScanLogFini(std::move(_rinfo), code, true);
}

int UploadBuilder::ScanLogPoll(a_redo_pos start, a_redo_pos stop, bool hovering, bool reloaded,
                               bool first_poll, bool* disable_hover, bool ignore_progress_errors) {
  if (disable_hover != nullptr) *disable_hover = false;
  UploadData* current = _owner.CurrentUpload();
  const bool start_given = start != 0;
  if (_rinfo) {
    if (reloaded) DBScanLogReset(_rinfo.get(), 0);
  } else {
    a_redo_pos end = kNoRedoPos;
    if (!start_given) getLogScanOffsets(nullptr, start, end);
    if (_owner.NeedCheckLastStatus()) {
      bool temporary = false;
      if (!_owner.ConnectLocal(temporary)) return 1;
      const bool verified = _owner.VerifyProgress();
      if (!verified) {
        if (current != nullptr) current->max_log_offset = start;
        if (temporary) _owner.DropTemporaryConnection();
        return ignore_progress_errors ? 0 : 1;
      }
      getLogScanOffsets(nullptr, start, end);
      if (temporary) _owner.DropTemporaryConnection();
    }
    SetRequestedRanges(hovering);
  }
  if (first_poll) {
    // A scan opened now starts where it was given or where the offsets say (the upload's own
    // offset was just cleared); only one kept open goes on from where it stopped.
    const a_redo_pos shown = start != 0 || current == nullptr ? start : current->max_log_offset;
    SyncOutput::OutputMsgByID(DMT_LOG, 1049, msg::kSyncScanStartsAt, RedoPosToString(shown));
  }

  short result = 0;
  a_redo_pos last_reopen = kNoRedoPos;
  for (;;) {
    if (!_rinfo) {
      bool temporary = false;
      if (!_owner.ConnectLocal(temporary)) return 1;
      const std::string connect = _owner.LocalConnectString();
      if (!connect.empty() && connect != _sinfo->conn_parms) _sinfo->conn_parms = connect;
      _sinfo->min_confirmed_pos = _owner.GetLogConfirmed();
      int opened = syncScanLogInit(start);
      for (int tries = 1; opened == kScanLogTruncated && tries < kMaxOpenTries; ++tries) {
        if (_owner.ShutdownRequested()) break;
        opened = syncScanLogInit(start);
      }
      if (temporary) _owner.DropTemporaryConnection();
      if (opened == kScanBadPosition) {
        if (current != nullptr) current->max_log_offset = start;
        return opened;
      }
      if (opened != 0) return opened;
      if (current != nullptr) {
        current->max_log_offset = start;
        current->last_op_offset = 0;
      }
    }
    const short code = DBScanLogPoll(*_rinfo, 0, start, stop != 0 ? stop : kNoRedoPos);
    _incremental_uploading = false;
    // The scan asks whether to stop only between records: a transaction replayed at the stop, or
    // one that ends an incremental segment, may have failed although the poll succeeded.
    if (ReplayFailed()) return kReplayFailed;
    if (code == 0 || code == kScanEndOfLog || code == kScanDestinationReached ||
        code == kScanDone) {
      result = 0;
      break;
    }
    if (code == kScanOutputFailed) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScanOutputFailed, 1052);
      return code;
    }
    if (code == kScanNoMemory) {
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncNoMemoryForRows, 1402);
      return code;
    }
    if (code == kScanScriptVersionChanged || code == kScanTableRedefined ||
        code == kScanSegmentEnded) {
      if (code == kScanSegmentEnded) _incremental_uploading = true;
      if (disable_hover != nullptr) *disable_hover = true;
      return 0;
    }
    if (code == kScanLogTruncated || code == kScanLogRenamed) {
      // The online log was backed up or renamed: reopen where the upload stopped. A reopen that
      // makes no progress, or a shutdown, ends the loop.
      _sinfo->rename_log = false;
      syncScanLogFini(false, 0);
      start = current != nullptr ? current->max_log_offset : start;
      if (_owner.ShutdownRequested()) {
        ReportShutdown();
        return 1;
      }
      if (start == last_reopen) {
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScanReopenStuck, 1053,
                                                   RedoPosToString(start));
        return 1;
      }
      last_reopen = start;
      continue;
    }
    return code;
  }
  if (first_poll && hovering) SyncOutput::OutputMsgByID(DMT_MSG, 1392, msg::kSyncHoverScanDone);
  return result;
}

std::vector<HookParm> UploadBuilder::RetryParm() const {
  return {{"log scan retry", _logscan_state == LRESCAN_IN_PROGRESS ? "TRUE" : "FALSE"}};
}

bool UploadBuilder::CallLogScanEnd(const std::string& offset) {
  std::vector<HookParm> parms{{"ending log offset", offset}};
  for (HookParm& parm : RetryParm()) parms.push_back(std::move(parm));
  return _owner.CallHook(Hook::kLogscanEnd, parms);
}

int UploadBuilder::syncUpload(a_redo_pos start, a_redo_pos stop, bool hovering, bool first_poll,
                              bool retry) {
  if (!_owner.CallHook(Hook::kLogscanBegin, RetryParm())) return 1;
  _owner.EnableHooks(hook_bit::kLogscanEnd);
  _inLogScan = true;
  _owner.ShowScanProgressMessage();
  _owner.ReportStatus(kStatusLogScanStarts, retry ? 1 : 0);

  int result = 0;
  bool recording = true;
  if (_minTableLock == TL_OFF) {
    a_redo_pos recorded = 0;
    if (_owner.BeginRecordingCommits(recorded)) {
      stop = recorded;
    } else {
      recording = false;
      result = 1;
    }
  }
  const UploadData* current = _owner.CurrentUpload();
  std::string offset;
  if (recording) {
    _activeLogScan = true;
    const int code = ScanLogPoll(start, stop, hovering, true, first_poll, nullptr, false);
    _activeLogScan = false;
    offset = RedoPosToString(current != nullptr ? current->max_log_offset : 0);
    if (code != 0) {
      syncScanLogFini(false, static_cast<short>(code));
      SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScanFailedAt, 1053, offset);
      result = code;
    } else {
      _dump_data = true;
      if (!_rinfo || DBScanLogSetStop(*_rinfo, 0) != 0 || ReplayFailed()) {
        SyncError::GetSyncError()->GeneralErrorMsg(msg::kSyncScanFailedAt, 1053, offset);
        result = 1;
      } else {
        offset = RedoPosToString(current != nullptr ? current->max_log_offset : 0);
        SyncOutput::OutputMsgByID(DMT_LOG, 1050, msg::kSyncScanEndsAt, offset);
      }
    }
  } else {
    offset = RedoPosToString(current != nullptr ? current->max_log_offset : 0);
  }
  // Unless the end record has called it already.
  const bool ended = !_inLogScan || CallLogScanEnd(offset);
  _inLogScan = false;
  _owner.DisableHooks(hook_bit::kLogscanEnd);
  return ended ? result : 1;
}

bool UploadBuilder::doLockTables(a_table_lock_mode mode, bool drop_connections,
                                 bool suppress_messages) {
  const UploadData* current = _owner.CurrentUpload();
  if (current == nullptr) return true;
  for (uint32_t n = 0; n < current->GetPubInfoCnt(); ++n) {
    const SyssyncRow* sub = current->GetUploadPub(n)->subscription;
    for (uint32_t a = 0; sub != nullptr && a < sub->_articlePtrsCnt; ++a) {
      const Article* article = sub->_articlePtrs[a];
      if (!_owner.LockTable(article->GetTableName(), article->GetTableOwner(), mode,
                            drop_connections, suppress_messages)) {
        return false;
      }
    }
  }
  return true;
}

bool UploadBuilder::lockTables(a_table_lock_mode mode, bool drop_connections) {
  if (mode == TL_UNKNOWN) {
    const UploadData* current = _owner.CurrentUpload();
    const bool scripted = current != nullptr && current->hasScriptedUpldPub;
    mode = scripted || _owner.HookExists(SpecOf(Hook::kSchemaUpgrade).name) ? TL_SHARE : TL_OFF;
  }
  if (mode == TL_OFF) {
    _maxTableLock = _minTableLock = TL_OFF;
    return true;
  }
  _maxTableLock = mode;
  bool locked = doLockTables(mode, drop_connections, true);
  _minTableLock = mode;
  if (!locked) locked = doLockTables(mode, drop_connections, false);
  return locked;
}

}  // namespace admintool::sync
