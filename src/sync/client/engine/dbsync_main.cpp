#include "sync/client/engine/dbsync_main.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "config/connection_strings/connect_string.h"
#include "config/connection_strings/keyword_tables.h"
#include "locale/datetime/date.h"
#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "messages/sync.h"
#include "net/error.h"
#include "sql/hooks/tool_hooks.h"
#include "sync/client/long_message.h"
#include "sync/local/database/sync_db.h"
#include "sync/local/options/secret_masking.h"
#include "sync/report/sync_error.h"
#include "sync/report/sync_output.h"

namespace admintool::sync {
namespace {

constexpr uint16_t kStreamWarningNumber = 1285;
constexpr uint16_t kExtendedOptionsNumber = 1059;
constexpr uint16_t kExtendedOptionsLineNumber = 1290;
constexpr size_t kExtendedOptionsIndent = 8;
constexpr uint16_t kWaitingDownloadOnlyNumber = 1111;
constexpr uint16_t kWaitingDownloadNumber = 1065;

}  // namespace

DbsyncMain::DbsyncMain() = default;

DbsyncMain::~DbsyncMain() {
  // A worker that ended abnormally did not shut down: the process-wide reporter, which outlives
  // the engine, must not keep the hook object that goes with it.
  if (_errorObj != nullptr && _hookObj != nullptr) _errorObj->SetHookObject(nullptr);
}

void DbsyncMain::AttachToEntry(a_main_parms& parms) {
  SetAllowRecursiveMessages(true);
  _mainParms = &parms;
  _cmd = parms.cmd;
  _syncCmd = parms.syncCmd;
  _sleepParm = parms.sleep_parms;
  _update_parm = parms.update_parms;
  _shutdown = &parms.update_parms->shutdown_pressed_bool;
  _init_log_file_size = parms.init_log_file_size;
  _conversation.setProtocolBits();
  _verbosity = StartVerbosity(*_syncCmd);
  _serverVerbose = _verbosity.server;
  _outPutObj = parms.outputObj;
  _update_parm->progress_msg_rtn = SyncOutput::SetProgressMsg;
  _update_parm->progress_index_rtn = SyncOutput::SetProgress;
  _update_parm->set_window_title_rtn = SyncOutput::SetTitle;
  _errorObj = SyncError::GetSyncError();
}

bool DbsyncMain::ShutdownRequested() const { return _shutdown != nullptr && _shutdown->load(); }

// ---- Progress and waiting ----

short DbsyncMain::UpdateGui(a_gui_status status, uint64_t begin_or_where, uint64_t end,
                            const char* text) {
  if (status == UPDATE_GUI_CHECK_SHUTDOWN && _cancel.load()) return 0;
  return doUpdateGui(*_update_parm, status, begin_or_where, end, text);
}

int DbsyncMain::SleepForSeconds(int32_t seconds) {
  if (seconds > 0 && !ShutdownRequested()) {
    std::atomic<bool>* const requested = _sleepParm->sync_requested_bool;
    bool sleeping = false;
    {
      const std::lock_guard<std::mutex> lock(_sleepParm->mutex);
      if (requested == nullptr || !requested->load()) {  // a request already there ends it now
        _sleepParm->slept_secs = 0;
        _sleepParm->sleep_secs = seconds;
        sleeping = true;
      }
    }
    if (sleeping) _sleepParm->timer_semaphore.Wait();
    const std::lock_guard<std::mutex> lock(_sleepParm->mutex);
    _sleepParm->sleep_secs = 0;  // woken at shutdown, with seconds left
  }
  if (ShutdownRequested()) return 0;
  if (_sleepParm->sync_requested_bool != nullptr &&
      _sleepParm->sync_requested_bool->exchange(false))
    return 2;
  return 1;
}

void DbsyncMain::LogLongMessage(size_t indent, std::string_view text, bool hide, uint32_t errid) {
  sync::LogLongMessage(indent, text, hide, errid);
}

void DbsyncMain::LogExtendedOptions(const a_string_parms& options) {
  if (!_verbosity.options) return;
  SyncOutput::OutputMsgByID(DMT_MSG, kExtendedOptionsNumber, msg::kSyncExtendedOptionsShown);
  std::string text = build_connect_string(options, MapDBTOptionTable, ";", false);
  if (HidePasswords()) text = MaskOptionSecrets(text);
  LogLongMessage(kExtendedOptionsIndent, text, false, kExtendedOptionsLineNumber);
}

void DbsyncMain::setUIWaitingForDownload() {
  if (_settings.download_only || _download._continue_download) {
    SyncOutput::OutputMsgByID(DMT_MSG, kWaitingDownloadOnlyNumber, msg::kSyncWaitingDownloadOnly);
  } else {
    SyncOutput::OutputMsgByID(DMT_MSG, kWaitingDownloadNumber,
                              msg::kSyncWaitingDownloadAfterUpload);
  }
  UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0,
            OSLangString.GetString(msg::kSyncProgressWaitingDownload).c_str());
  UpdateGui(UPDATE_GUI_SET_TITLE, 0, 0, OSLangString.GetString(msg::kSyncTitleWaiting).c_str());
  ReportStatus(SYNC_STATUS_WAIT_DOWNLOAD);
}

