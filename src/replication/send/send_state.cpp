/*
 * Works out from each remote user's stored progress where in the log sending to it begins, and
 * moves that progress on as messages go out. A scan starts with one of the prepare calls. Each new
 * log offset then runs the queued actions that switch users on, and operations and rows reach the
 * depot only for users that are on. The depot comes back to the user's object for the header and
 * to store the send. Users whose message failed are expelled while the others go on. At the end of
 * the log the clean-up decides who gets a commit, a ping or a flush.
 */
#include "replication/send/send_state.h"

#include <chrono>
#include <thread>
#include <vector>

#include "locale/messages/output.h"
#include "messages/replication.h"
#include "replication/send/user_sets.h"
#include "replication/sql/remote_commands.h"
#include "replication/sql/statements.h"

namespace admintool {

// ---- One remote user ----

SendUser::SendUser(const a_user_row& row, bool will_scan_live_log)
    : _send_count(row.send_count),
      _resend_count(row.resend_count),
      _log_sent(row.log_sent),
      _confirm_sent(row.confirm_sent),
      _rereceive_count(row.rereceive_count),
      _log_received(row.log_received),
      _confirm_received(row.confirm_received),
      _consolidated(row.consolidated),
      _resend_timeout(row.resend_timeout),
      _skip_log_with_no_ops(row.send_count == 0),
      _scan_live_log(will_scan_live_log),
      _user_id(row.user_id),
      _address(row.user_name, row.address_type, row.address) {
  TakeConfirmationState(row);
}

// Needs _log_received to be current, so the constructor and refresh set it first. A
// confirm_received of kNoRedoPos asks for a resend; that is read from the row, because the last
// line may overwrite the member.
void SendUser::TakeConfirmationState(const a_user_row& row) {
  _time_to_try_another_ping_if_needed = row.send_tickler;
  _send_period_has_passed = row.time_to_send;
  _send_resend_request = row.confirm_received == kNoRedoPos;
  _have_not_sent_msg_since_last_received =
      row.confirm_received == kNoRedoPos || row.confirm_received < row.log_received;
  if (_have_not_sent_msg_since_last_received && _scan_live_log) _confirm_received = _log_received;
}

void SendUser::refresh(const a_user_row& row) {
  _confirm_sent = row.confirm_sent;
  _rereceive_count = row.rereceive_count;
  _log_received = row.log_received;
  _confirm_received = row.confirm_received;
  TakeConfirmationState(row);
}

void SendUser::getResendData(a_redo_pos& log_received, uint32_t& rereceive_count) const {
  log_received = _log_received;
  rereceive_count = _rereceive_count;
}

uint32_t SendUser::fillMsgHeaderBeforeSend(uint8_t msg_version, a_message_type msg_type,
                                           a_redo_pos last_commit_pos_in_msg, MessageHeader& header,
                                           std::string& msg_str_id) {
  // A message without a new commit raises both counters, one with a commit sets the serial number
  // back to 0. From 0 and 0, a first partial message gives 1 and 1, so the next header still names
  // 0 as the previous end; a message with a commit then gives 2 and 0, and _log_sent is used.
  const a_redo_pos prev_end = _send_count == _next_msg_serial_num ? 0 : _log_sent;
  if (_scan_live_log) _confirm_received = _log_received;
  header.revision = msg_version;
  header.message_type = msg_type;
  header.confirm_receive = _confirm_received;
  header.prev_commit_pos = prev_end;
  header.last_commit_pos = last_commit_pos_in_msg;
  header.serial = _next_msg_serial_num;
  header.resend = _resend_count;
  const a_redo_pos_format decimal;
  msg_str_id = std::to_string(_resend_count) + "-" + RedoPosCustomString(prev_end, decimal) + "-" +
               RedoPosCustomString(last_commit_pos_in_msg, decimal) + "-" +
               std::to_string(_next_msg_serial_num);
  return _send_count;
}

bool SendUser::msgWasSent(a_sql_connect& conn, a_message_type msg_type,
                          a_redo_pos last_commit_pos_in_msg, bool msg_ended_in_commit) {
  // With _log_sent at 100, a message whose last commit is at 250 gives _log_sent 250 and serial
  // number 0. A following part of a long transaction, still at 250 and of another type, leaves 250
  // and takes number 1.
  if (msg_type == MSG_OPERATIONS_WITH_COMMIT || last_commit_pos_in_msg > _log_sent) {
    _log_sent = last_commit_pos_in_msg;
    _next_msg_serial_num = 0;
  } else {
    ++_next_msg_serial_num;
  }
  ++_send_count;
  _time_to_try_another_ping_if_needed = false;
  _have_not_sent_msg_since_last_received = false;
  _send_resend_request = false;
  if (msg_ended_in_commit) {
    _msgs_waiting_for_commit = 0;
    _skip_log_with_no_ops = false;
  } else {
    ++_msgs_waiting_for_commit;
  }
  return SQL_RemoteSent(conn, _address.getUserName(), _log_sent, _confirm_received) == SQL_SUCCESS;
}

// With both received positions at 100, _log_sent at 200 and the scan at 300, a receipt of 180
// moves both to 180 and makes a confirmation due; the same receipt again changes nothing.
// kNoRedoPos goes into _confirm_received and leaves _log_received as it was.
void SendUser::setLogReceived(a_redo_pos cur_offset, a_redo_pos received) {
  if (received != kNoRedoPos && received > _log_received) {
    // Only what this scan has already passed can have been confirmed to the user.
    if (_log_sent == 0 || _log_sent > cur_offset) return;
    _log_received = received;
  }
  if (received == kNoRedoPos || (_confirm_received != kNoRedoPos && received > _confirm_received) ||
      (_confirm_received == kNoRedoPos && received <= _log_received)) {
    _confirm_received = received;
    _have_not_sent_msg_since_last_received = true;
  }
}

// ---- All users of a scan ----

SendUserCommune::SendUserCommune(MSG_CALLBACK std_out, MSG_CALLBACK error_out, MSG_CALLBACK log_out,
                                 uint32_t resend_timeout_interval_secs, bool will_scan_live_log,
                                 const ToolHookList* hook_list, a_sql_connect& user_data_conn,
                                 a_sql_connect* synch_data_conn, a_message_layer& msg_layer,
                                 size_t mem_limit)
    : _msg_depot(std_out, error_out, log_out, user_data_conn, hook_list, msg_layer, mem_limit),
      _std_out(std_out),
      _error_out(error_out),
      _use_default_resend_timeout(resend_timeout_interval_secs == 0),
      _resend_timeout_interval_secs(resend_timeout_interval_secs),
      _will_scan_live_log(will_scan_live_log),
      _user_data_conn(user_data_conn),
      _synch_data_conn(synch_data_conn) {}

SendUserCommune::~SendUserCommune() {
  // The depot's accounts point at the SendUser objects, so they are closed while these still
  // exist.
  for (const auto& [id, user] : _user_array) _msg_depot.closeUserAccount(id);
}

bool SendUserCommune::error() const {
  return _error || _msg_depot.error() || _cur_offset_before_log_confirmed.error() ||
         _cur_offset_after_log_sent.error() || _waiting_for_rescan.error() ||
         _users_with_msg_errors.error();
}

bool SendUserCommune::ReadUsers(std::map<a_user_id, a_user_row>& rows) {
  if (SQL_InitUserCursor(_user_data_conn) != SQL_SUCCESS) return false;
  an_sql_result result = SQL_SUCCESS;
  for (a_user_row row; (result = SQL_GetUser(_user_data_conn, row)) == SQL_SUCCESS; row = {}) {
    rows[row.user_id] = row;
  }
  SQL_FiniUserCursor(_user_data_conn);
  // A list cut short by an error must not pass for a whole one: prepareForScanToContinue would
  // expel the users missing from it.
  return result == SQL_NO_DATA;
}

void SendUserCommune::AddUser(const a_user_row& row) {
  auto user = std::make_unique<SendUser>(row, _will_scan_live_log);
  _msg_depot.openUserAccount(*user);
  // With log_sent 500 and confirm_sent 300, the user counts as having what lies up to 300; from
  // 301 to 500 it is neither counted so nor sent anything again, and from 501 on records go to it.
  _offset_based_actions.emplace(row.log_sent,
                                OffsetBasedAction{ActionKind::kSetUserActive, row.user_id});
  _offset_based_actions.emplace(
      row.confirm_sent, OffsetBasedAction{ActionKind::kRemoveUserFromConfirmed, row.user_id});
  if (row.consolidated) _consolidated_user = row.user_id;
  _cur_offset_before_log_confirmed.set(row.user_id);
  _user_array[row.user_id] = std::move(user);
}

void SendUserCommune::prepareForFullScan() {
  std::map<a_user_id, a_user_row> rows;
  if (!_msg_depot.readPublisher() || !ReadUsers(rows)) {
    _error = true;
    return;
  }
  for (const auto& [id, row] : rows) AddUser(row);
}

void SendUserCommune::prepareForScanToContinue() {
  std::map<a_user_id, a_user_row> rows;
  if (!ReadUsers(rows)) {
    _error = true;
    return;
  }
  std::vector<a_user_id> expel;
  for (const auto& [id, user] : _user_array) {
    const auto row = rows.find(id);
    // The stored row no longer fits the messages this scan has sent, so the user has to start over
    // in a rescan. A confirm_sent that has grown is normal progress.
    if (row == rows.end() || row->second.resend_count != user->_resend_count ||
        row->second.log_sent != user->_log_sent || row->second.confirm_sent < user->_confirm_sent) {
      expel.push_back(id);
    } else {
      user->refresh(row->second);
    }
  }
  // A separate pass, because expelUser erases from the map that the loop above walks.
  for (const a_user_id id : expel) expelUser(id);
  for (const auto& [id, row] : rows) {
    if (!_user_array.contains(id)) startRescanTimer(row.resend_timeout);
  }
}

void SendUserCommune::PerformAction(const OffsetBasedAction& action) {
  switch (action.kind) {
    case ActionKind::kSetUserActive:
      // Actions of expelled users stay in the queue, so this test keeps such a user from becoming
      // active again.
      if (!_waiting_for_rescan.isSet(action.user) && !_users_with_msg_errors.isSet(action.user) &&
          _user_array.contains(action.user)) {
        _cur_offset_after_log_sent.set(action.user);
      }
      break;
    case ActionKind::kRemoveUserFromConfirmed:
      _cur_offset_before_log_confirmed.clear(action.user);
      break;
  }
}

void SendUserCommune::setCurLogOffset(a_redo_pos pos) {
  _cur_offset = pos;
  // An action runs once the scan is past its position: one queued at 500 waits for 501. It is then
  // gone, so a lower offset later does not undo it.
  while (!_offset_based_actions.empty() && _offset_based_actions.begin()->first < pos) {
    const OffsetBasedAction action = _offset_based_actions.begin()->second;
    _offset_based_actions.erase(_offset_based_actions.begin());
    PerformAction(action);
  }
}

BitSet SendUserCommune::Active(const BitSet& users) const {
  BitSet active = users;
  active.andWith(_cur_offset_after_log_sent);
  return active;
}

void SendUserCommune::sendOperation(const BitSet& users, an_op_code opcode, std::string_view text) {
  // Appending can send a message that is full, so failures are collected right after, here and in
  // the other sending methods.
  _msg_depot.sendOperation(Active(users), opcode, text);
  handleMsgErrors();
}

void SendUserCommune::sendCommit(const BitSet& users) {
  // The commit gets the position last given to setCurLogOffset, which therefore has to be called
  // first.
  _msg_depot.sendCommit(Active(users), _cur_offset);
  handleMsgErrors();
}

void SendUserCommune::sendSyncRows(const BitSet& users, std::string_view select) {
  const BitSet active = Active(users);
  if (IsEmpty(active) || _synch_data_conn == nullptr) return;
  a_sql_connect& conn = *_synch_data_conn;
  size_t columns = 0;
  if (SQL_Open(conn, "SYNCH", std::string(select), columns, true, false) != SQL_SUCCESS) {
    _error = true;
    return;
  }
  // Makes the end of the log roll back this connection, unless startSubscription succeeds before
  // that and takes the flag back.
  _have_locks_on_synch_conn = true;
  const auto send_value = [&](std::string_view value, bool is_piece) {
    const MessageRecord record = escape_text(value, is_piece);
    _msg_depot.sendColValue(active, record.opcode, record.text);
  };
  an_sql_result fetched = SQL_SUCCESS;
  while (!error() && (fetched = SQL_Fetch(conn)) == SQL_SUCCESS) {
    for (size_t column = 0; column < columns && !error(); ++column) {
      a_value value;
      const an_sql_result got = SQL_GetValue(conn, column, value);
      if (got == SQL_BLOB_VALUE) {
        // Reads until a piece comes back short. A value of two and a half pieces ends with the
        // third; one of exactly two needs a third call, which gives SQL_NO_DATA.
        for (size_t offset = 0;;) {
          const an_sql_result piece = SQL_GetPiece(conn, column, offset, value);
          if (piece == SQL_NO_DATA) break;
          if (piece != SQL_SUCCESS) {
            _error = true;
            break;
          }
          send_value(value.bytes(), true);
          offset += value.len;
          if (value.len < kPieceSize) break;
        }
        _msg_depot.sendColValue(active, OP_CODE_BLOB_DONE, {});
      } else if (got != SQL_SUCCESS) {
        _error = true;
      } else if (value.null) {
        _msg_depot.sendColValue(active, OP_CODE_NULL, {});
      } else {
        send_value(value.bytes(), false);
      }
    }
  }
  if (fetched != SQL_SUCCESS && fetched != SQL_NO_DATA) _error = true;
  SQL_Close(conn);
  _msg_depot.sendOperation(active, OP_CODE_CLOSE, {});
  handleMsgErrors();
}

void SendUserCommune::startSubscription(const BitSet& users, a_pub_id pub_id,
                                        std::string_view value) {
  const BitSet active = Active(users);
  if (IsEmpty(active) || _synch_data_conn == nullptr) return;
  std::vector<std::string> names;
  ForEachUser(active, [&](uint32_t id) {
    if (const auto it = _user_array.find(id); it != _user_array.end()) {
      names.push_back(it->second->getMsgAddress().getUserName());
    }
  });
  if (SQL_StartSubscription(*_synch_data_conn, pub_id, names, value) != SQL_SUCCESS) {
    _error = true;
    return;
  }
  _have_locks_on_synch_conn = false;
}

void SendUserCommune::lockTablesInPub(std::string_view sql) {
  if (_synch_data_conn == nullptr) return;
  const std::string statement(sql);
  // The waits after failed tries are 100, 200, 400, 800 and 1600 ms, which gives other holders of
  // the tables time to let go.
  std::chrono::milliseconds wait(100);
  for (int attempt = 1; attempt <= 5; ++attempt, wait *= 2) {
    if (_synch_data_conn->db.Execute(statement)) {
      _have_locks_on_synch_conn = true;
      return;
    }
    std::this_thread::sleep_for(wait);
  }
}

void SendUserCommune::issueResends() {
  for (const auto& [id, user] : _user_array) {
    if (user->_send_resend_request) _msg_depot.appendResend(id);
  }
  // Not inside the loop, because expelling a user erases it from the map being walked.
  handleMsgErrors();
}

void SendUserCommune::userGotMsg(a_user_id user, a_redo_pos received) {
  if (const auto it = _user_array.find(user); it != _user_array.end()) {
    it->second->setLogReceived(_cur_offset, received);
  }
}

void SendUserCommune::enteringLiveLog() {
  ForEachUser(_cur_offset_after_log_sent, [&](uint32_t id) {
    if (const auto it = _user_array.find(id); it != _user_array.end()) {
      // Makes the end of the log send a commit at the current offset even if no operation was for
      // the user, so that its _log_sent moves past log without anything for it.
      it->second->_skip_log_with_no_ops = true;
    }
  });
}

void SendUserCommune::fakeSendTimeForUsers(const BitSet& users) {
  ForEachUser(users, [&](uint32_t id) {
    if (const auto it = _user_array.find(id); it != _user_array.end()) {
      it->second->_send_period_has_passed = true;
    }
  });
}

bool SendUserCommune::hasUserGotCurTran(a_user_id user) const {
  return _cur_offset_before_log_confirmed.isSet(user);
}

bool SendUserCommune::haveUsersGotCurTran(const BitSet& users) const {
  bool all = true;
  ForEachUser(users, [&](uint32_t id) { all = all && hasUserGotCurTran(id); });
  return all;
}

void SendUserCommune::cleanUpAfterHitEndOfLog(bool in_batch_mode) {
  if (_have_locks_on_synch_conn && _synch_data_conn != nullptr) {
    if (SQL_Rollback(*_synch_data_conn) != SQL_SUCCESS) {
      _error = true;
      return;
    }
    _have_locks_on_synch_conn = false;
  }
  BitSet commit_set;
  BitSet confirm_set;
  BitSet flush_set;
  for (const auto& [id, user] : _user_array) {
    const bool active = _cur_offset_after_log_sent.isSet(id);
    if (user->_send_count == 0 && !active) continue;
    if (_cur_offset != kNoRedoPos && user->_skip_log_with_no_ops) {
      commit_set.set(id);
      flush_set.set(id);
    }
    // A receipt not yet passed on is confirmed when the send period is over. Otherwise a ping is
    // due if the user has not confirmed all it was sent, say _confirm_sent 300 and _log_sent 500,
    // and the row said it is time for another. Batch mode waits for neither.
    const bool confirm = user->_have_not_sent_msg_since_last_received
                             ? in_batch_mode || user->_send_period_has_passed
                             : user->_confirm_sent < user->_log_sent &&
                                   (in_batch_mode || user->_time_to_try_another_ping_if_needed);
    if (confirm) {
      confirm_set.set(id);
      flush_set.set(id);
    }
    if (user->_send_period_has_passed || user->_msgs_waiting_for_commit > 0 ||
        user->_send_resend_request || in_batch_mode) {
      flush_set.set(id);
    }
  }
  if (commit_set.error() || confirm_set.error() || flush_set.error()) {
    _error = true;
    return;
  }
  // The order counts: a commit may already give the user a message, so pings are made only for
  // those still without one, and the flush comes last to send them all.
  _msg_depot.sendCommit(commit_set, _cur_offset);
  _msg_depot.newMsgIfNeeded(confirm_set);
  _msg_depot.flushUserMsgs(flush_set);
  handleMsgErrors();
}

void SendUserCommune::cleanUpAfterFullScan() {
  _msg_depot.flushUserMsgs(_cur_offset_after_log_sent);
  handleMsgErrors();
}

void SendUserCommune::handleMsgErrors() {
  BitSet failed;
  _msg_depot.GetSendErrorUsers(failed);
  ForEachUser(failed, [&](uint32_t id) {
    if (_waiting_for_rescan.isSet(id) || _users_with_msg_errors.isSet(id)) return;
    expelUser(id);
    // expelUser has just put the user among those waiting for a rescan. It is moved to the users
    // with errors, so that the test below does not count on its return.
    _waiting_for_rescan.clear(id);
    _users_with_msg_errors.set(id);
  });
  uint32_t with_errors = 0;
  ForEachUser(_users_with_msg_errors, [&](uint32_t) { ++with_errors; });
  // One failure among several users does not stop the scan. If the only user fails, nobody is left
  // and nobody waits for a rescan, so the whole scan is in error.
  if (with_errors > kMaxUsersWithMsgErrors ||
      (with_errors > 0 && _user_array.empty() && IsEmpty(_waiting_for_rescan))) {
    _error = true;
  }
}

void SendUserCommune::expelUser(a_user_id id) {
  const auto it = _user_array.find(id);
  if (it == _user_array.end()) return;
  const uint32_t resend_timeout = it->second->_resend_timeout;
  _msg_depot.closeUserAccount(id);
  _cur_offset_after_log_sent.clear(id);
  _waiting_for_rescan.set(id);
  startRescanTimer(resend_timeout);
  _user_array.erase(it);
}

void SendUserCommune::startRescanTimer(uint32_t resend_timeout) {
  // Without a configured interval the shortest timeout counts: 600, then 300, then 900 leave 300.
  // This stands before the test for a running timer, so that a later user can still shorten the
  // wait.
  if (_use_default_resend_timeout &&
      (resend_timeout < _resend_timeout_interval_secs || _resend_timeout_interval_secs == 0)) {
    _resend_timeout_interval_secs = resend_timeout;
  }
  if (_started_rescan_timer) return;
  _started_rescan_timer = true;
  (void)SQL_MarkResendTime(_user_data_conn);
  MessageByID(_std_out, msg::kReplRescanPending);
}

bool SendUserCommune::isTimeForRescan() {
  return _started_rescan_timer && SQL_IsResendTime(_user_data_conn, _resend_timeout_interval_secs);
}

}  // namespace admintool
