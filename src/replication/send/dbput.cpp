#include "replication/send/dbput.h"

#include <new>

#include "locale/messages/lang_string.h"
#include "locale/messages/output.h"
#include "log/source/scan_codes.h"
#include "messages/log_output.h"
#include "messages/log_scan.h"
#include "messages/replication.h"
#include "replication/send/dbput_state.h"
#include "replication/sql/catalog.h"
#include "sql/option_values.h"

namespace admintool {
namespace {

constexpr uint32_t kScanLogPageSize = 2048;
constexpr uint32_t kLongValueLength = 256;
// The memory for outgoing messages when the caller names none.
constexpr uint32_t kDefaultMemory = 2 * 1024 * 1024;

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

std::string display_msg(const a_dbput_state& state, const a_redo_pos* pos) {
  if (pos == nullptr) return OSLangString.GetString(msg::kLogRangeEnd);
  if (*pos == 0 || *pos == kNoRedoPos) return OSLangString.GetString(msg::kLogRangeBeginning);
  a_redo_pos_format format;
  format.hex_output = state.use_hex_offsets;
  return RedoPosCustomString(*pos, format);
}

void ShowGui(const a_dbput_state& state, a_gui_status status, uint32_t message) {
  if (state.update_gui == nullptr) return;
  const std::string text = OSLangString.GetString(message);
  state.update_gui(state.update_parm, status, 0, 0, text.c_str());
}

void DescribeScan(a_dbput_state& state) {
  const a_remote_sql& record = *state.rsql;
  const a_sql_info& info = *state.sqlinfo;
  a_scan_log& scan = state.scan_log;
  scan = {};
  scan.app_type = APP_DUZODERU;
  scan.conn_parms = TextOf(record.connectparms);
  scan.directory_name = TextOf(record.transaction_logs);
  scan.log_interface = &state.backend;
  scan.output_func = [&state](a_output_data& data) { return OutputToMessage(state, data); };
  if (state.update_gui != nullptr) {
    scan.update_gui = [&state](a_gui_status status, uint64_t where, uint64_t end) {
      state.update_gui(state.update_parm, status, where, end, nullptr);
    };
  }
  scan.errorrtn = state.error_rtn;
  scan.msgrtn = state.msg_rtn;
  scan.logrtn = state.log_rtn;
  scan.warningrtn = state.warning_rtn;
  scan.debug = record.debug != 0;
  scan.remove_rollback = scan.include_trigger_trans = scan.omit_comments = true;
  scan.rename_log = state.rename_log;
  scan.latest_backup = state.latest_backup;
  scan.qualify_owners = SQL_GetQualifyOwners(info);
  scan.quote_all_identifiers = SQL_GetQuoteIdentifiers(info);
  scan.zero_is_soal = false;
  scan.read_mode = ONLINE_MODE;
  scan.check_datatype = false;
  scan.log_page_size = kScanLogPageSize;
  scan.blob_support = true;
  scan.blob_threshold_len = kLongValueLength;
  scan.use_hex_offsets = state.use_hex_offsets;
  scan.use_relative_offsets = state.use_relative_offsets;
  scan.debug_page_offsets = state.debug_page_offsets;
  scan.verify = SQL_GetVerify(info) ? VERIFY_ALL : VERIFY_MODIFIED;
  scan.time_format = SetDateTimeFormat(SQL_GetTimeFormat(info), "hh:nn:ss.Ssssss", nullptr);
  scan.date_format = SetDateTimeFormat(SQL_GetDateFormat(info), "yyyy-mm-dd", nullptr);
  const std::string datetime_default = scan.date_format + " " + scan.time_format;
  scan.datetime_format =
      SetDateTimeFormat(SQL_GetTimestampFormat(info), datetime_default.c_str(), nullptr);
  scan.datetimeoffset_format = SetDateTimeFormat(SQL_GetTimestampWithTimeZoneFormat(info),
                                                 "yyyy-mm-dd hh:nn:ss.Ssssss +hh:nn", nullptr);
  scan.no_offline_logscan = false;
  scan.encryption_key = TextOf(record.encryption_key);
  scan.scan_range = record.include_scan_range != nullptr;
  if (record.mirror_logs != nullptr) {
    scan.mirror_path_name = record.mirror_logs;
  } else if (const char* mirror = SQL_GetMirrorDirectoryName(info)) {
    scan.mirror_path_name = mirror;
  }
  scan.log_size = record.log_size;
  scan.memory = state.memory / 10;
}

// Ends the scan and everything it held. With `flush` the users are sent what is due first.
void EndScan(a_dbput_state& state, bool flush) {
  if (state.scan_cookie) {
    DBScanLogFini(std::move(state.scan_cookie), state.log_rc, flush);
  }
  if (flush && state.user_commune) {
    state.user_commune->cleanUpAfterFullScan();
    state.users_causing_rescan = std::make_unique<BitSet>(state.user_commune->getRescanUsers());
  }
  state.user_commune.reset();
  ClearSubscriptions(state);
  state.live_log = state.entered_live_log = false;
  state.scan_stage = NO_SCAN_IN_PROGRESS;
}

// A failed round leaves nothing half done for the next: the scan ends, the messages not yet sent
// are dropped, and the next round starts again from the catalog's positions.
bool FailRound(a_dbput_state& state, bool send_state_failed) {
  if (send_state_failed && state.msg_fail != nullptr && state.msg_fail->HasRetries()) {
    state.msg_fail->SetMSGLinkFail(MsgFail::Phase::kSend);
  }
  EndScan(state, false);
  return false;
}

bool OpenScan(a_dbput_state& state, a_redo_pos& start) {
  for (;;) {
    state.scan_log.min_confirmed_pos = SQL_GetLogConfirmed(*state.sqlconn);
    short rc = kScanOk;
    state.scan_cookie = DBScanLogInit(state.scan_log, rc);
    if (rc == kScanLogTruncated) {
      state.scan_cookie.reset();
      continue;
    }
    if (rc != kScanOk || !state.scan_cookie) return false;
    rc = DBScanLogSetStart(*state.scan_cookie, start);
    if (rc == kScanOk) return true;
    DBScanLogFini(std::move(state.scan_cookie), rc, false);
    if (rc != kScanLogTruncated) return false;
  }
}

bool StartScan(a_dbput_state& state, a_redo_pos& start, a_redo_pos& stop) {
  if (state.sending) {
    state.user_commune = std::make_unique<SendUserCommune>(
        state.msg_rtn, state.error_rtn, state.log_rtn, state.resend_urgency, !state.latest_backup,
        state.hook_list, *state.sqlconn, state.synchconn.get(), *state.msglayer, state.memory);
  }
  ClearSubscriptions(state);
  state.log_rc = 0;
  state.hover_cycle = 0;
  state.disable_filter = false;
  state.live_log = state.entered_live_log = false;
  DescribeScan(state);
  state.scan_stage = SCAN_IN_PROGRESS;

  if (state.user_commune) {
    state.user_commune->prepareForFullScan();
    if (state.user_commune->error()) return false;
    if (state.users_causing_rescan) {
      state.user_commune->fakeSendTimeForUsers(*state.users_causing_rescan);
      state.users_causing_rescan.reset();
    }
  }
  if (state.rsql->include_scan_range != nullptr) {
    DBSetScanRange(state.msg_rtn, state.rsql->include_scan_range, start, stop);
  } else {
    if (SQL_GetScanStartPos(*state.sqlconn, start) != SQL_SUCCESS) return false;
    MessageByID(state.msg_rtn, msg::kReplScanStart, display_msg(state, &start));
    stop = kNoRedoPos;
  }
  return OpenScan(state, start);
}

bool Poll(a_dbput_state& state, int& secs_to_next_poll, bool& dirty_console) {
  a_redo_pos start = 0;
  a_redo_pos stop = kNoRedoPos;
  if (state.scan_stage == SCAN_IN_PROGRESS) {
    if (state.user_commune) {
      state.user_commune->prepareForScanToContinue();
      state.user_commune->issueResends();
      if (state.user_commune->error()) return FailRound(state, true);
    }
  } else if (!StartScan(state, start, stop)) {
    return FailRound(state, false);
  } else if (state.user_commune && state.user_commune->error()) {
    return FailRound(state, true);
  }

  ShowGui(state, UPDATE_GUI_SET_TITLE, msg::kReplSendTitle);
  ShowGui(state, UPDATE_GUI_SET_MESSAGE, msg::kProcessingLog);
  state.log_rc = DBScanLogPoll(*state.scan_cookie, 0, start, stop);
  bool log_moved = false;
  switch (state.log_rc) {
    case kScanEndOfLog:
    case kScanOk:
    case kScanDestinationReached:
    case kScanDone:
      break;
    case kScanLogRenamed:
      state.rename_log = false;
      log_moved = true;
      break;
    case kScanLogTruncated:
      log_moved = true;
      break;
    default:
      MessageByID(state.error_rtn, msg::kReplScanFailed);
      return FailRound(state, state.user_commune && state.user_commune->error());
  }

  if (state.user_commune) {
    if (state.user_commune->error()) return FailRound(state, true);
    state.user_commune->cleanUpAfterHitEndOfLog(state.batch);
    if (state.user_commune->error()) return FailRound(state, true);
  }
  if (state.sending) {
    a_redo_pos trunc = 0;
    if (SQL_GetTruncation(*state.sqlconn, trunc) == SQL_SUCCESS &&
        DBScanLogSetTrunc(*state.scan_cookie, TruncationKind::kReplication, trunc) != 0) {
      return FailRound(state, false);
    }
  }

  dirty_console = true;
  if (state.batch || !state.user_commune) {
    secs_to_next_poll = -1;
  } else {
    secs_to_next_poll = state.send_interval;
    if (!state.user_commune->isTimeForRescan() && !log_moved) {
      if (state.hover_cycle == 0) {
        MessageByID(state.msg_rtn, msg::kReplWaitingForLog, display_msg(state, nullptr));
      }
      ++state.hover_cycle;
      return true;
    }
  }
  EndScan(state, true);
  return true;
}

}  // namespace

bool DBPutInit(DBPutState& state, const DBPutParams& params) {
  state.reset();
  DBPutState put(new (std::nothrow) a_dbput_state);
  if (!put) return false;
  const a_remote_sql& record = *params.rsql;
  if (record.send != 0) {
    put->synchconn = SQL_Connect(*params.sqlinfo, CONN_SYNCH, "SYNCH", nullptr);
    if (!put->synchconn) return false;
  }
  put->rsql = params.rsql;
  put->sqlinfo = params.sqlinfo;
  put->sqlconn = params.main;
  put->hook_list = params.hook_list;
  put->msglayer = params.msglayer;
  put->update_gui = params.update_gui;
  put->update_parm = params.update_parm;
  put->error_rtn = record.errorrtn;
  put->msg_rtn = record.msgrtn;
  put->log_rtn = record.logrtn != nullptr ? record.logrtn : record.msgrtn;
  put->warning_rtn = params.warning_rtn != nullptr  ? params.warning_rtn
                     : record.warningrtn != nullptr ? record.warningrtn
                                                    : put->log_rtn;
  put->send_interval = params.send_interval;
  put->resend_urgency = params.resend_urgency;
  put->memory = record.memory != 0 ? record.memory : kDefaultMemory;
  put->latest_backup = record.latest_backup != 0;
  put->batch = record.batch != 0;
  put->triggers = record.triggers != 0;
  put->verbose = record.verbose != 0;
  put->sending = record.send != 0;
  put->receiving = record.receive != 0;
  put->rename_log = record.rename_log != 0;
  put->bouncing_deletes = SQL_GetBouncingDeletes(*params.sqlinfo);
  put->bouncing_updates = SQL_GetBouncingUpdates(*params.sqlinfo);
  put->use_hex_offsets = record.use_hex_offsets != 0;
  put->use_relative_offsets = record.use_relative_offsets != 0;
  put->debug_page_offsets = record.debug_page_offsets != 0;
  put->debug = record.more != 0 && record.debug != 0;
  put->msg_fail = params.msg_fail;
  state = std::move(put);
  return true;
}

bool DBPutPoll(a_dbput_state& state, int& secs_to_next_poll, bool& dirty_console) {
  try {
    return Poll(state, secs_to_next_poll, dirty_console);
  } catch (const std::bad_alloc&) {
    MessageByID(state.error_rtn, msg::kReplOutOfMemory);
    return FailRound(state, false);
  }
}

void DBPutFini(DBPutState& state) { state.reset(); }

void DBPutStateDeleter::operator()(a_dbput_state* state) const {
  if (state->scan_stage == SCAN_IN_PROGRESS) {
    try {
      EndScan(*state, true);
    } catch (const std::bad_alloc&) {
      MessageByID(state->error_rtn, msg::kReplOutOfMemory);
    }
  }
  delete state;
}

}  // namespace admintool