void DbsyncMain::SetUIWaitingForServerReq() {
  UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0,
            OSLangString.GetString(msg::kSyncProgressWaitingRequest).c_str());
  UpdateGui(UPDATE_GUI_SET_TITLE, 0, 0, OSLangString.GetString(msg::kSyncTitleWaiting).c_str());
  UpdateGui(UPDATE_GUI_SET_INDICATOR, 0, 1, nullptr);
}

void DbsyncMain::timeStampToSQLDateTime(const a_timestamp& timestamp, SQLDATETIME& sqlDateTime) {
  const datetime time = timestamptotime(timestamp);
  sqlDateTime.year = time.year;
  sqlDateTime.month = time.month;
  sqlDateTime.day_of_week = time.day_of_week;
  sqlDateTime.day_of_year = time.day_of_year;
  sqlDateTime.day = time.day;
  sqlDateTime.hour = time.hour;
  sqlDateTime.minute = time.minute;
  sqlDateTime.second = time.second;
  sqlDateTime.microsecond = time.microsecond;
}

void DbsyncMain::SqlDateTimeToTimeStamp(const SQLDATETIME& sqlDateTime, a_timestamp& timestamp) {
  datetime time;
  time.year = sqlDateTime.year;
  time.month = sqlDateTime.month;
  time.day_of_week = sqlDateTime.day_of_week;
  time.day_of_year = sqlDateTime.day_of_year;
  time.day = sqlDateTime.day;
  time.hour = sqlDateTime.hour;
  time.minute = sqlDateTime.minute;
  time.second = sqlDateTime.second;
  time.microsecond = sqlDateTime.microsecond;
  timestamp = timetotimestamp(time);
}

// ---- What the faces share ----

void DbsyncMain::ReportStreamError(bool as_warning) {
  // The liveness thread's writes look at the stack's error under the stream lock: take it over
  // under that lock, and report the copy after letting go.
  CSSError& shared = _connection.GetStreamError();
  LivenessSyncStream* stream = _connection.GetStream();
  if (stream != nullptr) stream->LockStream();
  CSSError error = shared;
  const bool warning = as_warning && error.IsSet();
  if (!warning) shared.Clear();
  if (stream != nullptr) stream->UnlockStream();
  if (warning) {
    SyncOutput::OutputMsg(DMT_WARNING, kStreamWarningNumber, "%1!s!", error.CreateErrorString());
    return;
  }
  _errorObj->CommErrorMsg(&error);
}

void DbsyncMain::ReportStatus(int status) {
  if (_update_parm == nullptr || _update_parm->status_rtn == nullptr) return;
  _update_parm->status_rtn(static_cast<uint32_t>(status), nullptr, 0);
}

// ---- HookHost ----

const char* DbsyncMain::UploadScriptVersion() const {
  return _selection.CurrentUpload() != nullptr ? _selection.CurrentUpload()->GetScriptVer()
                                               : nullptr;
}

a_redo_pos DbsyncMain::GetStartOffset(uint32_t pubId) const {
  if (_selection.CurrentUpload() == nullptr) return kNoRedoPos;
  for (uint32_t i = 0; i < _selection.CurrentUpload()->GetPubInfoCnt(); ++i) {
    const UploadPub* pub = _selection.CurrentUpload()->GetUploadPub(i);
    if (pub != nullptr && pub->pub != nullptr && pub->pub->pub_id == pubId) {
      return pub->requested_start_offset;
    }
  }
  return kNoRedoPos;
}

// ---- DownloadProgress ----

void DbsyncMain::SetIndicator(uint32_t range) {
  UpdateGui(UPDATE_GUI_SET_INDICATOR, 0, range, nullptr);
}

void DbsyncMain::UpdateIndicator(uint32_t position) {
  UpdateGui(UPDATE_GUI_UPD_INDICATOR, position, 0, nullptr);
}

void DbsyncMain::SetMessage(std::string_view text) {
  const std::string copy(text);
  UpdateGui(UPDATE_GUI_SET_MESSAGE, 0, 0, copy.c_str());
}

bool DbsyncMain::CheckShutdown() {
  return UpdateGui(UPDATE_GUI_CHECK_SHUTDOWN, 0, 0, nullptr) != 0;
}

}  // namespace admintool::sync
